#pragma once

#include "Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// Parameters are written ":NAME" in the SQL (or "?") and bound by position in
// the order they are added with add(): the first added value goes to the first
// distinct parameter of the text, and so on. A statement run with a different
// number of values than it has parameters is an error, never a silent NULL.
class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& add(Value value);
    Statement& add(int value) { return add(Value(std::int64_t{value})); }
    Statement& add(std::int64_t value) { return add(Value(value)); }
    Statement& add(double value) { return add(Value(value)); }
    Statement& add(const char* value) { return add(Value(std::string(value))); }
    Statement& add(std::string value) { return add(Value(std::move(value))); }
    Statement& addNull() { return add(Value()); }
    void clearParameters();
    int parameterCount() const;

    // Steps once; true while a row is available. Binds the added values first.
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

    Connection* connection_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    std::vector<Value> parameters_;
    bool bound_ = false;
    bool done_ = false;
};

} // namespace lun7::db
