// lun7cli as a user runs it: the real executable, its output and exit codes.
#include "app/db/Connection.h"
#include "exchange/Hash.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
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

// A head installation set up from the demo institution file (IDs 1, 2, 3).
struct SetUpFolder {
    TempFolder folder;
    std::string dir;
    SetUpFolder() : dir("--dir '" + folder.dir().string() + "' ") {
        folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
        EXPECT_EQ(cli(dir + "setup").code, 0);
    }
};

TEST(Cli, SeedThenDumpRoundTrip) {
    SetUpFolder f;
    EXPECT_EQ(cli(f.dir + "seed --institution 1 --section 9 --vo 1").out, "добавлено строк: 5\n");
    EXPECT_EQ(cli(f.dir + "seed --institution 1 --section 9 --vo 1").out, "добавлено строк: 0\n");
    EXPECT_EQ(cli(f.dir + "seed --institution 1 --section 1 --vo 0").code, 0);
    {
        // A fraction and an empty cell, as the grids write them.
        lun7::db::Connection conn(f.folder.database());
        conn.exec("UPDATE T_DATA SET GR4 = 2.5, GR28 = NULL WHERE ID_SECTION = 9 AND ID_ROW = 2;");
    }

    std::string header = "ID\tID_FORM\tID_VO\tID_SECTION\tID_ROW\tDIC_VAL";
    for (int k = 3; k <= 28; ++k)
        header += "\tGR" + std::to_string(k);
    auto line = [](int vo, int section, int row, const std::string& gr4 = "0",
                   const std::string& gr28 = "0") {
        std::string text = "1\t21\t" + std::to_string(vo) + "\t" + std::to_string(section) + "\t" +
                           std::to_string(row) + "\t0\t0\t" + gr4;
        for (int k = 5; k <= 27; ++k)
            text += "\t0";
        return text + "\t" + gr28 + "\n";
    };
    CliRun dump = cli(f.dir + "dump --institution 1 --section 9", true);
    EXPECT_EQ(dump.code, 0);
    EXPECT_EQ(dump.out, "") << "nothing on stderr";
    EXPECT_EQ(cli(f.dir + "dump --institution 1 --section 9").out,
              header + "\n" + line(1, 9, 1) + line(1, 9, 2, "2,5", "") + line(1, 9, 3) +
                  line(1, 9, 4) + line(1, 9, 5));

    // The whole institution in key order: form of study 0 before 1.
    CliRun all = cli(f.dir + "dump --institution 1");
    EXPECT_EQ(all.out.rfind(header + "\n" + line(0, 1, 1), 0), 0u) << all.out;
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1 + 5 + 5);
    EXPECT_EQ(cli(f.dir + "dump --institution 1 --vo 3").out, header + "\n");
    EXPECT_EQ(cli(f.dir + "dump --institution 2").out, header + "\n");
}

TEST(Cli, SeedAndDumpRefuseBadArguments) {
    SetUpFolder f;
    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {"seed --institution 1 --section 0 --vo 1", "--section"},
        {"seed --institution 1 --section 20 --vo 1", "--section"},
        {"seed --institution 1 --section x --vo 1", "--section"},
        {"seed --institution 1 --section 9 --vo 2", "--vo"},
        {"seed --institution 1 --section 9 --vo 8", "--vo"},
        {"seed --institution 1 --section 9", "--vo"},
        {"seed --institution 77 --section 9 --vo 1", "77"},
        {"seed --institution 1 --section 9 --vo 1 --form 22", "--form"},
        {"dump", "--institution"},
        {"dump --institution 77", "77"},
        {"dump --institution 1 --vo 4", "--vo"},
        {"totals --institution 1 --vo 2", "--vo"},
        {"totals --institution 1", "--vo"},
        {"totals --institution 77 --vo 1", "77"},
        {"totals --institution 1 --vo 1 --section 3", "--section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(f.dir + c.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
    // Nothing was seeded by the refused calls.
    EXPECT_EQ(cli(f.dir + "dump --institution 1").out.find("\n1\t"), std::string::npos);
}

TEST(Cli, TotalsRebuildsTheTotalRowsFromClassifierRows) {
    SetUpFolder f;
    {
        lun7::db::Connection conn(f.folder.database());
        conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) "
                  "VALUES (1, 21, 3, 3, 1, 100001, 10), (1, 21, 3, 3, 1, 100002, 5), "
                  "(1, 21, 3, 3, 3, 100003, 7);");
    }
    EXPECT_EQ(cli(f.dir + "totals --institution 1 --vo 3").out, "итоги пересчитаны\n");

    // GR4 of the ordinary rows 1-5: rows 1 and 3 summed, 2 and 4 seeded, 5 = 1 + 3 + 4.
    const std::string dump = cli(f.dir + "dump --institution 1 --section 3 --vo 3").out;
    std::vector<std::string> gr4; // "row:GR4"
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, '\t');)
            fields.push_back(field);
        if (fields.size() > 7 && fields[5] == "0")
            gr4.push_back(fields[4] + ":" + fields[7]);
    }
    EXPECT_EQ(gr4, (std::vector<std::string>{"1:15", "2:0", "3:7", "4:0", "5:22"})) << dump;

    EXPECT_EQ(cli(f.dir + "totals --institution 1 --vo 0").code, 0);
}

