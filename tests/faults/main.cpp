// lun7_faults: lun7cli's write paths under faults.
//
// The crash suite kills each write path with SIGKILL at seeded random moments
// — mostly just before one of the calls by which it changes a file (counted
// by the preloaded FaultShim, so a kill point is replayed exactly), some at a
// random time — and checks what is left: the database opens, passes the
// integrity check and holds the state before or after the write; the archive
// in place is the old good one or a complete new one; nothing but the
// program's own temporary files (".lun7-", removed by the next write) is left.
//
// The failing-write suite makes the N-th call fail as a full or broken disk
// would (the shim, and where a mount namespace can be had a small tmpfs that
// really fills up) and checks the same, and that a failure is told with a
// message and an exit code, never as a success.
//
// Every fault is printed with the command that replays it.

#include "Faults.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

using namespace lun7::faults;

namespace {

struct Settings {
    std::string suite = "all";
    std::uint64_t seed = 1;
    int crashPoints = 250;
    int failPoints = 120;
    int diskPoints = 60;
    std::string only;                // --path
    std::optional<long> killAt;      // --kill-at
    std::optional<double> killAfter; // --kill-after-ms
    std::optional<long> failAt;      // --fail-at
    int failErrno = ENOSPC;          // --errno
    bool sticky = false;             // --sticky
    std::optional<long> diskExtra;   // --disk-extra (bytes)
    bool inNamespace = false;
    bool keep = false;
    std::string self;
    std::vector<std::string> args;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "lun7_faults: " << problem << "\n"
              << "usage: lun7_faults [--suite crash|full-disk|all] [--seed N] [--points N] "
                 "[--short] [--path NAME]\n"
                 "       replay one point: --path NAME (--kill-at N | --kill-after-ms MS | "
                 "--fail-at N [--errno E] [--sticky] | --disk-extra BYTES)\n"
                 "       [--keep] keeps the work folder\n";
    std::exit(2);
}

Settings parse(int argc, char** argv) {
    Settings s;
    s.self = argv[0];
    for (int i = 1; i < argc; ++i)
        s.args.emplace_back(argv[i]);
    bool pointsGiven = false;
    for (std::size_t i = 0; i < s.args.size(); ++i) {
        const std::string& a = s.args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= s.args.size())
                usage(a + " needs a value");
            return s.args[++i];
        };
        auto number = [&]() -> long {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end)
                usage(a + ": not a number: " + v);
            return n;
        };
        if (a == "--suite") {
            s.suite = value();
            if (s.suite != "crash" && s.suite != "full-disk" && s.suite != "all")
                usage("no suite " + s.suite);
        } else if (a == "--seed") {
            s.seed = std::uint64_t(number());
        } else if (a == "--points") {
            s.crashPoints = int(number());
            s.failPoints = std::max(1, s.crashPoints / 2);
            s.diskPoints = std::max(1, s.crashPoints / 4);
            pointsGiven = true;
        } else if (a == "--short") {
            if (!pointsGiven) {
                s.crashPoints = 40;
                s.failPoints = 30;
                s.diskPoints = 10;
            }
        } else if (a == "--path") {
            s.only = value();
        } else if (a == "--kill-at") {
            s.killAt = number();
        } else if (a == "--kill-after-ms") {
            s.killAfter = double(number());
        } else if (a == "--fail-at") {
            s.failAt = number();
        } else if (a == "--errno") {
            s.failErrno = int(number());
        } else if (a == "--sticky") {
            s.sticky = true;
        } else if (a == "--disk-extra") {
            s.diskExtra = number();
        } else if (a == "--in-namespace") {
            s.inNamespace = true;
        } else if (a == "--keep") {
            s.keep = true;
        } else {
            usage("unknown argument " + a);
        }
    }
    const bool replay = s.killAt || s.killAfter || s.failAt || s.diskExtra;
    if (replay && s.only.empty())
        usage("a replayed point needs --path");
    return s;
}

struct Tally {
    int points = 0;
    int cut = 0;   // killed or failed before the end
    int after = 0; // left in the state after the write
    int clean = 0;
    double seconds = 0; // spent on the row's points
};

