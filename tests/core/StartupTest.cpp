// What start-up leads to for each state of the program folder, with the
// messages word for word.
#include "core/db/Statement.h"
#include "institution/Branches.h"
#include "institution/Installation.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using namespace lun7;
using lun7::test::TempFolder;
namespace fs = std::filesystem;

namespace {

TEST(Startup, AHeadInstallationImportsItsInstitutionsOnce) {
    TempFolder folder;
    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    Installation installation{ProgramFolder(folder.dir())};
    auto outcome = installation.start();
    EXPECT_EQ(outcome.next, Installation::Next::MainWindow);
    EXPECT_FALSE(outcome.message);
    EXPECT_EQ(lun7::test::institutionCount(installation.connection()), 3);

    // Set up: the file is not read again, even when it has gone.
    fs::remove(folder.file("InfoScriptGenerate.xml"));
    Installation again{ProgramFolder(folder.dir())};
    EXPECT_EQ(again.start().next, Installation::Next::MainWindow);
    EXPECT_EQ(lun7::test::institutionCount(again.connection()), 3);
}

TEST(Startup, AnyTypeButOneIsAHeadInstallation) {
    for (int type : {0, 2, -1}) {
        SCOPED_TRACE(type);
        TempFolder folder;
        {
            db::Connection conn = folder.openDatabase();
            conn.prepare("UPDATE T_TYPE_DB SET TYPE_DB = :T;").bind(":T", type).exec();
        }
        Installation installation{ProgramFolder(folder.dir())};
        auto outcome = installation.start();
        EXPECT_EQ(outcome.next,
                  Installation::Next::Quit); // no institution file: the head path was taken
        ASSERT_TRUE(outcome.message);
        EXPECT_EQ(outcome.message->text, "Не найден файл со списком образовательных учреждений\r\n"
                                         "Обратитесь к разработчикам программного обеспечения.");
        EXPECT_EQ(outcome.message->caption, "Ошибка");
        EXPECT_FALSE(installation.connection().isOpen());
    }
}

TEST(Startup, ABranchInstallationAsksForTheBranchNameUntilOneIsSaved) {
    TempFolder folder(TempFolder::Db::Branch);
    Installation installation{ProgramFolder(folder.dir())};
    EXPECT_EQ(installation.start().next, Installation::Next::BranchNameDialog);
    // Cancelled: asked again at the next start.
    Installation next{ProgramFolder(folder.dir())};
    EXPECT_EQ(next.start().next, Installation::Next::BranchNameDialog);

    createOwnBranchRecord(next.connection(), "  Филиал в г. Тагил ");
    auto rows =
        next.connection().prepare("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION;").fetchAll();
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(db::toText(rows.rows[0][0]), "9999");
    EXPECT_EQ(db::toText(rows.rows[0][1]), "0");
    EXPECT_EQ(db::toText(rows.rows[0][2]), "  Филиал в г. Тагил "); // as typed
    Installation after{ProgramFolder(folder.dir())};
    EXPECT_EQ(after.start().next, Installation::Next::MainWindow);
}

TEST(Startup, BranchNamesOfBlanksOnlyAreRefused) {
    for (const char* name : {"", "   ", " \t\r\n "}) {
        auto refusal = checkBranchName(name);
        ASSERT_TRUE(refusal) << '"' << name << '"';
        EXPECT_EQ(refusal->text,
                  "Не введено наименование филиала.\r\nВведите полное наименование филиала.");
        EXPECT_EQ(refusal->caption, "Ошибка");
    }
    EXPECT_FALSE(checkBranchName(" Ф "));
    EXPECT_TRUE(checkBranchName(std::string(256, 'x')));
}

TEST(Startup, ADatabaseThatCannotBeOpenedEndsTheProgramWithTheEnginesText) {
    TempFolder folder(TempFolder::Db::None);
    folder.write("other.txt", "");
    Installation missing{ProgramFolder(folder.dir())};
    auto outcome = missing.start();
    EXPECT_EQ(outcome.next, Installation::Next::Quit);
    ASSERT_TRUE(outcome.message);
    EXPECT_EQ(
        outcome.message->text.rfind("Ошибка подключения к БД - unable to open database file", 0),
        0u)
        << outcome.message->text;
    EXPECT_FALSE(fs::exists(folder.database()));

    folder.write("DBLUN7.db", std::string(4096, 'z'));
    Installation foreign{ProgramFolder(folder.dir())};
    outcome = foreign.start();
    EXPECT_EQ(outcome.next, Installation::Next::Quit);
    EXPECT_EQ(outcome.message->text,
              "Ошибка подключения к БД - file is encrypted or is not a database");
}

struct SetupRun {
    FILE* pipe = nullptr;
    std::string out;
    int code = -1;
};

// Two first starts of a head installation at once (lun7cli setup twice).
// Lined up behind a write this test holds, both find the database empty
// before either imports; the one that imports second finds the set-up done
// inside its transaction and opens the database as set up, instead of
// failing on the first one's records.
TEST(Startup, TwoFirstStartsAtOnceSetUpTheDatabaseOnce) {
    TempFolder folder;
    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    db::Connection holder = folder.openDatabase();
    holder.exec("BEGIN IMMEDIATE;");
    const std::string command =
        std::string(LUN7_CLI_PATH) + " --dir '" + folder.dir().string() + "' setup 2>&1";
    std::array<SetupRun, 2> runs;
    for (SetupRun& run : runs)
        run.pipe = popen(command.c_str(), "r");
    // Time for both to look at the empty database and wait for the write
    // (the wait lasts up to five seconds); one that comes later only finds
    // the set-up done sooner.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    holder.exec("ROLLBACK;");
    for (SetupRun& run : runs) {
        ASSERT_NE(run.pipe, nullptr);
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), run.pipe)) > 0)
            run.out.append(buf.data(), n);
        const int status = pclose(run.pipe);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    for (const SetupRun& run : runs) {
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(run.out, "База данных настроена\n");
    }
    EXPECT_EQ(lun7::test::institutionCount(holder), 3);
}

TEST(Startup, AFaultyInstitutionFileIsOfferedAgainAfterItIsMended) {
    TempFolder folder;
    folder.copyIn(lun7::test::fixture("import/error_unknown_element.xml"),
                  "InfoScriptGenerate.xml");
    Installation installation{ProgramFolder(folder.dir())};
    auto outcome = installation.start();
    EXPECT_EQ(outcome.next, Installation::Next::Quit);
    ASSERT_TRUE(outcome.message);
    EXPECT_EQ(
        outcome.message->text.rfind("Ошибка подключения к БД - InfoScriptGenerate.xml, строка 5: "
                                    "элемент <ADDRESS>",
                                    0),
        0u)
        << outcome.message->text;

    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    Installation mended{ProgramFolder(folder.dir())};
    EXPECT_EQ(mended.start().next, Installation::Next::MainWindow);
    EXPECT_EQ(lun7::test::institutionCount(mended.connection()), 3);
}

} // namespace
