#pragma once

// The hostile-input tables run every row in a process of its own and take
// the peak resident memory of that process from the kernel (ru_maxrss of
// wait4): lun7cli started with the row's arguments, or a forked child that
// runs the row's code. A row that needs more than kPeakLimitKb fails, as a
// crash or a second line on stderr does. The peak of a forked process starts
// from what this process held when it forked, so the figure is never below
// the program's own.
//
// Every failure names the command that replays the row alone:
//   LUN7_HOSTILE_ROW='<row>' core_tests --gtest_filter=<Suite.Case>
// and rows drawn at random name their seed (LUN7_HOSTILE_SEED).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lun7::test::hostile {

// What any row may take at most.
inline constexpr long kPeakLimitKb = 150 * 1024;

// Under AddressSanitizer the process keeps shadow memory and a quarantine of
// freed blocks that are no part of the program's: the bound is checked in
// the normal build only (the sanitizer build checks the rows for faults).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryMeasured = false;
#else
inline constexpr bool kMemoryMeasured = true;
#endif
#else
inline constexpr bool kMemoryMeasured = true;
#endif

struct ChildRun {
    int code = -1;   // the exit code; -1 when the process did not exit
    int signal = 0;  // the signal that ended it, if one did
    std::string out; // standard output (a forked row: what it returned)
    std::string err; // standard error (a forked row: the exception it threw)
    long peakKb = 0; // ru_maxrss
};

inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A scratch file name of this process for a child's output.
inline std::filesystem::path scratchFile(const std::string& what) {
    static int n = 0;
    return std::filesystem::temp_directory_path() /
           ("lun7-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + "-" + what);
}

namespace detail {

inline ChildRun collect(pid_t pid, const std::filesystem::path& out,
                        const std::filesystem::path& err) {
    ChildRun run;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peakKb = usage.ru_maxrss;
    if (WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    run.out = fileText(out);
    run.err = fileText(err);
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    return run;
}

inline void redirect(const std::filesystem::path& file, int fd) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || ::dup2(::fileno(f), fd) < 0)
        ::_exit(126);
}

} // namespace detail

// The program with the arguments (argv[0] its path), stdin empty.
inline ChildRun runProgram(const std::vector<std::string>& argv) {
    const auto out = scratchFile("out"), err = scratchFile("err");
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (std::string& a : copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        detail::redirect("/dev/null", STDIN_FILENO);
        detail::redirect(out, STDOUT_FILENO);
        detail::redirect(err, STDERR_FILENO);
#ifdef LUN7_SOURCE_DIR
        // libzip's own leak on a damaged archive is no fault of the program
        // (the sanitizer build would otherwise fail the row at exit).
        ::setenv("LSAN_OPTIONS", "suppressions=" LUN7_SOURCE_DIR "/fuzz/lsan.supp", 0);
#endif
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0)
        return {};
    return detail::collect(pid, out, err);
}

// The row's code in a forked child: what it returns comes back as out with
// exit code 0; an exception's text comes back as err with exit code 3.
inline ChildRun runForked(const std::function<std::string()>& row) {
    const auto out = scratchFile("out"), err = scratchFile("err");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        std::string result, error;
        try {
            result = row();
        } catch (const std::exception& e) {
            error = e.what();
            code = 3;
        }
        std::ofstream(out, std::ios::binary) << result;
        std::ofstream(err, std::ios::binary) << error;
        ::_exit(code);
    }
    if (pid < 0)
        return {};
    return detail::collect(pid, out, err);
}

// The row's name in the replay command and the filter LUN7_HOSTILE_ROW.
inline std::string replayCommand(const std::string& row) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string quoted;
    for (char c : row)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "LUN7_HOSTILE_ROW='" + quoted + "' " + self +
           " --gtest_filter=" + test->test_suite_name() + "." + test->name();
}

// Whether the row runs: LUN7_HOSTILE_ROW, when set, is a fragment of the
// names of the rows to run.
inline bool rowSelected(const std::string& row) {
    const char* only = std::getenv("LUN7_HOSTILE_ROW");
    return !only || !*only || row.find(only) != std::string::npos;
}

// The seed of the rows drawn at random: LUN7_HOSTILE_SEED, else the given one.
inline std::uint64_t seed(std::uint64_t fallback) {
    const char* s = std::getenv("LUN7_HOSTILE_SEED");
    return s && *s ? std::strtoull(s, nullptr, 10) : fallback;
}

// With LUN7_HOSTILE_VERBOSE set, every row's peak memory and outcome is printed.
inline void note(const ChildRun& run) {
    if (!std::getenv("LUN7_HOSTILE_VERBOSE"))
        return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::printf("  [%s] peak %5.1f MB, exit %d: %s\n", test ? test->name() : "",
                double(run.peakKb) / 1024, run.code,
                (run.err.empty() ? run.out : run.err).substr(0, 300).c_str());
}

// The peak of the run within the bound (normal build).
inline void expectPeakWithinBound(const ChildRun& run) {
    note(run);
    if (kMemoryMeasured) {
        EXPECT_LT(run.peakKb, kPeakLimitKb)
            << "peak memory " << run.peakKb / 1024 << " MB, bound " << kPeakLimitKb / 1024 << " MB";
    }
}

// The scope of one row: its name and its replay command in every failure.
#define LUN7_HOSTILE_ROW_SCOPE(row)                                                                \
    SCOPED_TRACE("row \"" + std::string(row) +                                                     \
                 "\"; replay: " + ::lun7::test::hostile::replayCommand(row))

} // namespace lun7::test::hostile
