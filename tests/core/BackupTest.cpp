// The database backup and its restore, read back as a user's tools read
// them: the archive opened with libzip (and unzip) without a password, the
// database through the program's connection, files compared byte for byte.
#include "backup/Backup.h"

#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sqlcipher/sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

namespace fs = std::filesystem;
namespace bk = lun7::backup;
using lun7::ProgramFolder;
using lun7::test::TempFolder;

namespace {

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every table of a database with its rows (each row one text, typed, rows
// sorted), and the schema itself.
using Contents = std::map<std::string, std::vector<std::string>>;

Contents contentsOf(const fs::path& database) {
    lun7::db::Connection conn = lun7::test::openDatabase(database.string());
    Contents contents;
    std::vector<std::string> tables;
    {
        lun7::db::Statement st(conn, "SELECT type, name, sql FROM sqlite_master ORDER BY name;");
        while (st.step()) {
            contents["sqlite_master"].push_back(st.getText(0) + "|" + st.getText(1) + "|" +
                                                st.getText(2));
            if (st.getText(0) == "table" && st.getText(1).rfind("sqlite_", 0) != 0)
                tables.push_back(st.getText(1));
        }
    }
    for (const auto& table : tables) {
        lun7::db::Statement st(conn, "SELECT * FROM \"" + table + "\";");
        const lun7::db::RowSet rows = st.fetchAll();
        auto& out = contents[table];
        for (const auto& row : rows.rows) {
            std::string text;
            for (const auto& v : row)
                text += std::to_string(v.index()) + ":" + lun7::db::toText(v) + "|";
            out.push_back(text);
        }
        std::sort(out.begin(), out.end());
    }
    return contents;
}

// Institutions, data, and the protocol of a control run.
void fillSample(lun7::db::Connection& conn) {
    conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, OKPO) VALUES "
              "(1, 1, 'Головной университет', '02069208'), (2, 1, 'Филиал в г. Ирбит', '1234');"
              "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) "
              "VALUES (1, 21, 1, 9, 1, 0, 12.5, 3), (1, 21, 1, 9, 2, 0, 0, NULL), "
              "(2, 21, 3, 3, 1, 100001, 7, 1);"
              "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
              "VALUES (1, 21, 1, 0, 0, 0, 'Раздел 2.3 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 "
              "строка 01', '0 = 5');");
}

// Every table the restore cares for changed: an institution gone (and its
// data with it), values, the protocol, the form description.
void changeEverything(lun7::db::Connection& conn) {
    conn.exec("DELETE FROM T_INSTITUTION WHERE ID = 2;"
              "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (3, 1, 'Новый');"
              "UPDATE T_DATA SET GR3 = 99;"
              "DELETE FROM T_ERROR;"
              "UPDATE T_FORM_COL SET NAME = 'изменено' WHERE ID = (SELECT min(ID) FROM T_FORM_COL);"
              "DELETE FROM T_FORM_ROW WHERE ID_SECTION = 9;");
}

struct Entry {
    std::string name;
    std::string content;
    const char* password = nullptr; // traditional PKWARE encryption
};

void makeZip(const fs::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& e : entries) {
        zip_source_t* src = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        const zip_int64_t i = zip_file_add(zip, e.name.c_str(), src, 0);
        ASSERT_GE(i, 0);
        if (e.password) {
            ASSERT_EQ(zip_file_set_encryption(zip, zip_uint64_t(i), ZIP_EM_TRAD_PKWARE, e.password),
                      0);
        }
    }
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

struct StoredEntry {
    std::string content;
    int compression;
    int encryption;
};

// Every entry of an archive read without a password.
std::map<std::string, StoredEntry> readZip(const fs::path& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error("not a zip: " + path.string());
    std::map<std::string, StoredEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        StoredEntry entry{{}, st.comp_method, st.encryption_method};
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (!file)
            throw std::runtime_error(std::string("cannot open entry: ") + zip_strerror(zip));
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_fread(file, buf, sizeof buf)) > 0)
            entry.content.append(buf, std::size_t(n));
        zip_fclose(file);
        entries[st.name] = entry;
    }
    zip_close(zip);
    return entries;
}

