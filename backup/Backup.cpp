#include "Backup.h"

#include "core/ZipStore.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/LockFile.h"
#include "core/db/Statement.h"
#include "schema/Domains.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace lun7::backup {

namespace {

// The engine's result code for a file that is no database or has another key
// (SQLITE_NOTADB): only the database layer sees the engine's header.
constexpr int kNotADatabase = 26;

// Every table the delivered database has (schema/sql); BackupTest compares
// the list with a delivered file.
constexpr std::array<std::string_view, 16> kTables = {"T_CLASSIFIER",
                                                      "T_Cell_ReadOnly",
                                                      "T_DATA",
                                                      "T_ERROR",
                                                      "T_FORM_COL",
                                                      "T_FORM_COL_Appendix",
                                                      "T_FORM_ROW",
                                                      "T_Forms",
                                                      "T_INSTITUTION",
                                                      "T_QUERY",
                                                      "T_REGION",
                                                      "T_SECTION",
                                                      "T_SECTION_Appendix",
                                                      "T_TITUL_TYPE",
                                                      "T_TYPE_DB",
                                                      "T_VO"};

constexpr std::string_view kBackupFailed = "Невозможно создать резервную копию БД: ";
constexpr std::string_view kRestoreFailed = "Невозможно восстановить резервную копию БД: ";

std::string inQuotes(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// A system error in the user's words.
std::string systemText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "недостаточно места на диске";
    case EACCES:
    case EPERM:
    case EROFS:
        return "нет прав на запись";
    default:
        return std::strerror(error);
    }
}

[[noreturn]] void fail(std::string_view prefix, const std::string& what) {
    throw BackupError(std::string(prefix) + what + ".");
}

[[noreturn]] void failSystem(std::string_view prefix, const std::string& what, int error) {
    fail(prefix, what + ": " + systemText(error));
}

std::string journalOf(const fs::path& database) {
    return database.string() + "-journal";
}

// Whether the rollback journal would be played back by the next connection
// to open the database: it is there, not empty, and its header is not zeroed
// (the engine's own test; a journal of a write that ended is deleted, or its
// header zeroed). Asked while no connection is open, so no writer of ours is
// at work on it.
bool hotJournal(const fs::path& journal) {
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char first = 0;
    const ssize_t n = ::pread(fd, &first, 1, 0);
    ::close(fd);
    return n == 1 && first != 0;
}

// Copies from one descriptor (from its position) to another; 0 or errno,
// with readFailed telling which side failed.
int copyBytes(int from, int to, bool& readFailed) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            readFailed = true;
            return errno;
        }
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                readFailed = false;
                return errno;
            }
            done += w;
        }
    }
}

// Opens the database and closes it again: the engine's first read plays back
// the journal a crashed program left, so the file alone holds the last
// committed state. A database another connection holds (a write, or a backup
// or restore of another program) is a refusal; anything else the engine's
// error.
void settle(const fs::path& database, std::string_view refusal) {
    try {
        db::Connection conn(database.string(), ProgramFolder::kDatabaseKey);
    } catch (const db::DbError& e) {
        if (e.busy())
            throw BackupRefused(std::string(refusal));
        throw;
    }
}

std::unique_ptr<db::LockFile> lockExclusively(const fs::path& database, std::string_view refusal) {
    auto lock = db::LockFile::tryAcquire(database.string(), db::LockFile::Mode::Exclusive);
    if (!lock)
        throw BackupRefused(std::string(refusal));
    return lock;
}

// ---- the backup ---------------------------------------------------------------

// The database's bytes into out, taken while no connection of any process
// has the file open and no journal waits to be played back.
void copyDatabase(const fs::path& database, std::FILE* out) {
    // Between the settling open and the lock, another program may open the
    // file, write and die: its journal is then played back by another round.
    for (int round = 0; round < 3; ++round) {
        settle(database, kBackupRefused);
        const auto lock = lockExclusively(database, kBackupRefused);
        if (hotJournal(journalOf(database)))
            continue;
        // No connection of this process has the file open (the lock says so),
        // so closing this descriptor drops no lock of the engine's.
        const int in = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            failSystem(kBackupFailed, "не удалось прочитать файл " + inQuotes(database), errno);
        bool readFailed = false;
        const int error = copyBytes(in, ::fileno(out), readFailed);
        ::close(in);
        if (error && readFailed)
            failSystem(kBackupFailed, "не удалось прочитать файл " + inQuotes(database), error);
        if (error)
            failSystem(kBackupFailed,
                       "ошибка записи временного файла в папку " + inQuotes(database.parent_path()),
                       error);
        return;
    }
    fail(kBackupFailed, "журнал отката " + inQuotes(journalOf(database)) + " не удаётся применить");
}