TEST(Cli, ControlPrintsTheProtocolAndTellsByItsExitCode) {
    SetUpFolder f;
    CliRun none = cli(f.dir + "control --institution 1", true);
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.out.find("Невозможно провести проверку по формулам контроля, т.к.\nотсутствуют "
                            "данные по выбранному образовательному учреждению."),
              std::string::npos)
        << none.out;

    // Institution 1: column 5 of 2.1.1 row 01 that three sections do not
    // repeat; institution 2: data without faults.
    ASSERT_EQ(cli(f.dir + "seed --institution 1 --section 3 --vo 1").code, 0);
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    {
        lun7::db::Connection conn(f.folder.database());
        conn.exec("UPDATE T_DATA SET GR5 = 5 WHERE ID = 1 AND ID_SECTION = 3 AND ID_ROW = 1;"
                  "UPDATE T_DATA SET GR4 = 3 WHERE ID = 2 AND ID_SECTION = 9 AND ID_ROW = 1;");
    }
    const std::string header = "ID\tForm_ID\tVO_ID\tSection_ID\tSTRK\tDIC_VAL\tName\tERR\n";
    const std::string faults =
        "1\t21\t1\t0\t0\t0\tРаздел 2.3 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 строка 01\t0 = 5\n"
        "1\t21\t1\t0\t0\t0\tРаздел 2.6 Графа 4 строка 01 = Раздел 2.1.1 Графа 5 строка 01\t0 = 5\n"
        "1\t21\t1\t0\t0\t0\tРаздел 2.7 Графа 4 строка 01 = Раздел 2.1.1 Графа 5 строка 01\t0 = "
        "5\n";
    CliRun one = cli(f.dir + "control --institution 1");
    EXPECT_EQ(one.code, 1);
    EXPECT_EQ(one.out, header + faults);
    CliRun clean = cli(f.dir + "control --institution 2");
    EXPECT_EQ(clean.code, 0);
    EXPECT_EQ(clean.out, header);
    CliRun all = cli(f.dir + "control --all");
    EXPECT_EQ(all.code, 1);
    EXPECT_EQ(all.out, header + faults);

    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {"control", "--institution ID или --all"},
        {"control --all --institution 1", "--institution ID или --all"},
        {"control --institution 77", "77"},
        {"control --all 1", "неверный аргумент: 1"},
        {"control --institution 1 --vo 1", "--vo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(f.dir + c.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
}

