// The database layer's errors for a full or failing disk, in the user's words
// with the engine's text after them, as a busy database is told.
#include "core/db/DbError.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <string>

namespace {

using lun7::db::engineError;

TEST(DiskErrorWords, AFullOrFailingDiskIsToldInTheUsersWords) {
    struct Case {
        int code;
        int extended;
        const char* engine;
        std::string shown;
    };
    const Case cases[] = {
        {SQLITE_FULL, SQLITE_FULL, "database or disk is full",
         "Недостаточно места на диске. Изменения в базе данных не сохранены. (database or disk "
         "is full)"},
        {SQLITE_IOERR, SQLITE_IOERR_FSYNC, "disk I/O error",
         "Ошибка записи на диск. Изменения в базе данных не сохранены. (disk I/O error)"},
        {SQLITE_IOERR, SQLITE_IOERR_WRITE, "disk I/O error",
         "Ошибка записи на диск. Изменения в базе данных не сохранены. (disk I/O error)"},
        {SQLITE_IOERR, SQLITE_IOERR_DELETE, "disk I/O error",
         "Ошибка записи на диск. Изменения в базе данных не сохранены. (disk I/O error)"},
        {SQLITE_IOERR, SQLITE_IOERR_SHORT_READ, "disk I/O error",
         "Ошибка чтения файла базы данных с диска. (disk I/O error)"},
        // Other failures keep the engine's text alone.
        {SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: NAME",
         "CHECK constraint failed: NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        const lun7::db::DbError e = engineError(c.engine, c.code, c.extended);
        EXPECT_EQ(std::string(e.what()), c.shown);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.extendedCode(), c.extended);
        EXPECT_FALSE(e.busy());
    }
}

} // namespace
