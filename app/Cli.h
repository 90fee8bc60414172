#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace lun7 {

// The headless command-line tool over the same logic as the program, for
// batch work and tests:  lun7cli [--dir FOLDER] COMMAND [OPTIONS]
// Output goes to out, errors to err; the result is the process exit code
// (0 success, 2 any error; control: 1 when the protocol holds entries;
// package: 1 when its preconditions refuse the package).
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::filesystem::path& defaultDir);

} // namespace lun7