[[noreturn]] void failArchiveWrite(const StoreFileError& e, const fs::path& archive) {
    const fs::path folder = archive.parent_path();
    if (e.reading)
        failSystem(kBackupFailed, "не удалось прочитать файл " + inQuotes(archive), e.systemError);
    std::error_code ec;
    if ((e.systemError == ENOENT || e.systemError == ENOTDIR) && !fs::is_directory(folder, ec))
        fail(kBackupFailed, "папка " + inQuotes(folder) + " не найдена");
    failSystem(kBackupFailed, "ошибка записи в папку " + inQuotes(folder), e.systemError);
}

// ---- the restore --------------------------------------------------------------

// An archive opened for reading; closed with the object.
class ArchiveReader {
public:
    explicit ArchiveReader(const fs::path& archive) {
        int error = 0;
        zip_ = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        if (zip_)
            return;
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS)
            throw BackupError("Файл " + inQuotes(archive) + " не является zip-архивом (" + text +
                              ").");
        throw BackupError("Не удалось открыть архив " + inQuotes(archive) + ": " + text + ".");
    }
    ~ArchiveReader() { zip_discard(zip_); }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    zip_t* get() const { return zip_; }

private:
    zip_t* zip_ = nullptr;
};

// The database entry of the archive written to fd and flushed to the disk.
// An entry larger than maxSize (as the archive declares it, or as it
// inflates) is refused.
void extractDatabase(const fs::path& archive, int fd, const fs::path& folder,
                     std::uint64_t maxSize) {
    const ArchiveReader zip(archive);
    const std::string entry(kEntryName);
    const zip_int64_t index = zip_name_locate(zip.get(), entry.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        throw BackupError("Архив " + inQuotes(archive) + " не содержит копию БД (" + entry + ").");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.get(), zip_uint64_t(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw BackupError("Копия БД в архиве " + inQuotes(archive) +
                          " защищена паролем; резервная копия БД записывается без пароля.");
    const std::string tooLarge = "Копия БД в архиве " + inQuotes(archive) + " больше " +
                                 std::to_string(maxSize >> 20) +
                                 " МБ: это не резервная копия БД ЛУН-7.";
    if ((st.valid & ZIP_STAT_SIZE) && st.size > maxSize)
        throw BackupError(tooLarge);
    const std::string damaged = "Копия БД в архиве " + inQuotes(archive) + " повреждена: ";
    zip_file_t* file = zip_fopen_index(zip.get(), zip_uint64_t(index), 0);
    if (!file)
        throw BackupError(damaged + zip_strerror(zip.get()) + ".");
    std::vector<char> buffer(1 << 20);
    // The declared size may lie: the bytes are counted as they come.
    std::uint64_t extracted = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n > 0 && (extracted += std::uint64_t(n)) > maxSize) {
            zip_fclose(file);
            throw BackupError(tooLarge);
        }
        if (n < 0) {
            const std::string text = zip_file_strerror(file);
            zip_fclose(file);
            throw BackupError(damaged + text + ".");
        }
        if (n == 0)
            break;
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                const int error = errno;
                zip_fclose(file);
                failSystem(kRestoreFailed, "ошибка записи в папку " + inQuotes(folder), error);
            }
            done += w;
        }
    }
    if (const int rc = zip_fclose(file); rc != 0) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, rc);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw BackupError(damaged + text + ".");
    }
    if (::fsync(fd) != 0)
        failSystem(kRestoreFailed, "ошибка записи в папку " + inQuotes(folder), errno);
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The extracted copy opens with the program's key, passes the engine's
// integrity check and is a database of this program.
void verifyCopy(const fs::path& copy, const fs::path& archive) {
    const std::string inArchive = "Копия БД в архиве " + inQuotes(archive);
    db::Connection conn;
    try {
        conn.open(copy.string(), ProgramFolder::kDatabaseKey);
    } catch (const db::DbError& e) {
        if (e.code() == kNotADatabase)
            throw BackupError(inArchive +
                              " не открывается: это не база данных программы или она "
                              "зашифрована другим ключом (" +
                              e.what() + ").");
        throw BackupError(inArchive + " повреждена: " + e.what() + ".");
    }
    try {
        db::Statement check(conn, "PRAGMA integrity_check;");
        std::vector<std::string> report;
        while (check.step())
            report.push_back(check.getText(0));
        if (report != std::vector<std::string>{"ok"}) {
            std::string text;
            for (std::size_t i = 0; i < report.size() && i < 3; ++i)
                text += (i ? "; " : "") + report[i];
            throw BackupError(inArchive + " повреждена: " + text + ".");
        }
    } catch (const db::DbError& e) {
        throw BackupError(inArchive + " повреждена: " + e.what() + ".");
    }

    const std::string foreign = "Архив " + inQuotes(archive) + " не является копией БД ЛУН-7: ";
    try {
        std::set<std::string> present;
        db::Statement tables(conn, "SELECT name FROM sqlite_master WHERE type = 'table';");
        while (tables.step())
            present.insert(upper(tables.getText(0)));
        for (std::string_view table : kTables)
            if (!present.count(upper(table)))
                throw BackupError(foreign + "в копии нет таблицы " + std::string(table) + ".");
        db::Statement form(conn, "SELECT 1 FROM T_Forms WHERE ID = :ID;");
        form.bind(":ID", schema::kFormId);
        if (!form.step())
            throw BackupError(foreign + "в копии нет формы " + std::to_string(schema::kFormId) +
                              " (T_Forms).");
    } catch (const db::DbError& e) {
        throw BackupError(foreign + e.what() + ".");
    }
}

