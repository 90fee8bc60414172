#pragma once

#include <stdexcept>
#include <string>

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

private:
    int code_;
    int extendedCode_;
};

} // namespace lun7::db
