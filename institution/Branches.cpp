/*
 * Checks and writes branch records of T_INSTITUTION: checkBranchName returns the refusal to show
 * for a typed name, addBranchRecord inserts one row with bound values, and createOwnBranchRecord
 * uses it for the installation's own record.
 */
#include "Branches.h"

#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "schema/Domains.h"

namespace lun7 {

std::optional<Message> checkBranchName(const std::string& name) {
    if (trimBlanks(name).empty())
        return Message::error("Не введено наименование филиала.\r\n"
                              "Введите полное наименование филиала.");
    // Counts characters, not bytes: 255 Cyrillic letters take 510 bytes and still pass.
    if (utf8Length(name) > 255)
        return Message::error("Наименование филиала длиннее 255 символов.\r\n"
                              "Сократите наименование филиала.");
    return std::nullopt;
}

void addBranchRecord(db::Connection& connection, int id, int parentId, const std::string& name) {
    db::Statement insert(
        connection,
        "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :PARENT_ID, :NAME);");
    insert.bind(":ID", id).bind(":PARENT_ID", parentId).bind(":NAME", name);
    insert.exec();
}

void createOwnBranchRecord(db::Connection& connection, const std::string& name) {
    addBranchRecord(connection, schema::kBranchOwnId, schema::kBranchOwnParentId, name);
}

} // namespace lun7