struct Report {
    std::vector<std::string> order;
    std::map<std::string, Tally> rows;
    int faults = 0;
    Tally& row(const std::string& name) {
        if (!rows.count(name))
            order.push_back(name);
        return rows[name];
    }
};

// One point's name as the command that replays it.
std::string replayCommand(const Settings& s, const std::string& path, const std::string& point) {
    return s.self + " --path " + path + " " + point;
}

void printFaults(const std::string& what, const std::vector<std::string>& faults,
                 const std::string& replay, const std::string& hitLog, const std::string& err) {
    std::cout << "FAULT " << what << "\n";
    for (const auto& f : faults)
        std::cout << "  - " << f << "\n";
    if (!hitLog.empty())
        std::cout << "  " << hitLog;
    if (!err.empty())
        std::cout << "  stderr: " << err;
    std::cout << "  replay: " << replay << "\n" << std::flush;
}

std::string lastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const auto at = t.rfind('\n');
    return (at == std::string::npos ? t : t.substr(at + 1)) + (t.empty() ? "" : "\n");
}

// A random generator of its own for every path and suite, so that the points
// of one path do not change when another path is added or left out.
std::mt19937_64 generatorFor(std::uint64_t seed, const std::string& suite,
                             const std::string& path) {
    std::seed_seq seq{std::uint32_t(seed), std::uint32_t(seed >> 32),
                      std::uint32_t(std::hash<std::string>{}(suite + "/" + path))};
    return std::mt19937_64(seq);
}

// A failure told as lun7cli tells it: "lun7cli: " and a sentence in Russian
// (the engine's or the system's English text may follow it, never stand alone).
bool clearMessage(const std::string& err) {
    if (!err.starts_with("lun7cli: "))
        return false;
    const std::string text = err.substr(9);
    // The first letter of the text is Cyrillic (UTF-8 lead byte 0xD0 or 0xD1).
    for (unsigned char ch : text) {
        if (ch == 0xD0 || ch == 0xD1)
            return true;
        if (std::isalpha(ch))
            return false;
    }
    return false;
}

// One line per row as it ends, so a long run shows how far it is.
void progress(const std::string& row, const Tally& t) {
    std::cout << row << ": " << t.points << " points, " << t.clean << " clean\n" << std::flush;
}

// ---- Crash suite ---------------------------------------------------------------

struct Point {
    std::map<std::string, std::string> env;
    std::optional<double> killAfterMs;
    std::string replay; // the replay arguments after --path
};

void runPoint(const Settings& s, const Tools& tools, const WritePath& path,
              const Outcome& reference, const Point& point, const std::string& suite, Tally& tally,
              Report& report) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path work = tools.base / "work";
    const Scene scene = makeScene(path, work, tools.base / "inputs");
    const fs::path hitLog = tools.base / "hit-log";
    fs::remove(hitLog);
    std::map<std::string, std::string> env = point.env;
    if (!env.empty()) {
        env["LD_PRELOAD"] = tools.shim.string();
        env["LUN7_FAULT_LOG"] = hitLog.string();
    }
    const CliRun run = runCli(
        tools,
        [&] {
            std::vector<std::string> a{"--dir", scene.prog.string()};
            const auto rest = path.args(scene);
            a.insert(a.end(), rest.begin(), rest.end());
            return a;
        }(),
        env, point.killAfterMs);
    const bool completed = run.exited && path.completedCodes.count(run.code);
    bool after = false;
    std::vector<std::string> faults = checkScene(path, scene, reference, &after);
    if (suite != "crash") {
        // A failing disk: never a crash, a failure told as one, a success
        // only with the work done.
        if (!run.exited)
            faults.push_back("lun7cli died of signal " + std::to_string(run.code));
        else if (!completed && !clearMessage(run.err))
            faults.push_back("failed (exit " + std::to_string(run.code) +
                             ") without a message in the user's words: \"" + run.err + "\"");
        if (completed && reference.after != reference.before && !after)
            faults.push_back("reported success, but the database holds the state before");
        if (completed && !path.archive.name.empty() &&
            readFile(scene.out / path.archive.name) == reference.oldArchive)
            faults.push_back("reported success, but the old archive is still in place");
    }
    bool leftovers = false;
    for (const fs::path& folder : {scene.prog, scene.out})
        for (const std::string& name : namesIn(folder))
            leftovers = leftovers || temporaryName(name);
    if (faults.empty() && leftovers) {
        auto more = checkRecovery(tools, path, scene);
        faults.insert(faults.end(), more.begin(), more.end());
    }
    ++tally.points;
    if (!completed)
        ++tally.cut;
    if (after)
        ++tally.after;
    tally.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (faults.empty()) {
        ++tally.clean;
    } else {
        ++report.faults;
        printFaults(suite + "/" + path.name + " " + point.replay, faults,
                    replayCommand(s, path.name, point.replay + (s.keep ? " --keep" : "")),
                    readFile(hitLog), lastLine(run.err));
        if (s.keep)
            std::cout << "  kept: " << work << "\n";
    }
}

