#pragma once

#include "core/Message.h"

#include <optional>
#include <string>

namespace lun7 {

namespace db {
class Connection;
}

// The name typed for a new branch: refused when it is blank (only spaces,
// tabs or line breaks) or longer than the column holds. Stored as typed,
// leading and trailing blanks included.
std::optional<Message> checkBranchName(const std::string& name);

// Appends a branch record (ID, PARENT_ID, NAME; the other columns empty).
// Throws db::DbError.
void addBranchRecord(db::Connection& connection, int id, int parentId, const std::string& name);

// The own record of a new branch installation: ID 9999, PARENT_ID 0.
void createOwnBranchRecord(db::Connection& connection, const std::string& name);

} // namespace lun7
