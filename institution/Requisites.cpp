/*
 * Backs the requisites window: field checks, reading and saving an institution's fields, the lists
 * for its drop-downs, the institution tree, and adding and deleting branches. kRequisiteFields
 * drives the fields. checkRequisite validates one typed text against its field's filter, width and
 * lookup list. saveRequisites checks every change before any write and then applies all of them in
 * one transaction. readRequisites selects the same columns in field order. Adding and deleting a
 * branch each run their check and their write inside one transaction.
 */
#include "Requisites.h"

#include "Branches.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/DataTable.h"

#include <climits>
#include <unordered_map>

namespace lun7 {

namespace {

// Every field names a column of the institution table; a text field's
// width is that column's.
constexpr bool fieldsMatchTheTable() {
    for (const RequisiteField& f : kRequisiteFields) {
        const int at = schema::institutionColumnIndex(f.column);
        if (at < 0)
            return false;
        const schema::InstitutionColumn& c = schema::kInstitutionColumns[std::size_t(at)];
        const bool text = c.kind == schema::ColumnKind::Text;
        const bool edited =
            f.control == RequisiteControl::Line || f.control == RequisiteControl::Memo;
        // A field is edited as typed text exactly when its column is text and is not TER. An
        // edited field must carry its column's width, so checkRequisite's length check matches the
        // table.
        if (edited != (text && f.column != "TER") || (edited && f.width != c.width))
            return false;
    }
    // checkRequisite's blank-name test finds the name field through kNameField.
    return kRequisiteFields[kNameField].column == "NAME";
}
// Evaluated at compile time: a field table out of step with the institution columns does not
// build.
static_assert(fieldsMatchTheTable());

// The next character of a UTF-8 text from at on; at moves past it. A broken
// sequence reads as its lead byte.
char32_t nextCharacter(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // A lead byte 110xxxxx takes one continuation byte, 1110xxxx two and 11110xxx three; ASCII and
    // stray bytes take none. For example, 0xD0 >> 5 is 0x6, so «Д» (D0 94) is two bytes.
    const int extra = (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 0;
    // A sequence cut off by the end of the text reads as its lead byte alone, and at moves one
    // byte, so the loop in checkRequisite always advances.
    if (extra == 0 || at + std::size_t(extra) >= text.size()) {
        ++at;
        return lead;
    }
    // 0x3F >> extra keeps the lead byte's payload bits. For D0 94 the result is (0xD0 & 0x1F) << 6
    // | 0x14 = 0x414.
    char32_t ch = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        // When a continuation byte is missing, the sequence reads as its lead byte, and the bytes
        // after it are read again as characters of their own.
        if ((byte(at + std::size_t(i)) & 0xC0) != 0x80) {
            ++at;
            return lead;
        }
        ch = (ch << 6) | (byte(at + std::size_t(i)) & 0x3F);
    }
    at += std::size_t(extra) + 1;
    return ch;
}

std::string quoted(std::string_view text) {
    return "«" + std::string(text) + "»";
}

// The hint added to a refused character. Any never refuses, so its empty text is never shown.
const char* allowedCharacters(KeyFilter filter) {
    switch (filter) {
    case KeyFilter::Okpo:
        return "допускаются только цифры и пробел";
    case KeyFilter::Phone:
        return "допускаются только цифры, пробел, «(», «)» и «-»";
    case KeyFilter::OneLine:
        return "текст вводится одной строкой";
    case KeyFilter::Any:
        break;
    }
    return "";
}

// The stored form of a checked text.
db::Value storedValue(const RequisiteField& field, std::string_view text) {
    // Empty text clears the column to NULL rather than storing an empty string.
    if (text.empty())
        return db::Value();
    // The parse is known to succeed: saveRequisites calls this only for texts checkRequisite
    // accepted, and that check parses the same text the same way.
    if (field.control == RequisiteControl::TypeList)
        return db::Value(*parseInteger(text));
    if (field.control == RequisiteControl::Date)
        return db::Value(*parseDateToIso(text));
    return db::Value(std::string(text));
}

// True when the query finds a row; the SQL must use the parameter :KEY.
bool listHas(db::Connection& conn, std::string_view sql, db::Value key) {
    db::Statement st(conn, sql);
    st.bind(":KEY", std::move(key));
    return st.step();
}

} // namespace

// The column match ignores ASCII case; returns -1 when no field shows that column.
int requisiteFieldIndex(std::string_view column) {
    for (std::size_t i = 0; i < kRequisiteFields.size(); ++i)
        if (equalsIgnoreAsciiCase(kRequisiteFields[i].column, column))
            return static_cast<int>(i);
    return -1;
}

// Tested on each decoded character, so Cyrillic letters pass OneLine and Any but fail Okpo and
// Phone.
bool characterPasses(KeyFilter filter, char32_t ch) {
    const bool digit = ch >= U'0' && ch <= U'9';
    switch (filter) {
    case KeyFilter::Okpo:
        return digit || ch == U' ';
    case KeyFilter::Phone:
        return digit || ch == U' ' || ch == U'(' || ch == U')' || ch == U'-';
    case KeyFilter::OneLine:
        return ch != U'\n' && ch != U'\r';
    case KeyFilter::Any:
        break;
    }
    return true;
}

Message emptyNameMessage() {
    return Message::error("Наименование образовательного учреждения не введено.\r\n"
                          "Введите наименование образовательного учреждения.");
}

std::optional<std::string> checkRequisite(db::Connection& conn, const RequisiteField& field,
                                          std::string_view text) {
    // Only the name field refuses blank text (spaces, tabs, line breaks); the other fields may be
    // left empty.
    if (field.column == kRequisiteFields[kNameField].column && trimBlanks(text).empty())
        return emptyNameMessage().text;
    // Walks the text one character at a time. The first refused character ends the check; it is
    // named by its own bytes, or in words for a line break.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        const char32_t ch = nextCharacter(text, at);
        if (!characterPasses(field.filter, ch)) {
            const std::string shown = ch == U'\n'   ? std::string("перевод строки")
                                      : ch == U'\r' ? std::string("возврат каретки")
                                                    : quoted(text.substr(from, at - from));
            return quoted(field.label) + ": символ " + shown + " не допускается (" +
                   allowedCharacters(field.filter) + ")";
        }
    }
    // The width counts characters, and the message also gives the typed count, e.g. 260 in a field
    // 255 wide.
    if (field.width > 0 && utf8Length(text) > std::size_t(field.width))
        return quoted(field.label) + ": длиннее " + std::to_string(field.width) + " символов (" +
               std::to_string(utf8Length(text)) + ")";
    // Empty text skips every list and date check, since it is stored as NULL.
    if (text.empty())
        return std::nullopt;
    switch (field.control) {
    case RequisiteControl::TypeList: {
        const auto id = parseInteger(text);
        // A code that is not a number gets the same message as an unknown code.
        if (!id || !listHas(conn, "SELECT 1 FROM T_TITUL_TYPE WHERE ID = :KEY;", db::Value(*id)))
            return quoted(field.label) + ": нет типа учреждения с кодом " + quoted(text);
        break;
    }
    case RequisiteControl::RegionList:
        if (!listHas(conn, "SELECT 1 FROM T_REGION WHERE TER = :KEY;",
                     db::Value(std::string(text))))
            return quoted(field.label) + ": нет субъекта РФ с кодом " + quoted(text);
        break;
    case RequisiteControl::Date: {
        const auto iso = parseDateToIso(text);
        // Only a result of exactly 10 characters, the length of YYYY-MM-DD, passes.
        if (!iso || iso->size() != 10)
            return quoted(field.label) + ": " + quoted(text) +
                   " - не дата (дд.мм.гггг или гггг-мм-дд, без времени)";
        break;
    }
    case RequisiteControl::Line:
    case RequisiteControl::Memo:
        break;
    }
    return std::nullopt;
}

