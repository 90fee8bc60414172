// lun7cli as a user runs it: the real executable, its output and exit codes.
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/LockFile.h"
#include "exchange/Hash.h"
#include "exchange/PackageFormat.h"
#include "exchange/ServerUpload.h"
#include "support/HttpTestServer.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <sqlcipher/sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <zip.h>

namespace fs = std::filesystem;
using lun7::test::TempFolder;

namespace {

// code is -1 when the process could not be started or did not exit normally; out is everything
// read from the pipe.
struct CliRun {
    int code;
    std::string out;
};

// Runs lun7cli with the arguments (already quoted for the shell) and reads
// stdout and stderr together, or stderr alone.
FILE* startCli(const std::string& args, bool stderrOnly = false) {
    // With stderrOnly, the redirections run left to right. stderr is first pointed at the pipe,
    // then stdout at /dev/null. The reverse order would discard both.
    std::string command =
        std::string(LUN7_CLI_PATH) + " " + args + (stderrOnly ? " 2>&1 >/dev/null" : " 2>&1");
    // popen may return null; finishCli turns that into a run with code -1 and no output.
    return popen(command.c_str(), "r");
}

// Reads what a started lun7cli prints up to its end and its exit code.
CliRun finishCli(FILE* pipe) {
    // Stays -1 with empty output when startCli could not open the pipe.
    CliRun run{-1, {}};
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    std::size_t n;
    // Reads to end of file before pclose. Otherwise a child that prints more than the pipe holds
    // would block and pclose would never return.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    // pclose waits for the child and gives its wait status. A child ended by a signal is not
    // WIFEXITED and is reported as -1.
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs synchronously: the child has exited when this returns.
CliRun cli(const std::string& args, bool stderrOnly = false) {
    return finishCli(startCli(args, stderrOnly));
}

// An archive holding 1 MiB that does not compress as its one entry
// "noise.bin": the old archive a write onto a nearly full disk must keep.
void writeNoiseArchive(const fs::path& path, unsigned seed) {
    // One mebibyte from a seeded mt19937, so the same seed always gives the same bytes and the
    // same archive.
    std::string noise(1 << 20, '\0');
    std::mt19937 random(seed);
    for (char& ch : noise)
        ch = char(random());
    // ZIP_EXCL makes zip_open fail if the file already exists. The ASSERT macros need a void
    // function; callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop on them.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, nullptr);
    ASSERT_NE(zip, nullptr);
    // With freep 0 libzip does not take the buffer, and it reads the data at zip_close. That is
    // why noise must outlive the close.
    zip_source_t* src = zip_source_buffer(zip, noise.data(), noise.size(), 0);
    const zip_int64_t i = zip_file_add(zip, "noise.bin", src, 0);
    ASSERT_GE(i, 0);
    // Stored without compression, the archive stays slightly over 1 MiB. A second copy beside it
    // cannot fit into the 1536k tmpfs the full-disk tests mount.
    zip_set_file_compression(zip, zip_uint64_t(i), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(zip), 0);
}

// A shell script (no single quotes in it) run with its arguments in a mount
// namespace of its own: the output and the exit code.
CliRun inMountNamespace(const std::string& script, const std::vector<std::string>& args) {
    // unshare -r maps the caller to root in a new user namespace and -m gives a mount namespace,
    // so the script may mount without privileges. The trailing "sh" becomes $0 and the
    // single-quoted args become $1 onwards.
    std::string command = "unshare -rm sh -c '" + script + "' sh";
    for (const auto& a : args)
        command += " '" + a + "'";
    // The script's stderr is merged into the output; the exit code is the script's own.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    return finishCli(pipe);
}

// Before setup, info prints only the TYPE_DB line. After setup from the sample file it adds one
// tab-separated line per institution, in ID order.
TEST(Cli, InfoListsTheInstallationTypeAndTheInstitutionsByID) {
    TempFolder folder;
    // setup reads the institutions from this file in the program folder.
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

// setup refuses a branch installation without a name or with a name of blanks. A named branch gets
// the ID 9999.
TEST(Cli, SetsUpABranchInstallationByName) {
    TempFolder folder(TempFolder::Db::Branch);
    const std::string dir = "--dir '" + folder.dir().string() + "' ";
    EXPECT_EQ(cli(dir + "setup").code, 2);
    EXPECT_EQ(cli(dir + "setup --branch-name '   '").code, 2);
    EXPECT_EQ(cli(dir + "setup --branch-name 'Филиал в г. Ирбит'").code, 0);
    EXPECT_EQ(cli(dir + "info").out, "TYPE_DB\t1\n9999\t0\tФилиал в г. Ирбит\n");
}

TEST(Cli, ErrorsGoToStderrWithExitCodeTwo) {
    // A folder with no database: info fails with the database engine's own message.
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
    // Only stderr is read, and the text is searched for rather than compared, so the program's
    // prefix and wording around it may vary.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(c.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
}

// A head installation set up from the demo institution file (IDs 1, 2, 3).
struct SetUpFolder {
    // folder is declared before dir, so it is constructed first; dir's initializer calls
    // folder.dir(). Swapping the two members would read an unconstructed folder.
    TempFolder folder;
    std::string dir;
    SetUpFolder() : dir("--dir '" + folder.dir().string() + "' ") {
        folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
        // EXPECT, not ASSERT, because ASSERT cannot return from a constructor.
        EXPECT_EQ(cli(dir + "setup").code, 0);
    }
};

TEST(Cli, SeedThenDumpRoundTrip) {
    SetUpFolder f;
    // Seeding section 9 of form 1 adds five rows; running it again adds none, since existing rows
    // are kept.
    EXPECT_EQ(cli(f.dir + "seed --institution 1 --section 9 --vo 1").out, "добавлено строк: 5\n");
    EXPECT_EQ(cli(f.dir + "seed --institution 1 --section 9 --vo 1").out, "добавлено строк: 0\n");
    EXPECT_EQ(cli(f.dir + "seed --institution 1 --section 1 --vo 0").code, 0);
    {
        // A fraction and an empty cell, as the grids write them.
        lun7::db::Connection conn = f.folder.openDatabase();
        // Writes a fraction and a NULL directly, to see how dump prints them.
        conn.exec("UPDATE T_DATA SET GR4 = 2.5, GR28 = NULL WHERE ID_SECTION = 9 AND ID_ROW = 2;");
    }

    // The key columns, then GR3 to GR28.
    std::string header = "ID\tID_FORM\tID_VO\tID_SECTION\tID_ROW\tDIC_VAL";
    for (int k = 3; k <= 28; ++k)
        header += "\tGR" + std::to_string(k);
    // One dumped row of institution 1 and form 21 with DIC_VAL 0. GR3 and GR5 to GR27 are 0, and
    // GR4 and GR28 are given. dump prints 2.5 as "2,5" and NULL as an empty field.
    auto line = [](int vo, int section, int row, const std::string& gr4 = "0",
                   const std::string& gr28 = "0") {
        std::string text = "1\t21\t" + std::to_string(vo) + "\t" + std::to_string(section) + "\t" +
                           std::to_string(row) + "\t0\t0\t" + gr4;
        for (int k = 5; k <= 27; ++k)
            text += "\t0";
        return text + "\t" + gr28 + "\n";
    };
    // Run with stderr only, to show that dump writes nothing there.
    CliRun dump = cli(f.dir + "dump --institution 1 --section 9", true);
    EXPECT_EQ(dump.code, 0);
    EXPECT_EQ(dump.out, "") << "nothing on stderr";
    EXPECT_EQ(cli(f.dir + "dump --institution 1 --section 9").out,
              header + "\n" + line(1, 9, 1) + line(1, 9, 2, "2,5", "") + line(1, 9, 3) +
                  line(1, 9, 4) + line(1, 9, 5));

    // The whole institution in key order: form of study 0 before 1.
    CliRun all = cli(f.dir + "dump --institution 1");
    // rfind(x, 0) == 0 tests that the output starts with x. Form 0's section-1 row must come
    // first.
    EXPECT_EQ(all.out.rfind(header + "\n" + line(0, 1, 1), 0), 0u) << all.out;
    // One header line plus five rows of section 9 plus the five rows the section-1 seed added.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1 + 5 + 5);
    // Filters on form of study 3, which has no rows: the header alone, not an error.
    EXPECT_EQ(cli(f.dir + "dump --institution 1 --vo 3").out, header + "\n");
    EXPECT_EQ(cli(f.dir + "dump --institution 2").out, header + "\n");
}

// Each refusal exits with 2 and names the offending argument or ID on stderr.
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

// Three classifier rows (DIC_VAL not 0) in section 3, form of study 3: two under row 1, one under
// row 3.
TEST(Cli, TotalsRebuildsTheTotalRowsFromClassifierRows) {
    SetUpFolder f;
    {
        lun7::db::Connection conn = f.folder.openDatabase();
        conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) "
                  "VALUES (1, 21, 3, 3, 1, 100001, 10), (1, 21, 3, 3, 1, 100002, 5), "
                  "(1, 21, 3, 3, 3, 100003, 7);");
    }
    // totals needs --vo and writes the sums into the ordinary rows, seeding those that are
    // missing.
    EXPECT_EQ(cli(f.dir + "totals --institution 1 --vo 3").out, "итоги пересчитаны\n");

    // GR4 of the ordinary rows 1-5: rows 1 and 3 summed, 2 and 4 seeded, 5 = 1 + 3 + 4.
    const std::string dump = cli(f.dir + "dump --institution 1 --section 3 --vo 3").out;
    // Keeps only rows with DIC_VAL 0. Fields 4, 5 and 7 are ID_ROW, DIC_VAL and GR4, and the
    // header line fails the "0" test.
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
    // Row 1 is 10+5 = 15, row 3 is 7, and row 5 is 15+0+7 = 22.
    EXPECT_EQ(gr4, (std::vector<std::string>{"1:15", "2:0", "3:7", "4:0", "5:22"})) << dump;

    // Form of study 0 is accepted by totals, though it has no classifier rows here.
    EXPECT_EQ(cli(f.dir + "totals --institution 1 --vo 0").code, 0);
}

// With no data for the institution, control exits with 2 and prints the message instead of a
// protocol.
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
        lun7::db::Connection conn = f.folder.openDatabase();
        // Institution 1 gets GR5 = 5 in section 3 row 1. Institution 2 gets a value in section 9
        // that breaks no ratio.
        conn.exec("UPDATE T_DATA SET GR5 = 5 WHERE ID = 1 AND ID_SECTION = 3 AND ID_ROW = 1;"
                  "UPDATE T_DATA SET GR4 = 3 WHERE ID = 2 AND ID_SECTION = 9 AND ID_ROW = 1;");
    }
    // The protocol's header, printed even when there is no fault.
    const std::string header = "ID\tForm_ID\tVO_ID\tSection_ID\tSTRK\tDIC_VAL\tName\tERR\n";
    // Cross-section faults carry 0 for section, row and classifier value; each compares an
    // unfilled cell with the 5 written above.
    const std::string faults =
        "1\t21\t1\t0\t0\t0\tРаздел 2.3 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 строка 01\t0 = 5\n"
        "1\t21\t1\t0\t0\t0\tРаздел 2.6 Графа 4 строка 01 = Раздел 2.1.1 Графа 5 строка 01\t0 = 5\n"
        "1\t21\t1\t0\t0\t0\tРаздел 2.7 Графа 4 строка 01 = Раздел 2.1.1 Графа 5 строка 01\t0 = "
        "5\n";
    CliRun one = cli(f.dir + "control --institution 1");
    // Exit code 1 means the protocol holds faults; 0 means it is empty.
    EXPECT_EQ(one.code, 1);
    EXPECT_EQ(one.out, header + faults);
    CliRun clean = cli(f.dir + "control --institution 2");
    EXPECT_EQ(clean.code, 0);
    EXPECT_EQ(clean.out, header);
    // --all prints the faults of every institution together; only institution 1 has any here.
    CliRun all = cli(f.dir + "control --all");
    EXPECT_EQ(all.code, 1);
    EXPECT_EQ(all.out, header + faults);

    // Usage errors exit with 2, and stderr names what is wrong.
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

