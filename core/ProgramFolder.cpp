/*
 * Finds the executable's folder through the /proc/self/exe link, or uses the current directory if
 * reading the link fails.
 */
#include "ProgramFolder.h"

#include <system_error>

namespace lun7 {

ProgramFolder ProgramFolder::ofExecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ProgramFolder(std::filesystem::current_path());
    return ProgramFolder(exe.parent_path());
}

} // namespace lun7