std::optional<RequisitesRecord> readRequisites(db::Connection& conn, std::int64_t id) {
    // The columns follow kRequisiteFields after ID and PARENT_ID, so field i is result column i +
    // 2.
    std::string sql = "SELECT ID, PARENT_ID";
    for (const RequisiteField& f : kRequisiteFields)
        sql.append(", ").append(f.column);
    sql += " FROM T_INSTITUTION WHERE ID = :ID;";
    db::Statement st(conn, sql);
    st.bind(":ID", id);
    if (!st.step())
        return std::nullopt;
    RequisitesRecord record;
    record.id = st.getInt(0);
    if (!st.isNull(1))
        record.parentId = db::toInt(st.value(1));
    for (std::size_t i = 0; i < kRequisiteFields.size(); ++i) {
        const int column = static_cast<int>(i) + 2;
        // NULL reads as empty text, the same as a field the user left blank.
        std::string text = st.isNull(column) ? std::string() : db::toText(st.value(column));
        // The date without its time of day (the date picker shows none).
        if (kRequisiteFields[i].control == RequisiteControl::Date && text.size() > 10)
            text.resize(10);
        record.values[i] = std::move(text);
    }
    return record;
}

void saveRequisites(db::Connection& conn, std::int64_t id,
                    const std::vector<RequisiteChange>& changes) {
    // Every change is checked before the transaction opens, so one refused change writes nothing.
    for (const RequisiteChange& change : changes) {
        // field is the caller's index into kRequisiteFields; a value out of range is refused
        // before it indexes the table.
        if (change.field < 0 || change.field >= static_cast<int>(kRequisiteFields.size()))
            throw RequisiteRefused("нет поля " + std::to_string(change.field));
        if (auto reason =
                checkRequisite(conn, kRequisiteFields[std::size_t(change.field)], change.text))
            throw RequisiteRefused(*reason);
    }
    db::Transaction transaction(conn);
    for (const RequisiteChange& change : changes) {
        const RequisiteField& field = kRequisiteFields[std::size_t(change.field)];
        // The column comes from the table above, never from the caller's text.
        db::Statement update(conn, "UPDATE T_INSTITUTION SET " + std::string(field.column) +
                                       " = :VALUE WHERE ID = :ID;");
        update.bind(":VALUE", storedValue(field, change.text)).bind(":ID", id);
        // exec returns the rows changed, and 0 means no institution has this ID. The throw skips
        // commit, so earlier updates from this call are not committed either.
        if (update.exec() != 1)
            throw RequisiteRefused("нет учреждения с ID " + std::to_string(id));
    }
    transaction.commit();
}

