#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;

namespace lun7::db {

// Every failure of the database layer. The message is the engine's own text
// (sqlite3_errmsg), sometimes followed by what the program was doing, so that
// the window can show it after "Ошибка подключения к БД - " or in an error box.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, int code = 1, int extendedCode = 1)
        : std::runtime_error(message), code_(code), extendedCode_(extendedCode) {}

    int code() const noexcept { return code_; }
    int extendedCode() const noexcept { return extendedCode_; }
    // The database was held by another connection for longer than the wait.
    bool busy() const noexcept;
    // A row with the same key is already there (a primary key or unique constraint).
    bool duplicateKey() const noexcept;

private:
    int code_;
    int extendedCode_;
};

// What the user reads when another program (or another window's connection)
// keeps the database longer than a connection waits for it: the engine's
// "database is locked" says nothing to a clerk.
inline constexpr const char* kDatabaseBusy =
    "База данных занята другой программой. Повторите попытку позже.";

// The error for a failure the engine reported: its text, except that a busy
// or locked database is told in the user's words (the engine's text follows
// in brackets for whoever reads a report of it).
DbError engineError(const std::string& engineText, int code, int extendedCode);

// Throws the error of the engine's last failure on a connection (its text,
// prefixed by context if given), as engineError words it.
[[noreturn]] void throwEngineError(sqlite3* db, std::string_view context = {});

} // namespace lun7::db
