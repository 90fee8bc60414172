#include "DbError.h"

#include <sqlcipher/sqlite3.h>

namespace lun7::db {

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