// The old database kept under a dated name beside it: a second name of the
// same file where the file system has them (nothing to copy), else a copy
// flushed to the disk.
fs::path keepSafetyCopy(const fs::path& database) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = database.string() + std::string(kSafetyCopyInfix) + stamp;
    const std::string what = "не удалось сохранить прежнюю БД";
    for (int n = 1; n < 100; ++n) {
        const fs::path name = n == 1 ? base : base + "-" + std::to_string(n);
        if (::link(database.c_str(), name.c_str()) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK &&
            errno != ENOSYS)
            failSystem(kRestoreFailed, what + " в файле " + inQuotes(name), errno);
        // No hard links here: a copy.
        struct stat st {};
        const int in = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0 || ::fstat(in, &st) != 0)
            failSystem(kRestoreFailed, what + ": файл " + inQuotes(database) + " не читается",
                       errno);
        const int out =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        if (out < 0) {
            const int error = errno;
            ::close(in);
            if (error == EEXIST)
                continue;
            failSystem(kRestoreFailed, what + " в файле " + inQuotes(name), error);
        }
        bool readFailed = false;
        int error = copyBytes(in, out, readFailed);
        if (!error && ::fsync(out) != 0)
            error = errno;
        if (::close(out) != 0 && !error)
            error = errno;
        ::close(in);
        if (error) {
            ::unlink(name.c_str());
            failSystem(kRestoreFailed, what + " в файле " + inQuotes(name), error);
        }
        return name;
    }
    failSystem(kRestoreFailed, what + " в файле " + inQuotes(base), EEXIST);
}

// The verified copy takes the database's name; the old database stays as the
// safety copy. Returns the safety copy's name (empty when there was no
// database).
fs::path replaceDatabase(const fs::path& database, TemporaryFile& copy) {
    std::error_code ec;
    const bool existing = fs::exists(database, ec);
    std::unique_ptr<db::LockFile> oldLock;
    if (existing) {
        if (db::anotherConnectionOpen(database.string()))
            throw BackupRefused(std::string(kRestoreRefused));
        // A damaged database, one that does not open, is what a restore is
        // for: it is replaced all the same.
        try {
            settle(database, kRestoreRefused);
        } catch (const db::DbError&) {
        }
        oldLock = lockExclusively(database, kRestoreRefused);
    }
    // The new file is held too before it takes the name: a program opening
    // the database meanwhile finds it busy, whichever file it meets.
    const auto newLock = lockExclusively(copy.path(), kRestoreRefused);

    fs::path safetyCopy;
    if (existing) {
        safetyCopy = keepSafetyCopy(database);
        // A journal left now belongs to the old database alone and must never
        // be played back over the new one: one still to be played back goes
        // with the safety copy (under the name the engine looks for beside
        // it), any other is removed.
        const fs::path journal = journalOf(database);
        if (hotJournal(journal)) {
            const fs::path kept = journalOf(safetyCopy);
            if (::rename(journal.c_str(), kept.c_str()) != 0)
                failSystem(kRestoreFailed, "не удалось убрать журнал отката " + inQuotes(journal),
                           errno);
        } else if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
            failSystem(kRestoreFailed, "не удалось убрать журнал отката " + inQuotes(journal),
                       errno);
        }
    }
    const fs::path folder = database.parent_path();
    try {
        // The journal's removal reaches the disk before the new file's name.
        syncFileToDisk(copy.path());
        syncFolderToDisk(folder);
    } catch (const StoreFileError& e) {
        failSystem(kRestoreFailed, "ошибка записи в папку " + inQuotes(folder), e.systemError);
    }
    if (::rename(copy.path().c_str(), database.c_str()) != 0)
        failSystem(kRestoreFailed, "не удалось заменить файл " + inQuotes(database), errno);
    copy.release();
    try {
        syncFolderToDisk(folder);
    } catch (const StoreFileError&) {
        // The new database is in place; only its name's flush failed, which
        // a later write of the folder repeats.
    }
    return safetyCopy;
}

} // namespace