void crashSuite(const Settings& s, const Tools& tools, const std::vector<WritePath>& paths,
                const std::map<std::string, Outcome>& refs, Report& report) {
    const int perPath = int(std::ceil(double(s.crashPoints) / double(paths.size())));
    for (const WritePath& path : paths) {
        const Outcome& ref = refs.at(path.name);
        Tally& tally = report.row("crash/" + path.name);
        std::vector<Point> points;
        if (s.killAt) {
            points.push_back({{{"LUN7_FAULT_KILL_AT", std::to_string(*s.killAt)}},
                              std::nullopt,
                              "--kill-at " + std::to_string(*s.killAt)});
        } else if (s.killAfter) {
            points.push_back({{}, s.killAfter, "--kill-after-ms " + std::to_string(*s.killAfter)});
        } else {
            auto random = generatorFor(s.seed, "crash", path.name);
            // Of four points: two just before any counted call, one just
            // before or after a call that commits or moves something, one at
            // a random time.
            for (int i = 0; i < perPath; ++i) {
                if (i % 4 != 3) {
                    long n = std::uniform_int_distribution<long>(1, ref.ioCalls)(random);
                    if (i % 4 == 2 && !ref.keyCalls.empty())
                        n = ref.keyCalls[std::uniform_int_distribution<std::size_t>(
                            0, ref.keyCalls.size() - 1)(random)];
                    points.push_back({{{"LUN7_FAULT_KILL_AT", std::to_string(n)}},
                                      std::nullopt,
                                      "--kill-at " + std::to_string(n)});
                } else {
                    const long ms = std::uniform_int_distribution<long>(
                        1, std::max(2L, long(ref.milliseconds)))(random);
                    points.push_back({{}, double(ms), "--kill-after-ms " + std::to_string(ms)});
                }
            }
        }
        for (const Point& p : points)
            runPoint(s, tools, path, ref, p, "crash", tally, report);
        progress("crash/" + path.name, tally);
    }
}

// ---- Failing-write suite --------------------------------------------------------

void failingWrites(const Settings& s, const Tools& tools, const std::vector<WritePath>& paths,
                   const std::map<std::string, Outcome>& refs, Report& report) {
    const int perPath = int(std::ceil(double(s.failPoints) / double(paths.size())));
    for (const WritePath& path : paths) {
        const Outcome& ref = refs.at(path.name);
        Tally& tally = report.row("failing-write/" + path.name);
        auto pointFor = [](long n, int error, bool sticky) {
            Point p;
            p.env = {{"LUN7_FAULT_FAIL_AT", std::to_string(n)},
                     {"LUN7_FAULT_ERRNO", std::to_string(error)}};
            p.replay = "--fail-at " + std::to_string(n) + " --errno " + std::to_string(error);
            if (sticky) {
                p.env["LUN7_FAULT_STICKY"] = "1";
                p.replay += " --sticky";
            }
            return p;
        };
        std::vector<Point> points;
        if (s.failAt) {
            points.push_back(pointFor(*s.failAt, s.failErrno, s.sticky));
        } else if (!s.killAt && !s.killAfter && !s.diskExtra) {
            auto random = generatorFor(s.seed, "failing-write", path.name);
            // A disk that fills up and stays full (ENOSPC from then on), or
            // one write that fails (ENOSPC or EIO): half each.
            for (int i = 0; i < perPath; ++i) {
                const long n = std::uniform_int_distribution<long>(1, ref.ioCalls)(random);
                const bool sticky = i % 2 == 0;
                points.push_back(pointFor(n, sticky || i % 4 == 1 ? ENOSPC : EIO, sticky));
            }
        }
        for (const Point& p : points)
            runPoint(s, tools, path, ref, p, "failing-write", tally, report);
        progress("failing-write/" + path.name, tally);
    }
}

