#include "DbError.h"

#include <sqlcipher/sqlite3.h>

namespace lun7::db {

namespace {

// What the user reads when the disk of the database is full or fails (in
// engineError, like a busy database).
constexpr const char* kDiskFull =
    "Недостаточно места на диске. Изменения в базе данных не сохранены.";
constexpr const char* kDiskWriteError =
    "Ошибка записи на диск. Изменения в базе данных не сохранены.";
constexpr const char* kDiskReadError = "Ошибка чтения файла базы данных с диска.";

} // namespace

bool DbError::busy() const noexcept {
    return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED;
}

bool DbError::duplicateKey() const noexcept {
    return extendedCode_ == SQLITE_CONSTRAINT_PRIMARYKEY ||
           extendedCode_ == SQLITE_CONSTRAINT_UNIQUE;
}

DbError engineError(const std::string& engineText, int code, int extendedCode) {
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        return DbError(std::string(kDatabaseBusy) + " (" + engineText + ")", code, extendedCode);
    // A full or failing disk: the engine has rolled the change back, and its
    // "disk I/O error" says nothing to a clerk.
    if ((code & 0xff) == SQLITE_FULL)
        return DbError(std::string(kDiskFull) + " (" + engineText + ")", code, extendedCode);
    if ((code & 0xff) == SQLITE_IOERR) {
        const bool reading =
            extendedCode == SQLITE_IOERR_READ || extendedCode == SQLITE_IOERR_SHORT_READ;
        return DbError(std::string(reading ? kDiskReadError : kDiskWriteError) + " (" + engineText +
                           ")",
                       code, extendedCode);
    }
    return DbError(engineText, code, extendedCode);
}

void throwEngineError(sqlite3* db, std::string_view context) {
    std::string msg = db ? sqlite3_errmsg(db) : "соединение с базой данных закрыто";
    if (!context.empty())
        msg = std::string(context) + ": " + msg;
    const int code = db ? sqlite3_errcode(db) : SQLITE_MISUSE;
    const int ext = db ? sqlite3_extended_errcode(db) : SQLITE_MISUSE;
    throw engineError(msg, code, ext);
}

} // namespace lun7::db