// The hashed text depends on the cell written below; --text prints that text on a line before the
// digest.
TEST(Cli, HashPrintsTheDigestAndOnRequestItsText) {
    SetUpFolder f;
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    {
        lun7::db::Connection conn = f.folder.openDatabase();
        conn.exec("UPDATE T_DATA SET GR3 = 12.5 WHERE ID = 2 AND ID_ROW = 1;");
    }
    const std::string text = "1912,5" + std::string(25, '0');
    // The digest is checked against lun7::exchange::MD5 of the same text, so the expected value is
    // computed, not hard-coded.
    EXPECT_EQ(cli(f.dir + "hash --institution 2 --text").out,
              text + "\n" + lun7::exchange::MD5(text) + "\n");
    // Institution 1's consolidated digest equals institution 2's own. In this test only
    // institution 2 has data.
    EXPECT_EQ(cli(f.dir + "hash --institution 1 --consolidated").out,
              lun7::exchange::MD5(text) + "\n");
    // A branch heads nobody: the digest of the empty text.
    CliRun branch = cli(f.dir + "hash --institution 2 --consolidated --text");
    EXPECT_EQ(branch.code, 0);
    EXPECT_EQ(branch.out, "\nD41D8CD98F00B204E9800998ECF8427E\n");

    // Missing institution, an unknown ID and an option hash does not take: each exits with 2 and
    // the prefixed message.
    for (const char* args : {"hash", "hash --institution 77", "hash --institution 1 --vo 1"}) {
        CliRun run = cli(f.dir + args, true);
        EXPECT_EQ(run.code, 2) << args;
        EXPECT_NE(run.out.find("lun7cli: "), std::string::npos) << args;
    }
}