std::vector<ListEntry> institutionTypes(db::Connection& conn) {
    std::vector<ListEntry> list;
    // Both the code and the name are taken as text.
    db::Statement st(conn, "SELECT ID, NAME FROM T_TITUL_TYPE ORDER BY ID;");
    while (st.step())
        list.push_back({st.getText(0), st.getText(1)});
    return list;
}

std::vector<ListEntry> regions(db::Connection& conn) {
    std::vector<ListEntry> list;
    // Sorted by name, with TER deciding between equal names.
    db::Statement st(conn, "SELECT TER, Name FROM T_REGION ORDER BY Name, TER;");
    while (st.step())
        list.push_back({st.getText(0), st.getText(1)});
    return list;
}

std::vector<RequisitesInstitution> requisitesInstitutions(db::Connection& conn) {
    std::vector<RequisitesInstitution> list;
    // Column iii of Q_INSTITUTION is read into picture.
    db::Statement st(conn, "SELECT ID, PARENT_ID, NAME, iii FROM Q_INSTITUTION;");
    while (st.step()) {
        RequisitesInstitution item;
        item.id = st.getInt(0);
        if (!st.isNull(1))
            item.parentId = st.getInt(1);
        item.name = st.getText(2);
        item.picture = static_cast<int>(st.getInt(3));
        list.push_back(std::move(item));
    }
    // A branch hangs under its parent when the parent is listed before it;
    // a damaged table (a parent missing or listed later) leaves it top-level,
    // so the tree never loops.
    std::unordered_map<std::int64_t, int> index;
    for (std::size_t i = 0; i < list.size(); ++i) {
        RequisitesInstitution& item = list[i];
        // A record with no PARENT_ID, or one equal to its own ID, stays top-level. parent holds
        // the list position of its parent.
        if (item.parentId && *item.parentId != item.id) {
            auto it = index.find(*item.parentId);
            if (it != index.end())
                item.parent = it->second;
        }
        // Registered after the lookup, so a record pointing at itself or at a later record finds
        // nothing; emplace keeps the first position when an ID repeats.
        index.emplace(item.id, static_cast<int>(i));
    }
    return list;
}

int findRequisitesInstitution(const std::vector<RequisitesInstitution>& list, std::int64_t id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return static_cast<int>(i);
    return -1;
}

std::int64_t startingInstitution(const std::vector<RequisitesInstitution>& list,
                                 std::optional<std::int64_t> remembered) {
    if (list.empty())
        return 0;
    // Falls back to ID 1 when nothing is remembered, and to the first listed institution when that
    // ID is not in the list; an empty list gives 0.
    const int at = findRequisitesInstitution(list, remembered.value_or(1));
    return at >= 0 ? list[std::size_t(at)].id : list.front().id;
}

