#include "Connection.h"

#include "DbError.h"
#include "Statement.h"
#include "StoredQuery.h"

#include <filesystem>
#include <sqlcipher/sqlite3.h>
#include <utility>

namespace lun7::db {

namespace {

// The file is held by a backup or a restore (its exclusive lock).
DbError busyForCopy(const std::string& path) {
    return DbError("База данных занята: идёт резервное копирование или восстановление файла " +
                       path + ". Повторите попытку позже.",
                   SQLITE_BUSY, SQLITE_BUSY);
}

// "PRAGMA key = '...';" with the key quoted by the engine's own rule, so that
// any key text (a quote in it included) reaches the engine as it is.
std::string keyStatement(std::string_view key) {
    char* sql = sqlite3_mprintf("PRAGMA key = %Q;", std::string(key).c_str());
    if (!sql)
        throw DbError("нет памяти для ключа базы данных", SQLITE_NOMEM, SQLITE_NOMEM);
    std::string out(sql);
    sqlite3_free(sql);
    return out;
}

} // namespace

Connection::Connection(const std::string& path, std::string_view key, OpenMode mode) {
    open(path, key, mode);
}

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), lock_(std::move(other.lock_)),
      path_(std::move(other.path_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        lock_ = std::move(other.lock_);
        path_ = std::move(other.path_);
    }
    return *this;
}

void Connection::open(const std::string& path, std::string_view key, OpenMode mode) {
    close();
    namespace fs = std::filesystem;
    std::error_code ec;
    if (mode == OpenMode::Existing && !fs::is_regular_file(path, ec))
        throw DbError("unable to open database file: файл " + path + " не найден", SQLITE_CANTOPEN,
                      SQLITE_CANTOPEN);

    // An existing file is locked before the engine opens it: a restore renames
    // a new file over the old one under the exclusive lock, so a connection
    // that locked first finds the old file held and waits for nothing, and
    // one that comes after the rename opens and locks the same new file. The
    // other order could leave the engine on the replaced file while the lock
    // sits on the new one.
    std::unique_ptr<LockFile> lock;
    if (mode == OpenMode::Existing) {
        lock = LockFile::tryAcquire(path, LockFile::Mode::Shared);
        if (!lock)
            throw busyForCopy(path);
    }

    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::Create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DbError(msg + ": " + path, rc, rc);
    }
    // Before anything reads the file: the first read already waits for a
    // writer of another program, as every later statement does.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    db_ = db;
    path_ = path;
    lock_ = std::move(lock);
    try {
        // A new file exists now: the engine has made it.
        if (!lock_)
            lock_ = LockFile::tryAcquire(path, LockFile::Mode::Shared);
        if (!lock_)
            throw busyForCopy(path);
        // The key must be the first statement; the first read then tells a file
        // of another key, or no database at all, by SQLITE_NOTADB.
        exec(keyStatement(key));
        exec("SELECT count(*) FROM sqlite_master;");
        exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;");
    } catch (...) {
        close();
        throw;
    }
}

void Connection::setBusyTimeout(int milliseconds) {
    if (db_)
        sqlite3_busy_timeout(db_, milliseconds);
}

void Connection::close() noexcept {
    if (db_) {
        // Statements are RAII objects owned by their users; close_v2 defers the
        // real close until the last of them is finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    lock_.reset();
}

void Connection::exec(std::string_view sql) {
    if (!db_)
        throw DbError("соединение с базой данных закрыто");
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw engineError(msg, rc & 0xff, sqlite3_extended_errcode(db_));
    }
}

Statement Connection::prepare(std::string_view sql) {
    return Statement(*this, sql);
}

Statement Connection::query(std::string_view name) {
    return openStoredQuery(*this, name);
}

int Connection::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

bool Connection::inTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

void Connection::fail(std::string_view context) const {
    throwEngineError(db_, context);
}

} // namespace lun7::db
