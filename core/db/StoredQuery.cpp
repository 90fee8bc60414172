/*
 * Finds a statement text stored in the database under a name and prepares it on the same
 * connection.
 */
#include "StoredQuery.h"

#include "Connection.h"
#include "DbError.h"
#include "Statement.h"

namespace lun7::db {

namespace {
constexpr const char* kLookup = "SELECT SQL FROM T_QUERY WHERE NAME = :NAME COLLATE NOCASE;";
}

Statement openStoredQuery(Connection& connection, std::string_view name) {
    Statement lookup(connection, kLookup);
    lookup.bind(":NAME", std::string(name));
    // No matching row: the name is unknown, in any case.
    if (!lookup.step())
        throw DbError("в базе данных нет запроса " + std::string(name));
    // The lookup statement is finalized on return; only the prepared stored text lives on.
    return Statement(connection, lookup.getText(0));
}

bool hasStoredQuery(Connection& connection, std::string_view name) {
    Statement lookup(connection, kLookup);
    lookup.bind(":NAME", std::string(name));
    return lookup.step();
}

} // namespace lun7::db
