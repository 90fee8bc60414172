#pragma once

// The fault suites' shared parts: the installations the write paths start
// from, the write paths as lun7cli runs them, and the checks of what a cut-off
// or failed write leaves behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lun7::faults {

namespace fs = std::filesystem;

// Where the harness finds lun7cli and the preloaded fault library, and the
// base folder every scene lies under.
struct Tools {
    fs::path cli;
    fs::path shim;
    fs::path base;
};

// One lun7cli run: how it ended and what it printed.
struct CliRun {
    bool exited = false; // false: killed by a signal
    int code = -1;       // exit code, or the signal
    std::string out;
    std::string err;
};

// Starts lun7cli with args and extra environment variables; with killAfterMs
// it is sent SIGKILL after that many milliseconds unless it ended before.
CliRun runCli(const Tools& tools, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env,
              std::optional<double> killAfterMs = std::nullopt);

// The folders of one write: the program folder, the output folder and the
// read-only inputs (a branch package, a backup archive).
struct Scene {
    fs::path prog;
    fs::path out;
    fs::path inputs;
};

// What a write path leaves in a folder when it completes.
struct ArchiveCheck {
    std::string name;           // the archive's file name in the output folder ("" none)
    std::string password;       // its entries' password
    bool branchPackage = false; // read back by the branch merge's reader too
};

// A write path: the command, the folder it starts from and how to tell that
// what it left is sound.
struct WritePath {
    std::string name;
    std::string description;
    fs::path progTemplate;               // copied into the scene's program folder
    std::optional<fs::path> outTemplate; // copied into the output folder (a good old archive)
    std::function<std::vector<std::string>(const Scene&)> args;
    std::set<int> completedCodes = {0}; // exit codes of a run that did its work
    ArchiveCheck archive;
    bool restore = false; // leaves the replaced database beside the new one
};

// The installations and inputs every path starts from, built once per run
// under tools.base: a realistic head installation (bench/BenchInstallation:
// 100 institutions, every section filled, classifier entries), a branch
// installation with one institution's full data, a branch package, a backup
// of a changed copy, old archives in the output folders, and a fresh head
// installation with its institution file for the first start.
std::vector<WritePath> preparePaths(const Tools& tools);

// A fresh scene of a path under folder (removed first).
Scene makeScene(const WritePath& path, const fs::path& folder, const fs::path& inputs);

// The digest of everything the program writes in the database (T_INSTITUTION,
// T_DATA, T_ERROR, T_SETTING) after PRAGMA integrity_check; error set when
// the database does not open or fails the check.
struct DatabaseState {
    std::string digest;
    std::string error;
};
DatabaseState databaseState(const fs::path& prog);

// The names in a folder (files and folders, not recursive).
std::set<std::string> namesIn(const fs::path& folder);

// What a completed run of a path left: the database's digest and the archive
// (the reference the cut-off runs are compared with).
struct Outcome {
    std::string before;
    std::string after;
    std::set<std::string> progNames; // the program folder before the run
    std::set<std::string> outNames;  // the output folder before the run
    std::string oldArchive;          // the old archive's bytes ("" when none)
    long ioCalls = 0;                // the counted calls of a whole run
    // The calls where a write commits or moves something (flushes, renames,
    // links, removals, truncations, closes) and the call on either side:
    // where a cut-off write is most likely to go wrong.
    std::vector<long> keyCalls;
    double milliseconds = 0; // how long a whole run takes
};

// Runs a path to completion on a fresh scene under work and records the
// reference. Throws std::runtime_error when the run does not complete.
Outcome calibrate(const Tools& tools, const WritePath& path, const fs::path& work);

// Checks a scene after a run that was cut off or failed: the database opens,
// passes the integrity check and is in the state before or after; the archive
// in place is the old one or a complete new one; no file is left but those of
// a completed run and the temporary ones (".lun7-") a later write removes.
// Returns the faults found (empty: clean). stateAfter tells which state it is.
std::vector<std::string> checkScene(const WritePath& path, const Scene& scene,
                                    const Outcome& reference, bool* stateAfter = nullptr);

// After a cut-off run left temporary files: the same command run again to
// completion must succeed and remove them. Returns the faults found.
std::vector<std::string> checkRecovery(const Tools& tools, const WritePath& path,
                                       const Scene& scene);

// The temporary names a write leaves while it works.
bool temporaryName(const std::string& name);

std::string readFile(const fs::path& path);

} // namespace lun7::faults