// The folder's files on a tmpfs of their size and extra bytes more.
std::uint64_t spaceTaken(const fs::path& folder) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            total += (e.file_size() + 4095) / 4096 * 4096;
    return total;
}

bool mountSmall(const fs::path& folder, std::uint64_t extra, std::string& error) {
    const fs::path aside = folder.string() + ".aside";
    fs::rename(folder, aside);
    fs::create_directories(folder);
    const std::uint64_t size = spaceTaken(aside) + extra + 4096;
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    if (::mount("lun7faults", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        error = std::string("tmpfs: ") + std::strerror(errno);
        fs::remove(folder);
        fs::rename(aside, folder);
        return false;
    }
    fs::copy(aside, folder, fs::copy_options::recursive);
    fs::remove_all(aside);
    return true;
}

void unmountAll(const fs::path& work) {
    for (const char* sub : {"prog", "out"})
        ::umount2((work / sub).c_str(), MNT_DETACH);
}

// A real full disk: the folder the path writes into (the output folder of a
// package or a backup, the program folder of the others) on a tmpfs with a
// seeded random amount of room beyond what it holds.
void realFullDisk(const Settings& s, const Tools& tools, const std::vector<WritePath>& paths,
                  const std::map<std::string, Outcome>& refs, Report& report) {
    const int perPath = int(std::ceil(double(s.diskPoints) / double(paths.size())));
    for (const WritePath& path : paths) {
        const Outcome& ref = refs.at(path.name);
        Tally& tally = report.row("full-tmpfs/" + path.name);
        const bool intoOut = !path.archive.name.empty();
        // Room from nothing to a little more than the write needs (an archive
        // of the size of the old one, or a journal of a few megabytes).
        const std::uint64_t need =
            intoOut ? std::max<std::uint64_t>(ref.oldArchive.size() * 3, 1 << 20) : (6u << 20);
        std::vector<std::uint64_t> extras;
        if (s.diskExtra) {
            extras.push_back(std::uint64_t(*s.diskExtra));
        } else if (!s.killAt && !s.killAfter && !s.failAt) {
            auto random = generatorFor(s.seed, "full-tmpfs", path.name);
            // Spread evenly over the orders of magnitude: a few pages are as
            // likely as a few megabytes, so small writes meet a full disk too.
            for (int i = 0; i < perPath; ++i) {
                const double exponent = std::uniform_real_distribution<double>(
                    0.0, std::log2(double(need) / 4096.0))(random);
                extras.push_back(std::uint64_t(std::exp2(exponent)) * 4096 - 4096);
            }
        }
        for (std::uint64_t extra : extras) {
            const auto started = std::chrono::steady_clock::now();
            const fs::path work = tools.base / "work";
            unmountAll(work);
            Scene scene = makeScene(path, work, tools.base / "inputs");
            std::string error;
            if (!mountSmall(intoOut ? scene.out : scene.prog, extra, error)) {
                std::cout << "full-tmpfs: " << error << "; left out\n";
                return;
            }
            const CliRun run = runCli(tools,
                                      [&] {
                                          std::vector<std::string> a{"--dir", scene.prog.string()};
                                          const auto rest = path.args(scene);
                                          a.insert(a.end(), rest.begin(), rest.end());
                                          return a;
                                      }(),
                                      {});
            const bool completed = run.exited && path.completedCodes.count(run.code);
            bool after = false;
            std::vector<std::string> faults = checkScene(path, scene, ref, &after);
            if (!run.exited)
                faults.push_back("lun7cli died of signal " + std::to_string(run.code));
            else if (!completed && !clearMessage(run.err))
                faults.push_back("failed (exit " + std::to_string(run.code) +
                                 ") without a message in the user's words: \"" + run.err + "\"");
            if (completed && ref.after != ref.before && !after)
                faults.push_back("reported success, but the database holds the state before");
            if (completed && intoOut && readFile(scene.out / path.archive.name) == ref.oldArchive)
                faults.push_back("reported success, but the old archive is still in place");
            ++tally.points;
            if (!completed)
                ++tally.cut;
            if (after)
                ++tally.after;
            tally.seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::string replay = "--disk-extra " + std::to_string(extra);
            if (faults.empty()) {
                ++tally.clean;
            } else {
                ++report.faults;
                printFaults("full-tmpfs/" + path.name + " " + replay, faults,
                            replayCommand(s, path.name, replay), "", lastLine(run.err));
            }
            unmountAll(work);
        }
        progress("full-tmpfs/" + path.name, tally);
    }
}

// The checks themselves checked: scenes damaged on purpose, each of which
// must be caught, so a suite that finds nothing means something.
void selfCheck(const Tools& tools, const std::vector<WritePath>& paths,
               const std::map<std::string, Outcome>& refs, Report& report) {
    const auto path = std::find_if(paths.begin(), paths.end(),
                                   [](const WritePath& p) { return !p.archive.name.empty(); });
    if (path == paths.end())
        return;
    const Outcome& ref = refs.at(path->name);
    auto overwrite = [](const fs::path& file, std::uintmax_t at, const std::string& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(at));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    };
    const std::vector<std::pair<std::string, std::function<void(const Scene&)>>> damages = {
        {"an archive cut short",
         [&](const Scene& s) {
             const fs::path a = s.out / path->archive.name;
             fs::resize_file(a, fs::file_size(a) / 2);
         }},
        {"an archive with a changed byte",
         [&](const Scene& s) {
             const fs::path a = s.out / path->archive.name;
             overwrite(a, fs::file_size(a) / 2, "\x5a\xa5\x5a\xa5");
         }},
        {"the old archive gone", [&](const Scene& s) { fs::remove(s.out / path->archive.name); }},
        {"a stray temporary file",
         [&](const Scene& s) { std::ofstream(s.out / (path->archive.name + ".tmp")) << "x"; }},
        {"a value neither before nor after",
         [](const Scene& s) {
             lun7::db::Connection conn((s.prog / "DBLUN7.db").string(),
                                       lun7::ProgramFolder::kDatabaseKey);
             conn.exec("UPDATE T_DATA SET GR5 = GR5 + 1 WHERE ID = (SELECT min(ID) FROM T_DATA);");
         }},
        {"a damaged database page",
         [&](const Scene& s) {
             overwrite(s.prog / "DBLUN7.db", 3 * 4096 + 100, std::string(64, '\x33'));
         }},
    };
    Tally& tally = report.row("self-check (damage caught)");
    for (const auto& [what, damage] : damages) {
        const Scene scene = makeScene(*path, tools.base / "work", tools.base / "inputs");
        damage(scene);
        ++tally.points;
        if (!checkScene(*path, scene, ref).empty()) {
            ++tally.clean;
        } else {
            ++report.faults;
            std::cout << "FAULT self-check: " << what << " (" << path->name
                      << ") was not caught by the checks\n";
        }
    }
}

