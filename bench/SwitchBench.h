#pragma once

#include <filesystem>

// Prints the switching figures of the main window over a program folder whose
// database is set up (its institutions imported).
void runSwitchBench(const std::filesystem::path& dir);