// write-package needs an existing --out folder and prints the full path of the archive written.
TEST(Cli, WritePackagePrintsTheArchiveWritten) {
    SetUpFolder f;
    const fs::path out = f.folder.file("Outputdata");
    fs::create_directory(out);
    const std::string to = " --out '" + out.string() + "'";
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    {
        lun7::db::Connection conn = f.folder.openDatabase();
        conn.exec("UPDATE T_DATA SET GR3 = 1 WHERE ID = 2 AND ID_ROW = 1;");
    }
    // The ministry package of the head of branch 2: the name begins with the
    // head's OKPO.
    CliRun ministry = cli(f.dir + "write-package --institution 2" + to);
    EXPECT_EQ(ministry.code, 0) << ministry.out;
    // The ministry archive's name starts with a fixed prefix and, as the next check shows, ends in
    // "_2012.zip".
    ASSERT_EQ(ministry.out.rfind((out / "02069208_0609519_").string(), 0), 0u) << ministry.out;
    EXPECT_EQ(ministry.out.substr(ministry.out.size() - 10), "_2012.zip\n");
    // The printed path without its trailing newline names a file that exists.
    EXPECT_TRUE(fs::exists(ministry.out.substr(0, ministry.out.size() - 1)));
    // A branch package always has the one fixed name, so writing again replaces it.
    CliRun branch = cli(f.dir + "write-package --branch" + to);
    EXPECT_EQ(branch.code, 0);
    EXPECT_EQ(branch.out, (out / "izfmw2i.zip").string() + "\n");
    EXPECT_TRUE(fs::exists(out / "izfmw2i.zip"));

    // Missing mode, missing --out, unknown ID and a folder that does not exist: each exits with 2.
    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {"write-package" + to, "--institution ID или --branch"},
        {"write-package --institution 1", "--out"},
        {"write-package --institution 77" + to, "77"},
        {"write-package --institution 1 --out '" + (out / "missing").string() + "'",
         "Папка \"" + (out / "missing").string() + "\" не найдена"},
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
    // A branch installation, so the institution seeded is the branch's own ID 9999.
    TempFolder folder(TempFolder::Db::Branch);
    const std::string dir = "--dir '" + folder.dir().string() + "' ";
    ASSERT_EQ(cli(dir + "setup --branch-name 'Филиал в г. Ирбит'").code, 0);
    ASSERT_EQ(cli(dir + "seed --institution 9999 --section 6 --vo 1").code, 0);
    {
        lun7::db::Connection conn = folder.openDatabase();
        conn.exec("UPDATE T_DATA SET GR3 = 12.5 WHERE ID_ROW = 1;");
    }
    // The branch package is written into the program folder itself, then read back.
    CliRun written = cli(dir + "write-package --branch --out '" + folder.dir().string() + "'");
    ASSERT_EQ(written.code, 0) << written.out;
    const std::string package = (folder.dir() / "izfmw2i.zip").string();

    // read-package takes only the archive path and needs no --dir.
    CliRun read = cli("read-package '" + package + "'");
    EXPECT_EQ(read.code, 0) << read.out;
    // Seeding section 6 made 17 rows, reported under that section's number in the package.
    for (const char* line : {"учреждений: 1\n", "ID\t9999\n", "NAME\tФилиал в г. Ирбит\n",
                             "строк: 17\n", "раздел 2.2\t17\n"})
        EXPECT_NE(read.out.find(line), std::string::npos) << line << "\n" << read.out;

    // The database file exists but is not a zip, so the read fails with exit code 2.
    CliRun notZip = cli("read-package '" + folder.database() + "'", true);
    EXPECT_EQ(notZip.code, 2);
    EXPECT_NE(notZip.out.find("не является zip-архивом"), std::string::npos) << notZip.out;
    // Both a missing path and an extra argument are usage errors.
    EXPECT_EQ(cli("read-package", true).code, 2);
    EXPECT_EQ(cli("read-package '" + package + "' extra", true).code, 2);
}

