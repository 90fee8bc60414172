#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lun7 {

// The whole content of a file as bytes; empty when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace lun7
