#pragma once

#include <string>
#include <string_view>

namespace lun7::db {

class Connection;
class Statement;

// Stored queries live in the database file, in the table T_QUERY
// (NAME, SQL): one named statement text each, selects and action queries alike,
// their parameters written ":NAME". Bind them by name (Statement::bind): the
// text comes with the database file, and one that lists its parameters in
// another order must not swap the values a positional binding would give. A
// stored select without parameters is also a view of the same name, so that
// other statements (and "SELECT * FROM <name>") can read it as a table; T_QUERY
// stays the one source the program opens by name. Names compare without
// regard to case.
Statement openStoredQuery(Connection& connection, std::string_view name);

// Whether the database holds a stored query of that name.
bool hasStoredQuery(Connection& connection, std::string_view name);

} // namespace lun7::db