// Another program holding the database: an exclusive lock of the engine
// (what a commit takes) through a connection of its own, without the
// program's file lock, so that the test can tell when lun7cli has opened.
class OtherProgramWriting {
public:
    // Opens a raw SQLCipher connection, keys it with the program's key before any other statement,
    // and starts an exclusive transaction. It holds the engine's lock until finish.
    explicit OtherProgramWriting(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        const std::string sql = std::string("PRAGMA key = '") + lun7::ProgramFolder::kDatabaseKey +
                                "'; BEGIN EXCLUSIVE;";
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
    }
    // ROLLBACK ends the transaction without changes and releases the lock. Setting db_ to null
    // makes a second call, from the destructor, close nothing more.
    void finish() {
        if (db_)
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    // Releases the lock if a test did not call finish.
    ~OtherProgramWriting() { finish(); }

private:
    // Null until the constructor opens the connection and again after finish.
    sqlite3* db_ = nullptr;
};

// A command started while another program writes waits for it rather than
// failing at its first read; one that still cannot have the database after
// the wait says so in Russian.
TEST(Cli, ACommandWaitsForAnotherProgramsWrite) {
    // Every case starts lun7cli while the lock is held; only released cases free it during
    // lun7cli's wait.
    SetUpFolder f;
    const std::string path = f.folder.database();
    struct Case {
        std::string args;
        bool released; // the other program ends its write while lun7cli waits
        int code;
        std::string text;
    } cases[] = {
        {"info", true, 0, "TYPE_DB\t0\n"},
        {"seed --institution 1 --section 9 --vo 1", true, 0, "добавлено строк: 5\n"},
        {"info", false, 2, std::string("lun7cli: ") + lun7::db::kDatabaseBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Constructed inside the loop, so each case starts with the lock held; it is released at
        // the latest when the iteration ends.
        OtherProgramWriting other(path);
        // startCli returns at once, so lun7cli runs while this thread holds the lock.
        FILE* run = startCli(f.dir + c.args);
        ASSERT_NE(run, nullptr);
        if (c.released) {
            // lun7cli holds the program's file lock once it has opened the
            // file, just before its first read.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Polls every millisecond, for at most 10 seconds, for the program's file lock to
            // appear. That lock is the only sign that lun7cli has opened the database.
            while (!lun7::db::anotherConnectionOpen(path) &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A moment more, well inside its wait, for the read to meet the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Releasing the lock now lets the waiting read go on, so the command succeeds.
            other.finish();
        }
        // Without release, the lock is held while finishCli waits. lun7cli gives up after its own
        // wait and reports kDatabaseBusy.
        const CliRun result = finishCli(run);
        EXPECT_EQ(result.code, c.code) << result.out;
        // Compares only the start of the output, since the successful runs print only what is
        // expected there.
        EXPECT_EQ(result.out.rfind(c.text, 0), 0u) << result.out;
    }
}

// Two lun7cli writing the branch package into one folder at the same time,
// round after round: both succeed, the archive is a complete package and
// nothing of the work is left beside it.
TEST(Cli, TwoWritersIntoOneFolderBothSucceed) {
    SetUpFolder f;
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    {
        lun7::db::Connection conn = f.folder.openDatabase();
        conn.exec("UPDATE T_DATA SET GR3 = 1 WHERE ID = 2 AND ID_ROW = 1;");
    }
    const fs::path out = f.folder.file("Outputdata");
    fs::create_directory(out);
    const std::string write = f.dir + "write-package --branch --out '" + out.string() + "'";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Both processes start before either is read, so their writes overlap.
        FILE* first = startCli(write);
        FILE* second = startCli(write);
        // The first is drained fully before the second; the second's short output waits in its
        // pipe meanwhile.
        const CliRun a = finishCli(first);
        const CliRun b = finishCli(second);
        EXPECT_EQ(a.code, 0) << a.out;
        EXPECT_EQ(b.code, 0) << b.out;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.push_back(e.path().filename().string());
    // Exactly the archive, with no working file of either writer left in the folder.
    EXPECT_EQ(names, std::vector<std::string>{"izfmw2i.zip"});
    const CliRun read = cli("read-package '" + (out / "izfmw2i.zip").string() + "'");
    EXPECT_EQ(read.code, 0) << read.out;
    // The five rows seeded for section 9 of institution 2.
    EXPECT_NE(read.out.find("строк: 5\n"), std::string::npos) << read.out;
}

// A real full disk: a small tmpfs as the target folder, in a mount namespace
// of its own (skipped where none can be made). The old archive there is large
// enough that its copy does not fit: the write stops in the archive phase.
TEST(Cli, AFullDiskIsToldInRussianAndLeavesTheOldArchive) {
    // std::system returns non-zero when unshare is missing or namespaces are not allowed, and the
    // test is skipped.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    SetUpFolder f;
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    {
        lun7::db::Connection conn = f.folder.openDatabase();
        conn.exec("UPDATE T_DATA SET GR3 = 1 WHERE ID = 2 AND ID_ROW = 1;");
    }
    const fs::path old = f.folder.file("old.zip");
    // The 1 MiB archive is written once outside the tmpfs, then copied in by the script.
    ASSERT_NO_FATAL_FAILURE(writeNoiseArchive(old, 7));
    const fs::path out = f.folder.file("Outputdata");
    fs::create_directory(out);
    // The script mounts a 1536k tmpfs over the output folder and puts the old archive there as the
    // branch package. It runs lun7cli with stdout discarded, prints its exit code, prints "same"
    // if the old archive is unchanged, and lists the folder. Exit 97 marks a failed mount.
    const CliRun run = inMountNamespace(
        "mount -t tmpfs -o size=1536k lun7test \"$1\" || exit 97; "
        "cp \"$2\" \"$1/izfmw2i.zip\"; "
        "\"$3\" --dir \"$4\" write-package --branch --out \"$1\" 2>&1 >/dev/null; "
        "echo \"rc=$?\"; cmp -s \"$2\" \"$1/izfmw2i.zip\" && echo same; ls -A \"$1\"",
        {out.string(), old.string(), LUN7_CLI_PATH, f.folder.dir().string()});
    // Only the script's own exit 97 means the mount failed; lun7cli's code is in the output as
    // "rc=".
    if (run.code == 97)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << run.out;
    // The Russian disk-full message, exit code 2, the old archive byte for byte, and nothing else
    // in the folder.
    EXPECT_EQ(run.out, "lun7cli: Недостаточно места на диске для записи в папку \"" + out.string() +
                           "\". Выходной файл не сформирован.\nrc=2\nsame\n" + "izfmw2i.zip\n");
}

// stdout alone of a lun7cli run.
CliRun cliStdout(const std::string& args) {
    // Discards stderr, so out holds only what lun7cli prints on stdout.
    return finishCli(
        popen((std::string(LUN7_CLI_PATH) + " " + args + " 2>/dev/null").c_str(), "r"));
}

// The package command: the preconditions first, as the program's output
// commands run them, then the package as write-package writes it.
TEST(Cli, PackageChecksThePreconditionsBeforeWriting) {
    SetUpFolder f;
    const fs::path out = f.folder.file("Outputdata");
    fs::create_directory(out);
    const std::string to = " --out '" + out.string() + "'";
    // Rows inserted with some columns have 0 in the others, as the program's rows.
    std::string zeros = "UPDATE T_DATA SET GR3 = coalesce(GR3, 0)";
    for (int k = 4; k <= 28; ++k)
        zeros += ", GR" + std::to_string(k) + " = coalesce(GR" + std::to_string(k) + ", 0)";
    // The temporary Connection is closed at the end of the statement, so no connection stays open
    // while lun7cli runs.
    auto sql = [&](const std::string& text) { f.folder.openDatabase().exec(text + zeros + ";"); };
    // A cell of each required section of an institution that no ratio reads
    // (OutputChecksTest), and a broken ratio: 2.3 row 01 column 3 against
    // 2.1.1 row 01 column 5.
    auto clean = [&](int id) {
        // Six rows for the institution: sections 3 to 7 in form of study 1 and section 16 in form
        // 0.
        const std::string i = std::to_string(id);
        sql("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) VALUES "
            "(" +
            i + ", 21, 1, 3, 5, 0, 0, 1), (" + i + ", 21, 1, 4, 5, 0, 0, 1), (" + i +
            ", 21, 1, 5, 6, 0, 0, 1), (" + i + ", 21, 1, 6, 17, 0, 0, 1), (" + i +
            ", 21, 1, 7, 15, 0, 1, 0), (" + i + ", 21, 0, 16, 21, 0, 1, 0);");
    };
    // Institution 2's section-7 row 1 with GR3 = 5, a value that breaks a ratio.
    const std::string broken = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, "
                               "DIC_VAL, GR3) VALUES (2, 21, 1, 7, 1, 0, 5);";
    // Runs the refused command twice. The stderr run must exit with 1 and give the whole message;
    // the stdout run must exit with 1 and print the given protocol. The output folder must stay
    // empty.
    auto refused = [&](const std::string& args, const std::string& message,
                       const std::string& protocol) {
        SCOPED_TRACE(args);
        CliRun err = cli(f.dir + args, true);
        EXPECT_EQ(err.code, 1);
        EXPECT_EQ(err.out, "lun7cli: " + message + "\n");
        CliRun printed = cliStdout(f.dir + args);
        EXPECT_EQ(printed.code, 1);
        EXPECT_EQ(printed.out, protocol);
        EXPECT_TRUE(fs::is_empty(out)) << "nothing written";
    };
    const std::string ministry = "Данные для Оргтекс не формируются.\n";
    const std::string forHead =
        "Данные для головного образовательного учреждения не формируются.\n";

    // The head installation has no data at all, so neither package starts and no protocol is
    // printed.
    refused("package --institution 2" + to,
            ministry + "Отсутствуют данные по головному образовательному учреждению.", "");
    refused("package --branch" + to, forHead + "Отсутствуют данные по филиалу(ам).", "");
    clean(1);
    // Removes sections 4 and 16 so that the message lists exactly those two.
    sql("DELETE FROM T_DATA WHERE ID_SECTION IN (4, 16);");
    refused("package --institution 1" + to,
            ministry + "Не заполнены следующие разделы по головному образовательному "
                       "учреждению:\nРаздел 2.1.2, Раздел 3.1.1",
            "");

    // A branch's fault: the protocol of all as control prints it.
    sql("DELETE FROM T_DATA;");
    // Starts over: the head's required sections are filled and only the branch holds the broken
    // row.
    clean(1);
    sql(broken);
    // The protocol of all institutions, as control prints it; refused expects package to print the
    // same.
    const CliRun control = cliStdout(f.dir + "control --all");
    ASSERT_EQ(control.code, 1);
    ASSERT_NE(control.out.find("\n2\t21\t1\t0\t0\t0\tРаздел 2.3 Графа 3 строка 01"),
              std::string::npos)
        << control.out;
    // Institution 3 is refused for institution 2's fault, since the check runs over all
    // institutions.
    refused("package --institution 3" + to, ministry + "Наличие ошибок в протоколе контроля.",
            control.out);
    refused("package --branch" + to, forHead + "Наличие ошибок в протоколе контроля.", control.out);

    // Mended: the packages are written and their paths printed.
    sql("DELETE FROM T_DATA WHERE ID = 2;");
    // Replaces the broken data with rows that break no ratio.
    clean(2);
    // A stale protocol row; the count of 0 afterwards shows that package rebuilt T_ERROR through
    // the control of all.
    sql("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
        "VALUES (2, 21, 1, 6, 0, 0, 'old', 'old');");
    CliRun written = cli(f.dir + "package --institution 3" + to);
    EXPECT_EQ(written.code, 0) << written.out;
    // The same name prefix and suffix that write-package gives.
    ASSERT_EQ(written.out.rfind((out / "02069208_0609519_").string(), 0), 0u) << written.out;
    EXPECT_EQ(written.out.substr(written.out.size() - 10), "_2012.zip\n");
    EXPECT_TRUE(fs::exists(written.out.substr(0, written.out.size() - 1)));
    {
        lun7::db::Connection conn = f.folder.openDatabase();
        EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_ERROR;"), 0)
            << "the control of all ran";
    }
    // The branch package's fixed name, printed after the checks pass.
    CliRun branch = cli(f.dir + "package --branch" + to);
    EXPECT_EQ(branch.code, 0) << branch.out;
    EXPECT_EQ(branch.out, (out / "izfmw2i.zip").string() + "\n");

    // The same usage errors as write-package, with exit code 2.
    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {"package" + to, "--institution ID или --branch"},
        {"package --institution 1", "--out"},
        {"package --institution 77" + to, "77"},
        {"package --institution 1 --out '" + (out / "missing").string() + "'",
         "Папка \"" + (out / "missing").string() + "\" не найдена"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(f.dir + c.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
    // The help text lists the package command with its arguments.
    EXPECT_NE(cli("--help").out.find("package --institution ID --out"), std::string::npos);
}

// The database's backup written and restored by lun7cli: the data as at
// backup time again, the archive's path and the success text printed.
TEST(Cli, BackupAndRestoreBringBackTheData) {
    // Institution 2's dump just after seeding is the state the restore must bring back.
    SetUpFolder f;
    ASSERT_EQ(cli(f.dir + "seed --institution 2 --section 9 --vo 1").code, 0);
    const std::string atBackup = cli(f.dir + "dump --institution 2").out;
    const fs::path out = f.folder.file("Копии");
    fs::create_directory(out);

    CliRun backup = cli(f.dir + "backup --out '" + out.string() + "'");
    EXPECT_EQ(backup.code, 0) << backup.out;
    // The backup always has the fixed name dblun7.zip inside the given folder.
    EXPECT_EQ(backup.out, (out / "dblun7.zip").string() + "\n");
    {
        lun7::db::Connection conn = f.folder.openDatabase();
        // A change after the backup; the next line confirms it shows in the dump.
        conn.exec("UPDATE T_DATA SET GR3 = 5 WHERE ID = 2;");
    }
    ASSERT_NE(cli(f.dir + "dump --institution 2").out, atBackup);

    // restore takes the archive path as its one argument.
    CliRun restore = cli(f.dir + "restore '" + (out / "dblun7.zip").string() + "'");
    EXPECT_EQ(restore.code, 0) << restore.out;
    EXPECT_EQ(restore.out.rfind("Резервная копия БД восстановлена\n", 0), 0u) << restore.out;
    // The dump equals the one taken at backup time, so the change was undone.
    EXPECT_EQ(cli(f.dir + "dump --institution 2").out, atBackup);
}

// Refusals and errors: exit code 2, the text on stderr, the database as it
// was and no archive written.
TEST(Cli, BackupAndRestoreRefuseWithoutChangingAnything) {
    SetUpFolder f;
    const fs::path out = f.folder.file("Копии");
    fs::create_directory(out);
    ASSERT_EQ(cli(f.dir + "backup --out '" + out.string() + "'").code, 0);
    const fs::path kept = f.folder.file("kept.zip");
    // Moves the valid backup aside: out is empty for the final check, and kept can be restored.
    fs::rename(out / "dblun7.zip", kept);
    const fs::path notZip = f.folder.file("not.zip");
    // A file with a .zip name but no zip content.
    std::ofstream(notZip) << "not a zip";
    const std::string database = f.folder.database();
    // Reads a whole file as bytes, to compare the database before and after.
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(database);

    // Holding a connection open makes both commands refuse with the active-connections message;
    // reset closes it.
    std::optional<lun7::db::Connection> open(f.folder.openDatabase());
    struct Case {
        std::string args;
        std::string text; // all of stderr
    } whileOpen[] = {
        {"backup --out '" + out.string() + "'",
         "lun7cli: Невозможно создать резервную копию БД.\n\rНаличие активных подключений к "
         "БД.\n"},
        {"restore '" + kept.string() + "'",
         "lun7cli: Невозможно восстановить резервную копию БД.\n\rНаличие активных подключений "
         "к БД.\n"},
    };
    for (const auto& c : whileOpen) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(f.dir + c.args, true);
        EXPECT_EQ(run.code, 2);
        // The whole of stderr is compared, including the "\n\r" inside the message.
        EXPECT_EQ(run.out, c.text);
    }
    // Closed so that the next refusals come from the arguments themselves, not from the open
    // connection.
    open.reset();

    Case faults[] = {
        {"restore '" + notZip.string() + "'", "не является zip-архивом"},
        {"restore '" + f.folder.file("missing.zip").string() + "'", "Файл dblun7.zip не выбран."},
        {"restore", "не задан файл резервной копии"},
        {"backup", "не задан параметр --out"},
        {"backup --out '" + (out / "missing").string() + "'", "не найдена"},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.args);
        CliRun run = cli(f.dir + c.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
    // No refusal changed a byte of the database file.
    EXPECT_TRUE(bytes(database) == before);
    // No refused backup left an archive in the folder.
    EXPECT_TRUE(fs::is_empty(out));
}

// A real full disk under the backup (a small tmpfs in a mount namespace of
// its own, skipped where none can be made): the old archive, large enough
// that its copy does not fit, stays as it was and nothing else is left.
TEST(Cli, ABackupOntoAFullDiskLeavesTheOldArchive) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    SetUpFolder f;
    const fs::path old = f.folder.file("old.zip");
    ASSERT_NO_FATAL_FAILURE(writeNoiseArchive(old, 11));
    const fs::path out = f.folder.file("Копии");
    fs::create_directory(out);
    // As in the package test: a 1536k tmpfs holding the old archive under the backup's name.
    // lun7cli's stdout is discarded, and the listing must show only that archive, unchanged.
    const CliRun run = inMountNamespace(
        "mount -t tmpfs -o size=1536k lun7test \"$1\" || exit 97; "
        "cp \"$2\" \"$1/dblun7.zip\"; "
        "\"$3\" --dir \"$4\" backup --out \"$1\" 2>&1 >/dev/null; "
        "echo \"rc=$?\"; cmp -s \"$2\" \"$1/dblun7.zip\" && echo same; ls -A \"$1\"",
        {out.string(), old.string(), LUN7_CLI_PATH, f.folder.dir().string()});
    // 97 is the script's own code for a failed mount, not lun7cli's.
    if (run.code == 97)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << run.out;
    EXPECT_EQ(run.out, "lun7cli: Невозможно создать резервную копию БД: ошибка записи в папку \"" +
                           out.string() + "\": недостаточно места на диске.\nrc=2\nsame\n" +
                           "dblun7.zip\n");
}

// config keeps the statistics server's address; upload sends the package as
// the program's command does, to a local server, and tells the answer by its
// exit code.
TEST(Cli, ConfigKeepsTheServerAndUploadSendsThePackage) {
    SetUpFolder f;
    // An unset host prints an empty line.
    EXPECT_EQ(cli(f.dir + "config get upload-host").out, "\n");
    CliRun noHost = cli(f.dir + "upload --institution 1", true);
    EXPECT_EQ(noHost.code, 2);
    // Without a host, upload exits with 2 and prints kNoUploadHost before any other check.
    std::string expected = lun7::exchange::kNoUploadHost;
    EXPECT_EQ(noHost.out, "lun7cli: " + expected + "\n");

    struct Refusal {
        std::string args;
        std::string text;
    } refusals[] = {
        {"config set upload-host 'http://x/up.php'", "без \"http://\""},
        {"config set password x", "нет параметра password"},
        {"config get", "config get ПАРАМЕТР"},
        {"config put upload-host x", "config get ПАРАМЕТР"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args);
        CliRun run = cli(f.dir + r.args, true);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.out.find(r.text), std::string::npos) << run.out;
    }

    std::string answer;
    // answer is captured by reference, so each case below sets the reply before running upload.
    lun7::test::HttpTestServer server(
        [&](const lun7::test::HttpRequest&) { return lun7::test::HttpReply::text(answer); });
    // The host is stored without a scheme, in hostPort's form, and config get prints it back.
    ASSERT_EQ(cli(f.dir + "config set upload-host " + server.hostPort()).code, 0);
    EXPECT_EQ(cli(f.dir + "config get upload-host").out, server.hostPort() + "\n");

    // The preconditions first: no data, no upload.
    CliRun refused = cli(f.dir + "upload --institution 1", true);
    // Refused with exit code 1, as package refuses, before any request reaches the server.
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.out.find("Отсутствуют данные"), std::string::npos) << refused.out;
    EXPECT_TRUE(server.requests().empty());

    // Fills the head's required sections, so that institution 2's upload, which packages its head,
    // passes the checks.
    f.folder.openDatabase().exec(
        "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) VALUES "
        "(1, 21, 1, 3, 5, 0, 0, 1), (1, 21, 1, 4, 5, 0, 0, 1), (1, 21, 1, 5, 6, 0, 0, 1), "
        "(1, 21, 1, 6, 17, 0, 0, 1), (1, 21, 1, 7, 15, 0, 1, 0), (1, 21, 0, 16, 21, 0, 1, 0);");
    // The other columns 0, as the program's rows have them.
    for (int k = 3; k <= 28; ++k)
        f.folder.openDatabase().exec("UPDATE T_DATA SET GR" + std::to_string(k) + " = coalesce(GR" +
                                     std::to_string(k) + ", 0);");
    // The server's reply body, upload's expected exit code, and text from its output.
    struct Answer {
        std::string body;
        int code;
        std::string text;
    } answers[] = {
        {"0", 0, "Копия выходного файла сформирована и отправлена на сервер."},
        {"2", 1, "Ошибка при отправке копии выходного файла на сервер.\nНеверный формат"},
        {"busy", 2, "не оканчивается цифрой"},
    };
    // A body of "0" succeeds with 0, "2" is told as a server error with 1, and a body not ending
    // in a digit is exit 2.
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.body);
        answer = a.body;
        CliRun run = cli(f.dir + "upload --institution 2");
        EXPECT_EQ(run.code, a.code) << run.out;
        EXPECT_NE(run.out.find(a.text), std::string::npos) << run.out;
    }
    // Each of the three uploads reached the server, whatever its answer.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Two parts per request; the second carries the head's ID for institution 2.
    ASSERT_EQ(requests[0].parts.size(), 2u);
    EXPECT_EQ(requests[0].parts[1].data, "1") << "the head of institution 2";
    const fs::path sendData = f.folder.file("SendData");
    ASSERT_TRUE(fs::is_directory(sendData));
    // Three uploads leave one file in SendData, so each upload replaces the day's package.
    EXPECT_EQ(std::distance(fs::directory_iterator(sendData), fs::directory_iterator()), 1)
        << "the day's package replaced in place";
}

// The help text gives the backup and restore usages.
TEST(Cli, HelpNamesTheBackupCommands) {
    CliRun help = cli("--help");
    EXPECT_EQ(help.code, 0);
    for (const char* usage : {"backup --out ПАПКА", "restore ФАЙЛ"})
        EXPECT_NE(help.out.find(usage), std::string::npos) << usage;
}

// Every command name appears somewhere in the help text; only its presence is checked.
TEST(Cli, HelpNamesEveryCommand) {
    CliRun help = cli("--help");
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"info", "setup", "seed", "dump", "totals", "control", "hash",
                                "write-package", "read-package", "config", "upload"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

} // namespace