TEST(Cli, HashPrintsTheDigestAndOnRequestItsText) {
    SetUpFolder f;
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    {
        lun7::db::Connection conn(f.folder.database());
        conn.exec("UPDATE T_DATA SET GR3 = 12.5 WHERE ID = 2 AND ID_ROW = 1;");
    }
    const std::string text = "1912,5" + std::string(25, '0');
    EXPECT_EQ(cli(f.dir + "hash --institution 2 --text").out,
              text + "\n" + lun7::exchange::MD5(text) + "\n");
    EXPECT_EQ(cli(f.dir + "hash --institution 1 --consolidated").out,
              lun7::exchange::MD5(text) + "\n");
    // A branch heads nobody: the digest of the empty text.
    CliRun branch = cli(f.dir + "hash --institution 2 --consolidated --text");
    EXPECT_EQ(branch.code, 0);
    EXPECT_EQ(branch.out, "\nD41D8CD98F00B204E9800998ECF8427E\n");

    for (const char* args : {"hash", "hash --institution 77", "hash --institution 1 --vo 1"}) {
        CliRun run = cli(f.dir + args, true);
        EXPECT_EQ(run.code, 2) << args;
        EXPECT_NE(run.out.find("lun7cli: "), std::string::npos) << args;
    }
}

TEST(Cli, WritePackagePrintsTheArchiveWritten) {
    SetUpFolder f;
    const fs::path out = f.folder.file("Outputdata");
    fs::create_directory(out);
    const std::string to = " --out '" + out.string() + "'";
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    {
        lun7::db::Connection conn(f.folder.database());
        conn.exec("UPDATE T_DATA SET GR3 = 1 WHERE ID = 2 AND ID_ROW = 1;");
    }
    // The ministry package of the head of branch 2: the name begins with the
    // head's OKPO.
    CliRun ministry = cli(f.dir + "write-package --institution 2" + to);
    EXPECT_EQ(ministry.code, 0) << ministry.out;
    ASSERT_EQ(ministry.out.rfind((out / "02069208_0609519_").string(), 0), 0u) << ministry.out;
    EXPECT_EQ(ministry.out.substr(ministry.out.size() - 10), "_2012.zip\n");
    EXPECT_TRUE(fs::exists(ministry.out.substr(0, ministry.out.size() - 1)));
    CliRun branch = cli(f.dir + "write-package --branch" + to);
    EXPECT_EQ(branch.code, 0);
    EXPECT_EQ(branch.out, (out / "izfmw2i.zip").string() + "\n");
    EXPECT_TRUE(fs::exists(out / "izfmw2i.zip"));

    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {"write-package" + to, "--institution ID или --branch"},
        {"write-package --institution 1", "--out"},
        {"write-package --institution 77" + to, "77"},
        {"write-package --institution 1 --out '" + (out / "missing").string() + "'",
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(f.dir + c.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
}

// A branch installation's package read back as the head's merge reads it.
TEST(Cli, ReadPackageShowsWhatABranchPackageBrings) {
    TempFolder folder(TempFolder::Db::Branch);
    const std::string dir = "--dir '" + folder.dir().string() + "' ";
    ASSERT_EQ(cli(dir + "setup --branch-name 'Филиал в г. Ирбит'").code, 0);
    ASSERT_EQ(cli(dir + "seed --institution 9999 --section 6 --vo 1").code, 0);
    {
        lun7::db::Connection conn(folder.database());
        conn.exec("UPDATE T_DATA SET GR3 = 12.5 WHERE ID_ROW = 1;");
    }
    CliRun written = cli(dir + "write-package --branch --out '" + folder.dir().string() + "'");
    ASSERT_EQ(written.code, 0) << written.out;
    const std::string package = (folder.dir() / "izfmw2i.zip").string();

    CliRun read = cli("read-package '" + package + "'");
    EXPECT_EQ(read.code, 0) << read.out;
    for (const char* line : {"учреждений: 1\n", "ID\t9999\n", "NAME\tФилиал в г. Ирбит\n",
                             "строк: 17\n", "раздел 2.2\t17\n"})
        EXPECT_NE(read.out.find(line), std::string::npos) << line << "\n" << read.out;

    CliRun notZip = cli("read-package '" + folder.database() + "'", true);
    EXPECT_EQ(notZip.code, 2);
    EXPECT_NE(notZip.out.find("не является zip-архивом"), std::string::npos) << notZip.out;
    EXPECT_EQ(cli("read-package", true).code, 2);
    EXPECT_EQ(cli("read-package '" + package + "' extra", true).code, 2);
}

TEST(Cli, HelpNamesEveryCommand) {
    CliRun help = cli("--help");
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"info", "setup", "seed", "dump", "totals", "control", "hash",
                                "write-package", "read-package"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

} // namespace
