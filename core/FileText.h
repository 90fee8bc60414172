#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lun7 {

// The whole content of a file as bytes; empty when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the file by bytes as one step: written to a unique temporary name
// beside it, flushed to the disk and renamed over it, so a crash or a full
// disk leaves the old file or the new one, never a part. False (the old file
// untouched, no temporary left) when any step fails.
bool writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace lun7
