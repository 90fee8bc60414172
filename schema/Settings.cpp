/*
 * Keeps named text settings in the T_SETTING table of the given connection. Reading checks
 * sqlite_master first, so a database without the table reads every setting as unset instead of
 * querying a missing table. Writing creates the table on demand inside one transaction, then
 * deletes the row for an empty value or upserts it otherwise, so an empty value and a never-set
 * one read back alike.
 */
#include "Settings.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"

namespace lun7::schema {

namespace {

bool hasSettingsTable(db::Connection& conn) {
    // A row comes back only when a table of exactly this name exists; step() is true for that one
    // row.
    db::Statement st(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                           "'T_SETTING';");
    return st.step();
}

} // namespace

std::string readSetting(db::Connection& conn, std::string_view name) {
    if (!hasSettingsTable(conn))
        return {};
    db::Statement st(conn, "SELECT VALUE FROM T_SETTING WHERE NAME = :NAME;");
    st.bind(":NAME", std::string(name));
    // Both a missing row and a NULL VALUE give the empty string, the same result as an absent
    // table.
    if (!st.step() || st.isNull(0))
        return {};
    return st.getText(0);
}

void writeSetting(db::Connection& conn, std::string_view name, std::string_view value) {
    db::Transaction tx(conn);
    // The CHECK constraints cap NAME at 50 and VALUE at 255 characters; a longer pair fails the
    // insert, so commit below is not reached.
    db::Statement(conn, "CREATE TABLE IF NOT EXISTS T_SETTING ("
                        " NAME TEXT PRIMARY KEY CHECK (length(NAME) <= 50),"
                        " VALUE TEXT NOT NULL CHECK (length(VALUE) <= 255));")
        .exec();
    // An empty value removes the row rather than storing an empty string, which keeps "unset" as
    // the single way to read nothing.
    if (value.empty()) {
        db::Statement st(conn, "DELETE FROM T_SETTING WHERE NAME = :NAME;");
        st.bind(":NAME", std::string(name));
        st.exec();
    } else {
        db::Statement st(conn, "INSERT OR REPLACE INTO T_SETTING (NAME, VALUE) "
                               "VALUES (:NAME, :VALUE);");
        st.bind(":NAME", std::string(name));
        st.bind(":VALUE", std::string(value));
        st.exec();
    }
    tx.commit();
}

} // namespace lun7::schema