// A program killed in the middle of a write: a child process opens the
// database (without the program's file lock), changes enough pages that the
// engine writes some of them into the file before the commit, and dies
// without committing. The file is left half-changed with a journal that
// restores it.
void dieInTheMiddleOfAWrite(
    const fs::path& database, const std::string& key = ProgramFolder::kDatabaseKey,
    const std::string& change = "UPDATE T_FORM_COL SET NAME = 'наполовину записано'; "
                                "DELETE FROM T_CLASSIFIER; UPDATE T_DATA SET GR3 = 777;") {
    const std::string before = fileBytes(database);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ::_exit(1);
        const std::string sql =
            "PRAGMA key = '" + key + "'; PRAGMA cache_size = 1; BEGIN; " + change;
        ::_exit(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(fs::exists(database.string() + "-journal"));
    ASSERT_NE(fileBytes(database), before) << "the engine wrote nothing before the commit";
}

// A program folder with institutions, data and a protocol, and a folder for
// the archive.
struct BackupFolder : testing::Test {
    TempFolder folder;
    ProgramFolder program{folder.dir()};
    fs::path out = folder.file("Backup");

    void SetUp() override {
        fs::create_directory(out);
        lun7::db::Connection conn = folder.openDatabase();
        fillSample(conn);
    }
    fs::path database() const { return program.database(); }
};

TEST_F(BackupFolder, RestoreBringsBackEveryTableAsAtBackupTime) {
    const Contents atBackup = contentsOf(database());
    ASSERT_EQ(atBackup.at("T_INSTITUTION").size(), 2u);
    ASSERT_EQ(atBackup.at("T_ERROR").size(), 1u);

    const bk::BackupResult backup = bk::makeBackup(program, out);
    EXPECT_EQ(backup.archive, out / "dblun7.zip");
    {
        lun7::db::Connection conn = folder.openDatabase();
        changeEverything(conn);
    }
    ASSERT_NE(contentsOf(database()), atBackup);

    const bk::RestoreResult restored = bk::restoreBackup(program, backup.archive);
    EXPECT_EQ(restored.message, "Резервная копия БД восстановлена");
    EXPECT_EQ(contentsOf(database()), atBackup);
    // Only the safety copy is new beside the database.
    EXPECT_EQ(
        folderListing(folder.dir()),
        (std::vector<std::string>{"Backup", "DBLUN7.db", restored.safetyCopy.filename().string()}));
}

// The archive: a zip without password, the database as the one Deflate entry
// "DBLUN7.db"; the archive's other entries stay, an entry of the same name in
// another case is replaced.
TEST_F(BackupFolder, TheArchiveKeepsItsOtherEntriesAndHasNoPassword) {
    const fs::path archive = out / "dblun7.zip";
    makeZip(archive, {{"notes.txt", "заметка"}, {"dblun7.DB", "an older copy"}});
    bk::makeBackup(program, out);

    const auto entries = readZip(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("notes.txt").content, "заметка");
    ASSERT_TRUE(entries.count("DBLUN7.db"));
    const StoredEntry& copy = entries.at("DBLUN7.db");
    EXPECT_TRUE(copy.content == fileBytes(database()));
    EXPECT_EQ(copy.compression, ZIP_CM_DEFLATE);
    EXPECT_EQ(copy.encryption, ZIP_EM_NONE);
    EXPECT_EQ(folderListing(out), std::vector<std::string>{"dblun7.zip"});
    EXPECT_EQ(folderListing(folder.dir()), (std::vector<std::string>{"Backup", "DBLUN7.db"}));

    if (std::system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip is not installed";
    // unzip lists it and extracts it without being given a password (its
    // question would meet the end of its input).
    FILE* list = popen(("unzip -l '" + archive.string() + "' </dev/null 2>&1").c_str(), "r");
    ASSERT_NE(list, nullptr);
    std::string listing;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, list)) > 0;)
        listing.append(buf, n);
    EXPECT_EQ(pclose(list), 0) << listing;
    EXPECT_NE(listing.find(" DBLUN7.db\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" notes.txt\n"), std::string::npos) << listing;
    const std::string extract = "unzip -p '" + archive.string() +
                                "' DBLUN7.db </dev/null 2>/dev/null | cmp -s - '" +
                                database().string() + "'";
    EXPECT_EQ(std::system(extract.c_str()), 0);
}

// A journal a killed program left: the backup is of the last committed state
// (the journal played back first), never of the half-written file.
TEST_F(BackupFolder, TheBackupIsOfTheLastCommittedState) {
    const Contents committed = contentsOf(database());
    dieInTheMiddleOfAWrite(database());
    bk::makeBackup(program, out);

    TempFolder restored(TempFolder::Db::None);
    writeBytes(restored.database(), readZip(out / "dblun7.zip").at("DBLUN7.db").content);
    EXPECT_EQ(contentsOf(restored.database()), committed);
    EXPECT_FALSE(fs::exists(database().string() + "-journal"));
}

// Whatever stops a backup, an archive in place stays as it was and nothing of
// the work is left in either folder.
TEST_F(BackupFolder, AFailedBackupLeavesTheArchiveInPlace) {
    const fs::path archive = out / "dblun7.zip";
    bk::makeBackup(program, out);
    const std::string good = fileBytes(archive);
    const fs::path aFile = folder.file("a-file");
    writeBytes(aFile, "not a folder");

    struct Case {
        std::string name;
        std::function<void()> prepare;
        fs::path outDir;
        std::string text;
    } cases[] = {
        {"the folder is a file", [] {}, aFile, "папка \"" + aFile.string() + "\" не найдена"},
        {"no such folder", [] {}, folder.file("missing"),
         "папка \"" + folder.file("missing").string() + "\" не найдена"},
        {"the archive is not a zip", [&] { writeBytes(archive, "not a zip"); }, out,
         archive.string()},
        {"the archive is a folder",
         [&] {
             fs::remove(archive);
             fs::create_directory(archive);
         },
         out, "не удалось прочитать файл \"" + archive.string() + "\""},
        {"no database",
         [&] {
             fs::remove(archive);
             writeBytes(archive, good);
             fs::rename(database(), folder.file("moved.db"));
         },
         out, "Невозможно создать резервную копию БД: unable to open database file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string before = fs::is_regular_file(archive) ? fileBytes(archive) : "";
        const auto outBefore = folderListing(out);
        const auto programBefore = folderListing(folder.dir());
        try {
            bk::makeBackup(program, c.outDir);
            ADD_FAILURE() << "no error";
        } catch (const bk::BackupRefused& e) {
            ADD_FAILURE() << "refused: " << e.what();
        } catch (const bk::BackupError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Невозможно создать резервную копию БД: ", 0), 0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        if (fs::is_regular_file(archive)) {
            EXPECT_TRUE(fileBytes(archive) == before);
        }
        EXPECT_EQ(folderListing(out), outBefore);
        EXPECT_EQ(folderListing(folder.dir()), programBefore);
    }
}

// Another connection open, of this process or any other: both refused with
// the user's text, nothing written, nothing changed.
TEST_F(BackupFolder, AnOpenConnectionRefusesBothAndChangesNothing) {
    bk::makeBackup(program, out);
    const fs::path archive = out / "dblun7.zip";
    const std::string archiveBefore = fileBytes(archive);
    fs::remove(archive);
    const fs::path kept = folder.file("kept.zip");
    writeBytes(kept, archiveBefore);

    lun7::db::Connection open = folder.openDatabase();
    const std::string dbBefore = fileBytes(database());
    const auto programBefore = folderListing(folder.dir());
    try {
        bk::makeBackup(program, out);
        ADD_FAILURE() << "backup made";
    } catch (const bk::BackupRefused& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД.");
    }
    EXPECT_TRUE(folderListing(out).empty());
    try {
        bk::restoreBackup(program, kept);
        ADD_FAILURE() << "restored";
    } catch (const bk::BackupRefused& e) {
        EXPECT_EQ(std::string(e.what()), "Невозможно восстановить резервную копию БД.\n\rНаличие "
                                         "активных подключений к БД.");
    }
    EXPECT_TRUE(fileBytes(database()) == dbBefore);
    EXPECT_EQ(folderListing(folder.dir()), programBefore);

    open.close();
    EXPECT_NO_THROW(bk::restoreBackup(program, kept));
}

// The replaced database stays beside the new one under a dated name of its
// own, byte for byte; a second restore in the same second gets another name.
TEST_F(BackupFolder, TheReplacedDatabaseIsKeptAsASafetyCopy) {
    const bk::BackupResult backup = bk::makeBackup(program, out);
    {
        lun7::db::Connection conn = folder.openDatabase();
        changeEverything(conn);
    }
    const std::string replaced = fileBytes(database());
    const bk::RestoreResult first = bk::restoreBackup(program, backup.archive);
    const bk::RestoreResult second = bk::restoreBackup(program, backup.archive);

    const std::regex name(R"(DBLUN7\.db\.before-restore-\d{8}-\d{6}(-\d+)?)");
    for (const auto* r : {&first, &second}) {
        EXPECT_EQ(r->safetyCopy.parent_path(), folder.dir());
        EXPECT_TRUE(std::regex_match(r->safetyCopy.filename().string(), name)) << r->safetyCopy;
    }
    EXPECT_NE(first.safetyCopy, second.safetyCopy);
    EXPECT_TRUE(fileBytes(first.safetyCopy) == replaced);
    EXPECT_TRUE(fileBytes(second.safetyCopy) == fileBytes(database()));
}

// A journal beside the replaced database is never played back over the
// restored one: the old database is settled first (its own journal played
// back into it), whatever it is, and the journal is gone before the restored
// database takes the name.
TEST_F(BackupFolder, AJournalOfTheOldDatabaseNeverReachesTheRestoredOne) {
    const bk::BackupResult backup = bk::makeBackup(program, out);
    const Contents atBackup = contentsOf(database());
    {
        lun7::db::Connection conn = folder.openDatabase();
        changeEverything(conn);
    }
    const Contents changed = contentsOf(database());
    const fs::path journal = database().string() + "-journal";

    // A writer killed over the database in place.
    dieInTheMiddleOfAWrite(database());
    const bk::RestoreResult settled = bk::restoreBackup(program, backup.archive);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(contentsOf(database()), atBackup);
    EXPECT_EQ(contentsOf(settled.safetyCopy), changed) << "the old one played back, then kept";

    // A file that is no database, with a journal to play back (of another
    // database, of another key) beside it.
    {
        TempFolder other(TempFolder::Db::None);
        {
            lun7::db::Connection conn(other.database(), "другой ключ",
                                      lun7::db::Connection::OpenMode::Create);
            conn.exec("CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                      "FROM n WHERE i < 2000) INSERT INTO t SELECT printf('%0100d', i) FROM n;");
        }
        dieInTheMiddleOfAWrite(other.database(), "другой ключ", "UPDATE t SET x = 'y';");
        fs::copy_file(other.database() + "-journal", journal);
    }
    writeBytes(database(), std::string(8192, 'x'));
    const bk::RestoreResult damaged = bk::restoreBackup(program, backup.archive);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(damaged.safetyCopy));
    EXPECT_EQ(contentsOf(database()), atBackup);
    lun7::db::Connection conn = folder.openDatabase();
    lun7::db::Statement check(conn, "PRAGMA integrity_check;");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.getText(0), "ok");
}

