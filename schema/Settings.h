#pragma once

#include <string>
#include <string_view>

namespace lun7 {
namespace db {
class Connection;
}

namespace schema {

// The settings of an installation kept in its database (T_SETTING), so that
// they travel with a backup and belong to the installation, not to a user.

// The setting's value; empty when it was never set (or the database is of a
// build without settings).
std::string readSetting(db::Connection& conn, std::string_view name);

// Stores the value, or removes the setting when the value is empty. Throws
// db::DbError.
void writeSetting(db::Connection& conn, std::string_view name, std::string_view value);

} // namespace schema
} // namespace lun7