void printTable(const Report& report) {
    std::cout << "\n"
              << std::left << std::setw(34) << "path" << std::right << std::setw(7) << "points"
              << std::setw(6) << "cut" << std::setw(7) << "after" << std::setw(7) << "clean"
              << "\n";
    Tally total;
    for (const std::string& name : report.order) {
        const Tally& t = report.rows.at(name);
        std::cout << std::left << std::setw(34) << name << std::right << std::setw(7) << t.points
                  << std::setw(6) << t.cut << std::setw(7) << t.after << std::setw(7) << t.clean
                  << std::setw(8) << long(t.seconds) << "\n";
        total.points += t.points;
        total.cut += t.cut;
        total.after += t.after;
        total.clean += t.clean;
        total.seconds += t.seconds;
    }
    std::cout << std::left << std::setw(34) << "all" << std::right << std::setw(7) << total.points
              << std::setw(6) << total.cut << std::setw(7) << total.after << std::setw(7)
              << total.clean << std::setw(8) << long(total.seconds) << "\n"
              << "(cut: killed or failed before the end; after: left in the state after the "
                 "write; clean: every check passed)\n";
}

} // namespace

int main(int argc, char** argv) {
    Settings s = parse(argc, argv);
    const bool wantsDisk = s.suite != "crash" && !s.killAt && !s.killAfter && !s.failAt;
    // A small tmpfs needs a mount namespace of our own: the whole run moves
    // into one when it can be had, else the tmpfs part is left out.
    if (wantsDisk && !s.inNamespace && std::system("unshare -rm true >/dev/null 2>&1") == 0) {
        std::vector<std::string> args{"unshare", "-rm", s.self};
        args.insert(args.end(), s.args.begin(), s.args.end());
        args.push_back("--in-namespace");
        std::vector<char*> argv2;
        for (auto& a : args)
            argv2.push_back(a.data());
        argv2.push_back(nullptr);
        std::cout << std::flush;
        ::execvp("unshare", argv2.data());
        std::cerr << "lun7_faults: unshare: " << std::strerror(errno) << "\n";
    }

    std::string pattern = (fs::temp_directory_path() / "lun7-faults-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::cerr << "lun7_faults: " << std::strerror(errno) << "\n";
        return 2;
    }
    Tools tools{LUN7_CLI_PATH, LUN7_FAULT_SHIM, pattern};
    std::cout << "lun7_faults: seed " << s.seed << ", work folder " << tools.base.string() << "\n"
              << std::flush;
    int status = 0;
    try {
        std::vector<WritePath> paths = preparePaths(tools);
        if (!s.only.empty()) {
            std::erase_if(paths, [&](const WritePath& p) { return p.name != s.only; });
            if (paths.empty())
                usage("no path " + s.only);
        }
        std::map<std::string, Outcome> refs;
        for (const WritePath& p : paths) {
            refs[p.name] = calibrate(tools, p, tools.base / "work");
            const Outcome& o = refs[p.name];
            std::cout << std::left << std::setw(18) << p.name << std::right << std::setw(8)
                      << o.ioCalls << " calls " << std::setw(7) << long(o.milliseconds) << " ms  "
                      << p.description << "\n"
                      << std::flush;
        }
        Report report;
        const bool replay = s.killAt || s.killAfter || s.failAt || s.diskExtra;
        if (!replay)
            selfCheck(tools, paths, refs, report);
        if (s.suite != "full-disk" && (!replay || s.killAt || s.killAfter))
            crashSuite(s, tools, paths, refs, report);
        if (s.suite != "crash" && (!replay || s.failAt))
            failingWrites(s, tools, paths, refs, report);
        if (s.suite != "crash" && (!replay || s.diskExtra)) {
            if (s.inNamespace)
                realFullDisk(s, tools, paths, refs, report);
            else
                std::cout << "full-tmpfs: no mount namespace here (unshare -rm); left out\n";
        }
        printTable(report);
        if (report.faults) {
            std::cout << report.faults << " point(s) with faults; seed " << s.seed << "\n";
            status = 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "lun7_faults: " << e.what() << "\n";
        status = 2;
    }
    unmountAll(tools.base / "work");
    if (!s.keep || status == 0) {
        std::error_code ignored;
        fs::remove_all(tools.base, ignored);
    }
    return status;
}
