/*
 * Wraps one prepared engine statement, keeping the values given to its named parameters in a
 * vector indexed like the engine's parameters. Values are stored by bind() and pushed into the
 * engine all at once, by bindAll(), on the first step() after any change. step() remembers the end
 * of the result, so the statement runs again only after reset(). The column getters check the
 * index against the current result before asking the engine.
 */
#include "Statement.h"

#include "Connection.h"
#include "DbError.h"
#include "core/TextConvert.h"

#include <algorithm>
#include <sqlcipher/sqlite3.h>
#include <utility>

namespace lun7::db {

// Linear scan; with two columns whose names differ only in ASCII case, the first one wins.
int RowSet::column(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (equalsIgnoreAsciiCase(columns[i], name))
            return static_cast<int>(i);
    return -1;
}

Statement::Statement(Connection& connection, std::string_view sql)
    : db_(connection.handle()), sql_(sql) {
    if (!db_)
        throw DbError("соединение с базой данных закрыто");
    // Receives the point where parsing of the first statement stopped.
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql_.c_str(), static_cast<int>(sql_.size()), &stmt_, &tail);
    if (rc != SQLITE_OK)
        throwEngineError(db_);
    // A text of only blanks, ";" or comments prepares without error but yields no statement
    // object.
    if (!stmt_)
        throw DbError("пустой текст запроса");
    // A statement object holds exactly one statement; a trailing ";" and blanks are fine.
    if (tail && std::any_of(tail, sql_.c_str() + sql_.size(), [](char c) {
            // Anything other than separators after the first statement means a second statement
            // that would never run.
            return c != ';' && c != ' ' && c != '\n' && c != '\r' && c != '\t';
        })) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DbError("в тексте запроса больше одного оператора: " + sql_);
    }
    // Values are given by name only: an anonymous "?" could never have one.
    const int count = parameterCount();
    // Engine parameter indexes start at 1; a "?1"-style name is a name, so only a bare "?" fails
    // here.
    for (int i = 1; i <= count; ++i)
        if (!sqlite3_bind_parameter_name(stmt_, i)) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw DbError("в тексте запроса параметр \"?\" без имени (пишите :ИМЯ): " + sql_);
        }
    // One empty slot per distinct parameter; a name used twice in the text has one index and one
    // slot.
    values_.resize(static_cast<std::size_t>(count));
}

Statement::~Statement() {
    if (stmt_)
        sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)),
      values_(std::move(other.values_)), bound_(other.bound_), done_(other.done_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old statement is finalized before the new one's handle is taken.
        if (stmt_)
            sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        sql_ = std::move(other.sql_);
        values_ = std::move(other.values_);
        bound_ = other.bound_;
        done_ = other.done_;
    }
    return *this;
}

Statement& Statement::bind(std::string_view name, Value value) {
    const std::string key(name);
    const int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
    // The engine returns 0 for a name it does not have, including one written without its colon or
    // in another case.
    if (index == 0)
        throw DbError("в запросе нет параметра " + key + " (" + sql_ + ")");
    // Marks the values as changed, so the next step() binds every slot again.
    values_[static_cast<std::size_t>(index - 1)] = std::move(value);
    bound_ = false;
    return *this;
}

void Statement::clearParameters() {
    // Rewound first, since the engine refuses to change bindings on a statement in the middle of a
    // run.
    reset();
    std::fill(values_.begin(), values_.end(), std::nullopt);
    bound_ = false;
    if (stmt_)
        sqlite3_clear_bindings(stmt_);
}

int Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(stmt_);
}

void Statement::bindAll() {
    for (int i = 1, count = parameterCount(); i <= count; ++i) {
        // Slot i-1 holds the value for engine index i: for ":A" at index 1 and ":B" at index 2,
        // bind(":B", 5) fills slot 1.
        const std::optional<Value>& slot = values_[static_cast<std::size_t>(i - 1)];
        if (!slot)
            throw DbError("не задан параметр " +
                          std::string(sqlite3_bind_parameter_name(stmt_, i)) + " запроса (" + sql_ +
                          ")");
        int rc = SQLITE_OK;
        // The Value alternatives other than integer, real and text all reach the engine as NULL.
        if (auto n = std::get_if<std::int64_t>(&*slot))
            rc = sqlite3_bind_int64(stmt_, i, *n);
        else if (auto d = std::get_if<double>(&*slot))
            rc = sqlite3_bind_double(stmt_, i, *d);
        else if (auto s = std::get_if<std::string>(&*slot))
            rc = sqlite3_bind_text(stmt_, i, s->data(), static_cast<int>(s->size()),
                                   SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(stmt_, i);
        if (rc != SQLITE_OK)
            throwEngineError(db_);
    }
    bound_ = true;
}

bool Statement::step() {
    // Stays false after SQLITE_DONE until reset(), so an extra call does not start the statement
    // over.
    if (done_)
        return false;
    if (!bound_)
        bindAll();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        done_ = true;
        return false;
    }
    // Rewound before throwing so the statement can run again.
    sqlite3_reset(stmt_);
    throwEngineError(db_);
}

int Statement::exec() {
    while (step()) {
    }
    // The connection's count of rows changed by its most recent finished statement.
    return sqlite3_changes(db_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    done_ = false;
}

// Column names are read before stepping, so a result with no rows still lists its columns.
RowSet Statement::fetchAll() {
    RowSet out;
    const int n = columnCount();
    for (int i = 0; i < n; ++i)
        out.columns.push_back(columnName(i));
    while (step()) {
        std::vector<Value> row;
        row.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            row.push_back(value(i));
        out.rows.push_back(std::move(row));
    }
    return out;
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int i) const {
    const char* name = sqlite3_column_name(stmt_, i);
    return name ? name : std::string();
}

int Statement::columnIndex(std::string_view name) const {
    for (int i = 0, n = columnCount(); i < n; ++i)
        if (equalsIgnoreAsciiCase(columnName(i), name))
            return i;
    return -1;
}

void Statement::checkColumn(int i) const {
    // The engine leaves a column outside the result undefined; a lookup by a
    // name that is not there (-1) must fail loudly instead of reading garbage.
    if (i < 0 || i >= columnCount())
        throw DbError("нет столбца " + std::to_string(i) + " в результате запроса " + sql_);
}

Value Statement::value(int i) const {
    checkColumn(i);
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt_, i));
    case SQLITE_NULL:
        return Value();
    // Text and any other type land here; sqlite3_column_text is called before sqlite3_column_bytes
    // so the length is that of the text form, keeping any embedded zero bytes.
    default: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return Value(
            std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
    }
    }
}

bool Statement::isNull(int i) const {
    checkColumn(i);
    return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

// The engine converts other types; a NULL column reads as 0.
std::int64_t Statement::getInt(int i) const {
    checkColumn(i);
    return sqlite3_column_int64(stmt_, i);
}

double Statement::getDouble(int i) const {
    checkColumn(i);
    return sqlite3_column_double(stmt_, i);
}

std::string Statement::getText(int i) const {
    checkColumn(i);
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

} // namespace lun7::db
