// lun7cli as a user runs it: the real executable, its output and exit codes.
#include "support/TempFolder.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

using lun7::test::TempFolder;

namespace {

struct CliRun {
    int code;
    std::string out;
};

// Runs lun7cli with the arguments (already quoted for the shell) and reads
// stdout and stderr together, or stderr alone.
CliRun cli(const std::string& args, bool stderrOnly = false) {
    std::string command =
        std::string(LUN7_CLI_PATH) + " " + args + (stderrOnly ? " 2>&1 >/dev/null" : " 2>&1");
    FILE* pipe = popen(command.c_str(), "r");
    CliRun run{-1, {}};
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Cli, InfoListsTheInstallationTypeAndTheInstitutionsByID) {
    TempFolder folder;
    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    const std::string dir = "--dir '" + folder.dir().string() + "' ";

    EXPECT_EQ(cli(dir + "info").out, "TYPE_DB\t0\n");
    ASSERT_EQ(cli(dir + "setup").code, 0);
    CliRun info = cli(dir + "info");
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(
        info.out,
        "TYPE_DB\t0\n"
        "1\t1\tУральский государственный технический университет\n"
        "2\t1\tФилиал Уральского государственного технического университета в г. Нижний Тагил\n"
        "3\t1\tФилиал Уральского государственного технического университета в г. "
        "Каменск-Уральский\n");
}

TEST(Cli, SetsUpABranchInstallationByName) {
    TempFolder folder(TempFolder::Db::Branch);
    const std::string dir = "--dir '" + folder.dir().string() + "' ";
    EXPECT_EQ(cli(dir + "setup").code, 2);
    EXPECT_EQ(cli(dir + "setup --branch-name '   '").code, 2);
    EXPECT_EQ(cli(dir + "setup --branch-name 'Филиал в г. Ирбит'").code, 0);
    EXPECT_EQ(cli(dir + "info").out, "TYPE_DB\t1\n9999\t0\tФилиал в г. Ирбит\n");
}

TEST(Cli, ErrorsGoToStderrWithExitCodeTwo) {
    TempFolder empty(TempFolder::Db::None);
    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {"--dir '" + empty.dir().string() + "' info", "unable to open database file"},
        {"frobnicate", "неизвестная команда: frobnicate"},
        {"", "не задана команда"},
        {"info --bogus 1", "неизвестный параметр --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(c.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
}

TEST(Cli, HelpNamesEveryCommand) {
    CliRun help = cli("--help");
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"info", "setup"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

} // namespace