std::span<const std::string_view> requiredTables() {
    return kTables;
}

BackupResult makeBackup(const ProgramFolder& folder, const fs::path& outDir) {
    const fs::path database = folder.database();
    const fs::path archive = outDir / kArchiveName;
    if (db::anotherConnectionOpen(database.string()))
        throw BackupRefused(std::string(kBackupRefused));
    if (std::error_code ec; !fs::is_directory(outDir, ec))
        fail(kBackupFailed, "папка " + inQuotes(outDir) + " не найдена");
    try {
        // The copy goes beside the database first, so the database is held
        // only while its bytes are copied, not while they are compressed.
        std::optional<UnnamedFile> snapshot;
        try {
            snapshot.emplace(folder.dir(), "backup");
        } catch (const StoreFileError& e) {
            failSystem(kBackupFailed, "ошибка записи в папку " + inQuotes(folder.dir()),
                       e.systemError);
        }
        copyDatabase(database, snapshot->get());
        try {
            storeZipEntry(archive, {std::string(kEntryName), kDeflateLevel, {}}, snapshot->get());
        } catch (const StoreFileError& e) {
            failArchiveWrite(e, archive);
        }
    } catch (const BackupError&) {
        throw;
    } catch (const db::DbError& e) {
        fail(kBackupFailed, e.what());
    } catch (const std::runtime_error& e) {
        // libzip's: an archive of that name that is no zip archive.
        fail(kBackupFailed, e.what());
    }
    return {archive};
}

RestoreResult restoreBackup(const ProgramFolder& folder, const fs::path& archive,
                            std::uint64_t maxSize) {
    std::error_code ec;
    if (archive.empty() || !fs::is_regular_file(archive, ec))
        throw BackupError(std::string(kNoArchiveChosen));
    const fs::path database = folder.database();
    RestoreResult result;
    try {
        // The copy lies beside the database under a temporary name of ours
        // while it is checked; a restore cut off leaves it for the next write
        // in the folder to remove.
        std::optional<FolderWrite> working;
        std::optional<TemporaryFile> copy;
        try {
            working.emplace(folder.dir());
            copy.emplace(folder.dir(), std::string(kEntryName) + "-restore");
        } catch (const StoreFileError& e) {
            failSystem(kRestoreFailed, "ошибка записи в папку " + inQuotes(folder.dir()),
                       e.systemError);
        }
        // On a network file system the locks of the copy (its check, its
        // hold while it takes the name) are taken on a side file of its
        // temporary name, which goes with it.
        struct SideFile {
            fs::path path;
            ~SideFile() {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
        } sideFile{db::lockPathFor(copy->path().string())};
        struct stat st {};
        if (::stat(database.c_str(), &st) == 0)
            ::fchmod(copy->fd(), st.st_mode & 07777);
        extractDatabase(archive, copy->fd(), folder.dir(), maxSize);
        try {
            copy->closeFile();
        } catch (const StoreFileError& e) {
            failSystem(kRestoreFailed, "ошибка записи в папку " + inQuotes(folder.dir()),
                       e.systemError);
        }
        verifyCopy(copy->path(), archive);
        result.safetyCopy = replaceDatabase(database, *copy);
    } catch (const BackupError&) {
        throw;
    } catch (const db::DbError& e) {
        fail(kRestoreFailed, e.what());
    }
    return result;
}

} // namespace lun7::backup