RequisitesCommands requisitesCommands(int typeDb, bool headSelected) {
    RequisitesCommands commands;
    // Only TYPE_DB 0 and 1 offer adding and deleting branches, and under TYPE_DB 0 a selected head
    // can be neither deleted nor renamed. With typeDb 1 and a head selected, deletion is offered
    // and the name stays editable.
    const bool offered = typeDb == 0 || typeDb == 1;
    commands.addBranch = offered;
    commands.deleteBranch = offered && !(typeDb == 0 && headSelected);
    commands.nameEditable = !(typeDb == 0 && headSelected);
    return commands;
}

std::int64_t nextInstitutionId(db::Connection& conn) {
    db::Statement st(conn, "SELECT MAX(T_INSTITUTION.ID) AS MAXID FROM T_INSTITUTION;");
    st.step();
    // MAX over an empty table is NULL, so the first ID is 1; otherwise it is one past the largest,
    // e.g. 9999 gives 10000.
    return st.isNull(0) ? 1 : st.getInt(0) + 1;
}

std::int64_t branchParentOf(const RequisitesInstitution& selected) {
    // A branch is added under the selected head, or under the selected branch's parent. A head
    // whose PARENT_ID equals its own ID gives that same ID.
    return selected.parentId.value_or(selected.id);
}

std::int64_t addBranch(db::Connection& conn, std::int64_t parentId, const std::string& name) {
    // The name is checked before the transaction opens, so a refused name touches nothing.
    if (auto refusal = checkBranchName(name))
        throw RequisiteRefused(refusal->text);
    db::Transaction transaction(conn);
    // The ID is read inside the same transaction as the insert that uses it.
    const std::int64_t id = nextInstitutionId(conn);
    // addBranchRecord takes int, so values beyond the range of int are refused rather than
    // narrowed.
    if (id > INT_MAX || parentId > INT_MAX || parentId < INT_MIN)
        throw RequisiteRefused("ID филиала вне допустимых пределов: " + std::to_string(id));
    addBranchRecord(conn, static_cast<int>(id), static_cast<int>(parentId), name);
    transaction.commit();
    return id;
}

std::int64_t filledRowCount(db::Connection& conn, std::int64_t id) {
    // Counts the institution's T_DATA rows whose schema::valueSum() expression is above zero.
    db::Statement st(conn, "SELECT COUNT(*) FROM T_DATA WHERE ID = :ID AND " + schema::valueSum() +
                               " > 0;");
    st.bind(":ID", id);
    st.step();
    return st.getInt(0);
}

Message deleteBranchQuestion(const std::string& name, std::int64_t filledRows) {
    std::string text = "Удалить " + name + "?";
    // The data is mentioned only when there is some; a count of 3 adds a line naming 3 filled
    // rows.
    if (filledRows > 0)
        text += "\r\nВместе с ним будут удалены его данные: заполненных строк - " +
                std::to_string(filledRows) + ".";
    return {Message::Icon::Question, "Сообщение", std::move(text)};
}

std::optional<Message> checkBranchDeletion(db::Connection& conn) {
    db::Statement st(conn, "SELECT COUNT(*) FROM T_INSTITUTION;");
    st.step();
    // With fewer than two institutions the deletion would remove the last one, so it is refused.
    if (st.getInt(0) < 2)
        return Message{Message::Icon::Question, "Сообщение", "Удаление филиала запрещено."};
    return std::nullopt;
}

void deleteBranch(db::Connection& conn, std::int64_t id) {
    // The count check runs inside the deletion's transaction, so it sees the same table the delete
    // acts on.
    db::Transaction transaction(conn);
    if (auto refusal = checkBranchDeletion(conn))
        throw RequisiteRefused(refusal->text);
    // The protocol's entries of the institution name it: they go with it, as
    // its rows of T_DATA go by the table's trigger.
    db::Statement errors(conn, "DELETE FROM T_ERROR WHERE ID = :ID;");
    errors.bind(":ID", id).exec();
    db::Statement institution(conn, "DELETE FROM T_INSTITUTION WHERE ID = :ID;");
    // exec returns the rows deleted, and 0 means no such ID. The throw skips commit, so the
    // T_ERROR deletion above is not committed.
    if (institution.bind(":ID", id).exec() != 1)
        throw RequisiteRefused("нет учреждения с ID " + std::to_string(id));
    transaction.commit();
}

} // namespace lun7
