// Opening the database file: refusals with the engine's text, the key, the
// lock that tells other connections, and what survives a crash.
#include "core/db/Connection.h"

#include "core/db/DbError.h"
#include "core/db/LockFile.h"
#include "core/db/Statement.h"
#include "support/TempFolder.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sqlcipher/sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lun7;
using lun7::test::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string openError(const std::string& path) {
    try {
        db::Connection conn = test::openDatabase(path);
    } catch (const db::DbError& e) {
        return e.what();
    }
    return {};
}

// A database file made with another key than the program's, by the engine
// alone (the key quoted as SQL writes a text).
void makeDatabaseWithKey(const std::string& path, const std::string& key) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string quoted;
    for (char c : key)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    std::string sql =
        "PRAGMA key = '" + quoted + "'; CREATE TABLE T (A); INSERT INTO T VALUES (1);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(Connection, RefusesWhatIsNotTheProgramsDatabase) {
    TempFolder folder(TempFolder::Db::None);
    const std::string missing = folder.database();
    folder.write("text.db", "this is not a database at all, just some text that is long enough");
    makeDatabaseWithKey(folder.file("otherkey.db").string(), "secret");

    struct Case {
        std::string file;
        std::string engineText;
    } cases[] = {
        {missing, "unable to open database file"},
        {folder.file("text.db").string(), "file is encrypted or is not a database"},
        {folder.file("otherkey.db").string(), "file is encrypted or is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_NE(openError(c.file).find(c.engineText), std::string::npos) << openError(c.file);
    }
    // No new empty database is made in place of the missing one.
    EXPECT_FALSE(fs::exists(missing));
}

// The key is the caller's: a file made with another key opens with that one,
// whatever its text (a quote in it too), and with no other.
TEST(Connection, OpensAFileWithTheKeyItIsGiven) {
    TempFolder folder(TempFolder::Db::None);
    const std::string keys[] = {"secret", "it's", "ключ; DROP TABLE T; --"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const std::string& key = keys[i];
        SCOPED_TRACE(key);
        const std::string path = folder.file("key" + std::to_string(i) + ".db").string();
        makeDatabaseWithKey(path, key);
        {
            db::Connection conn(path, key);
            auto st = conn.prepare("SELECT A FROM T;");
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.getInt(0), 1);
        }
        EXPECT_NE(openError(path).find("file is encrypted or is not a database"),
                  std::string::npos);
        try {
            db::Connection conn(path, keys[(i + 1) % std::size(keys)]);
            ADD_FAILURE() << "opened with another key";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find("file is encrypted or is not a database"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(Connection, KeepsEveryCommitDurable) {
    TempFolder folder;
    db::Connection conn = folder.openDatabase();
    auto st = conn.prepare("PRAGMA journal_mode;");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.getText(0), "delete");
    auto sync = conn.prepare("PRAGMA synchronous;");
    ASSERT_TRUE(sync.step());
    EXPECT_EQ(sync.getInt(0), 2); // FULL
}

// A child process that opens the database, does its work, tells the parent
// and then waits to be killed: a program that crashes with the file open.
class CrashingChild {
public:
    template <class Work> CrashingChild(const std::string& path, Work work) {
        if (pipe(ready_) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            db::Connection conn = test::openDatabase(path);
            work(conn);
            char c = 'x';
            (void)!write(ready_[1], &c, 1);
            pause();
            _exit(0);
        }
        char c;
        if (read(ready_[0], &c, 1) != 1)
            throw std::runtime_error("child did not start");
    }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~CrashingChild() {
        kill();
        close(ready_[0]);
        close(ready_[1]);
    }

private:
    int ready_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST(Connection, ACommittedWriteSurvivesAKilledProcess) {
    TempFolder folder;
    CrashingChild child(folder.database(), [](db::Connection& conn) {
        conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) "
                  "VALUES (1, 21, 1, 6, 1, 0, 42);");
        conn.exec(
            "BEGIN; INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) "
            "VALUES (1, 21, 1, 6, 2, 0, 7);"); // never committed
    });
    child.kill();

    db::Connection conn = folder.openDatabase();
    auto rows = conn.prepare("SELECT ID_ROW, GR3 FROM T_DATA ORDER BY ID_ROW;").fetchAll();
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(db::toText(rows.rows[0][1]), "42");
}

TEST(Connection, OtherConnectionsAreDetectedByTheFileLock) {
    TempFolder folder;
    const std::string path = folder.database();
    EXPECT_FALSE(db::anotherConnectionOpen(path));
    {
        db::Connection first = test::openDatabase(path);
        db::Connection second = test::openDatabase(path); // the merge window's own connection
        EXPECT_TRUE(db::anotherConnectionOpen(path));
        first.close();
        EXPECT_TRUE(db::anotherConnectionOpen(path));
    }
    EXPECT_FALSE(db::anotherConnectionOpen(path));
    EXPECT_FALSE(db::anotherConnectionOpen(folder.file("missing.db").string()));

    // While the exclusive lock is held (a backup copying the file), nobody opens the database.
    auto exclusive = db::LockFile::tryAcquire(path, db::LockFile::Mode::Exclusive);
    ASSERT_TRUE(exclusive);
    try {
        db::Connection blocked = test::openDatabase(path);
        ADD_FAILURE() << "opened during a backup";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.busy());
        EXPECT_NE(std::string(e.what()).find("резервное копирование"), std::string::npos)
            << e.what();
    }
}

