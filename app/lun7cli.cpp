/*
 * Passes the arguments after argv[0] to runCli and returns its result as the exit code.
 */
#include "Cli.h"
#include "core/ProgramFolder.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return lun7::runCli(args, std::cout, std::cerr, lun7::ProgramFolder::ofExecutable().dir());
}
