#pragma once

#include "Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lun7::db {

class Connection;

// A result read whole: column names and rows of values.
struct RowSet {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;

    // Position of a column, names compared without regard to ASCII case; -1 if absent.
    int column(std::string_view name) const;
};

// One prepared statement (RAII over sqlite3_stmt).
//
// Parameters are written ":NAME" in the SQL and given their values by name
// with bind(":NAME", value), the name exactly as the text writes it (same
// case, colon included). The values go where the text has them, whatever
// order either side lists them in, so a stored query whose parameters are
// reordered still gets the right values; a name the text uses twice takes the
// one value at both places. A name the text does not have is an error at
// once, and a run with a parameter of the text left without a value is an
// error naming it, never a silent NULL. The values stay for later runs after
// reset(); clearParameters() drops them.
//
// A text built over columns that have no usable parameter name (the rows of
// a CSV file) numbers its parameters "?1", "?2", ... and binds them by those
// names. An anonymous "?" has no name, so it could never get a value: a text
// with one is refused when the statement is made.
//
// A statement holds the engine's handle of its connection, not the
// Connection object, so it survives a move of that object; the engine keeps
// a closed connection's handle until its last statement is finalized.
class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(std::string_view name, Value value);
    Statement& bind(std::string_view name, int value) {
        return bind(name, Value(std::int64_t{value}));
    }
    Statement& bind(std::string_view name, std::int64_t value) { return bind(name, Value(value)); }
    Statement& bind(std::string_view name, double value) { return bind(name, Value(value)); }
    Statement& bind(std::string_view name, const char* value) {
        return bind(name, Value(std::string(value)));
    }
    Statement& bind(std::string_view name, std::string value) {
        return bind(name, Value(std::move(value)));
    }
    Statement& bindNull(std::string_view name) { return bind(name, Value()); }

    void clearParameters();
    int parameterCount() const;

    // Steps once; true while a row is available. Binds the given values first.
    bool step();
    // Runs to the end and returns the number of rows changed.
    int exec();
    // Rewinds for another run with the same values (or new ones after clearParameters()).
    void reset();
    // Runs and reads every row.
    RowSet fetchAll();

    int columnCount() const;
    std::string columnName(int i) const;
    int columnIndex(std::string_view name) const; // -1 if absent, ASCII case ignored

    Value value(int i) const;
    bool isNull(int i) const;
    std::int64_t getInt(int i) const;
    double getDouble(int i) const;
    std::string getText(int i) const;

    const std::string& sql() const noexcept { return sql_; }

private:
    void bindAll();
    void checkColumn(int i) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    std::vector<std::optional<Value>> values_; // bind(), at the parameter's index - 1
    bool bound_ = false;
    bool done_ = false;
};

} // namespace lun7::db
