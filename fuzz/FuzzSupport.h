#pragma once

// Shared by the fuzz targets: a scratch folder of the process for the files
// the readers take by name, and the checks every refusal must pass.
#include "core/TextConvert.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace lun7::fuzz {

// A folder of this process under the system's temporary folder, removed at exit.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lun7-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline void writeBytes(const std::filesystem::path& file, const std::uint8_t* data,
                       std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// A refusal is shown to the clerk as one line of well-formed UTF-8 text: a
// message that breaks a character or the line is a fault of the reader.
inline void checkMessage(std::string_view what, const char* reader) {
    if (what.empty() || !isValidUtf8(what) || what.find('\n') != std::string_view::npos ||
        what.find('\r') != std::string_view::npos) {
        std::fprintf(stderr, "%s: malformed message: \"%.*s\"\n", reader, int(what.size()),
                     what.data());
        std::abort();
    }
}

[[noreturn]] inline void failProperty(const char* what, std::string_view input) {
    std::fprintf(stderr, "property broken: %s; input \"%.*s\"\n", what, int(input.size()),
                 input.data());
    std::abort();
}

} // namespace lun7::fuzz
