#pragma once

#include <filesystem>
#include <functional>

namespace lun7::ui {

// Opens a folder or file with the desktop's own handler (the file manager for
// a folder), as the user would by double-clicking it. Nothing is reported
// when no handler is registered: the command that asked has already done its
// work. Tests install a sink instead, which receives the path.
void openWithDesktop(const std::filesystem::path& path);

using OpenSink = std::function<void(const std::filesystem::path&)>;
// Replaces the desktop by sink (an empty sink restores it); returns the previous one.
OpenSink setOpenSink(OpenSink sink);

} // namespace lun7::ui