// Archives a restore refuses: each named in the message, the database left
// byte for byte as it was, and nothing of the work left beside it.
TEST_F(BackupFolder, ABadArchiveLeavesTheDatabaseAsItWas) {
    const std::string delivered = fileBytes(lun7::test::deliveredDatabase(TempFolder::Db::Head));
    auto databaseMadeBy = [&](const std::string& key, const std::string& sql) {
        TempFolder scratch(TempFolder::Db::None);
        {
            lun7::db::Connection conn(scratch.database(), key,
                                      lun7::db::Connection::OpenMode::Create);
            conn.exec(sql);
        }
        return fileBytes(scratch.database());
    };
    auto withoutForm = [&] {
        TempFolder scratch;
        {
            lun7::db::Connection conn = scratch.openDatabase();
            conn.exec("DELETE FROM T_Forms;");
        }
        return fileBytes(scratch.database());
    };
    // Every page but the first damaged at one byte.
    std::string corrupted = delivered;
    for (std::size_t at = 4096 + 100; at < corrupted.size(); at += 4096)
        corrupted[at] = char(corrupted[at] ^ 0x55);

    const fs::path archive = out / "dblun7.zip";
    const std::string named = "\"" + archive.string() + "\"";
    struct Case {
        std::string name;
        std::function<void()> make; // writes archive (or not)
        std::string text;           // in the message
        std::uint64_t maxSize = bk::kMaxRestoredDatabaseSize;
    } cases[] = {
        {"no file", [] {}, "Файл dblun7.zip не выбран."},
        {"a folder", [&] { fs::create_directory(archive); }, "Файл dblun7.zip не выбран."},
        {"not a zip", [&] { writeBytes(archive, delivered); },
         "Файл " + named + " не является zip-архивом"},
        {"a password",
         [&] {
             makeZip(archive, {{"DBLUN7.db", delivered, "secret"}});
         },
         "Копия БД в архиве " + named + " защищена паролем"},
        {"no database entry",
         [&] {
             makeZip(archive, {{"notes.txt", "x"}, {"backup/DBLUN7.db", delivered}});
         },
         "Архив " + named + " не содержит копию БД (DBLUN7.db)."},
        {"not a database",
         [&] {
             makeZip(archive, {{"DBLUN7.db", std::string(9000, 'z')}});
         },
         "Копия БД в архиве " + named + " не открывается"},
        {"another key",
         [&] {
             makeZip(archive,
                     {{"DBLUN7.db", databaseMadeBy("другой ключ", "CREATE TABLE T_DATA (ID);")}});
         },
         "Копия БД в архиве " + named + " не открывается"},
        {"truncated",
         [&] {
             makeZip(archive, {{"DBLUN7.db", delivered.substr(0, delivered.size() / 2)}});
         },
         "Копия БД в архиве " + named + " повреждена: "},
        {"corrupted",
         [&] {
             makeZip(archive, {{"DBLUN7.db", corrupted}});
         },
         "Копия БД в архиве " + named + " повреждена: "},
        {"something else",
         [&] {
             makeZip(archive, {{"DBLUN7.db", databaseMadeBy(ProgramFolder::kDatabaseKey,
                                                            "CREATE TABLE notes (text);")}});
         },
         "Архив " + named + " не является копией БД ЛУН-7: в копии нет таблицы T_CLASSIFIER."},
        {"another form",
         [&] {
             makeZip(archive, {{"DBLUN7.db", withoutForm()}});
         },
         "Архив " + named + " не является копией БД ЛУН-7: в копии нет формы 21 (T_Forms)."},
        {"inflates beyond the largest database",
         [&] {
             makeZip(archive, {{"DBLUN7.db", std::string(2 << 20, '\0')}});
         },
         "Копия БД в архиве " + named + " больше 1 МБ: это не резервная копия БД ЛУН-7.", 1 << 20},
    };
    const std::string before = fileBytes(database());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(archive, ec);
        c.make();
        const auto listing = folderListing(folder.dir());
        try {
            bk::restoreBackup(program, archive, c.maxSize);
            ADD_FAILURE() << "restored";
        } catch (const bk::BackupRefused& e) {
            ADD_FAILURE() << "refused: " << e.what();
        } catch (const bk::BackupError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fileBytes(database()) == before);
        EXPECT_EQ(folderListing(folder.dir()), listing);
    }
}

// The tables a restore asks for are those of the delivered database, but for
// the settings table, which a backup of an earlier build does not have (its
// settings read as unset).
TEST(Backup, RequiredTablesAreThoseOfTheDeliveredDatabase) {
    for (const auto variant : {TempFolder::Db::Head, TempFolder::Db::Branch}) {
        TempFolder folder(variant);
        lun7::db::Connection conn = folder.openDatabase();
        lun7::db::Statement st(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                     "name NOT LIKE 'sqlite_%' ORDER BY name;");
        std::vector<std::string> delivered;
        while (st.step())
            if (st.getText(0) != "T_SETTING")
                delivered.push_back(st.getText(0));
        std::vector<std::string> required(bk::requiredTables().begin(), bk::requiredTables().end());
        std::sort(required.begin(), required.end());
        EXPECT_EQ(required, delivered);
    }
}

} // namespace