// Deleting a file beside the database (a clerk tidying the folder, a cleaning
// tool) must not make an open database look free to backup and restore.
TEST(Connection, DeletingAFileBesideTheDatabaseDoesNotFreeIt) {
    TempFolder folder;
    const std::string path = folder.database();
    const fs::path side = db::lockPathFor(path);
    struct Case {
        const char* holder;
        bool otherProcess;
    } cases[] = {{"a connection of this process", false}, {"another process", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        std::optional<db::Connection> own;
        std::optional<CrashingChild> child;
        if (c.otherProcess)
            child.emplace(path, [](db::Connection&) {});
        else
            own.emplace(test::openDatabase(path));
        folder.write(side.filename().string(), ""); // as an earlier version left it
        fs::remove(side);
        EXPECT_TRUE(db::anotherConnectionOpen(path));
        EXPECT_FALSE(db::LockFile::tryAcquire(path, db::LockFile::Mode::Exclusive));
        EXPECT_FALSE(fs::exists(side)) << "nothing made anew beside the database";
    }
    EXPECT_FALSE(db::anotherConnectionOpen(path));
}

// Whether another process sees the engine's write lock on the database file
// (its reserved byte): a child made by fork asks the kernel, which answers
// about the parent's record locks only to another process.
bool writeLockSeenFromOutside(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000001; // the engine's reserved byte (just after the pending byte)
        probe.l_len = 1;
        const bool locked = fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        _exit(locked ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Closing a descriptor of a file drops every record lock the process holds on
// it: the lock's own descriptors must never do that to the engine's locks.
TEST(Connection, TakingAndGivingBackTheLockKeepsTheEnginesWriteLock) {
    TempFolder folder;
    const std::string path = folder.database();
    db::Connection writer = test::openDatabase(path);
    writer.exec("BEGIN IMMEDIATE;");
    ASSERT_TRUE(writeLockSeenFromOutside(path));

    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(db::anotherConnectionOpen(path));
        db::Connection reader = test::openDatabase(path);
        reader.close();
    }
    EXPECT_TRUE(writeLockSeenFromOutside(path));
    writer.exec("ROLLBACK;");
    EXPECT_FALSE(writeLockSeenFromOutside(path));
}

TEST(Connection, ALockOfACrashedProcessNeverBlocks) {
    TempFolder folder;
    const std::string path = folder.database();
    CrashingChild child(path, [](db::Connection&) {});
    EXPECT_TRUE(db::anotherConnectionOpen(path));
    child.kill();
    EXPECT_FALSE(db::anotherConnectionOpen(path));
}

} // namespace
