#pragma once

#include "core/Message.h"
#include "schema/Names.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lun7 {

namespace db {
class Connection;
}

// The requisites of the institutions (the title page of the form: name,
// address, type, codes, the people responsible, the date, the region) and
// the branch list: what the window "Реквизиты" and `lun7cli institution`
// share.

// How a field is edited.
enum class RequisiteControl {
    Line,       // one-line edit
    Memo,       // several lines on screen, typed as one line
    TypeList,   // fixed list of T_TITUL_TYPE, showing NAME
    RegionList, // fixed list of T_REGION, showing Name
    Date        // date without time
};

// Which characters a field takes: in the window a key filter (a refused key
// has no effect), in lun7cli a check of the value.
enum class KeyFilter {
    Any,
    Okpo,   // digits and blank
    Phone,  // digits, blank, "(", ")", "-"
    OneLine // anything but a line break
};

// The width of a text column of T_INSTITUTION in characters; 0 for none.
constexpr int institutionColumnWidth(std::string_view column) {
    const int at = schema::institutionColumnIndex(column);
    return at < 0 ? -1 : schema::kInstitutionColumns[static_cast<std::size_t>(at)].width;
}

struct RequisiteField {
    std::string_view column; // of T_INSTITUTION
    std::string_view label;
    RequisiteControl control;
    KeyFilter filter;
    int width;                     // characters the edit takes; 0 for a list or a date
    std::string_view hint = {};    // a line under the edit
    bool responsibleFrame = false; // in the frame kResponsibleFrameCaption
};

inline constexpr std::string_view kResponsibleFrameCaption =
    "Должностное лицо, ответственное за составление формы";

// The fields in the window's order, top to bottom.
inline constexpr std::array<RequisiteField, 11> kRequisiteFields = {{
    {"NAME", "Наименование образовательного учреждения", RequisiteControl::Line, KeyFilter::Any,
     institutionColumnWidth("NAME")},
    {"POST", "Почтовый адрес", RequisiteControl::Memo, KeyFilter::OneLine,
     institutionColumnWidth("POST")},
    {"TYPE_OU", "Тип учреждения", RequisiteControl::TypeList, KeyFilter::Any, 0},
    {"OKPO", "Код отчитывающейся организации по ОКПО", RequisiteControl::Line, KeyFilter::Okpo,
     institutionColumnWidth("OKPO")},
    {"Leader_Fio", "Руководитель организации", RequisiteControl::Line, KeyFilter::Any,
     institutionColumnWidth("Leader_Fio"), "(Ф.И.О)"},
    {"Leader_Tel", "Номер контактного телефона руководителя  организации", RequisiteControl::Line,
     KeyFilter::Phone, institutionColumnWidth("Leader_Tel")},
    {"Responsible_Position",
     "Должность",
     RequisiteControl::Line,
     KeyFilter::Any,
     institutionColumnWidth("Responsible_Position"),
     {},
     true},
    {"Responsible_Fio",
     "Ф.И.О.",
     RequisiteControl::Line,
     KeyFilter::Any,
     institutionColumnWidth("Responsible_Fio"),
     {},
     true},
    {"Responsible_Tel",
     "Номер контактного телефона",
     RequisiteControl::Line,
     KeyFilter::Phone,
     institutionColumnWidth("Responsible_Tel"),
     {},
     true},
    {"Data", "Дата составления документа", RequisiteControl::Date, KeyFilter::Any, 0},
    {"TER", "Субъект РФ", RequisiteControl::RegionList, KeyFilter::Any, 0},
}};

// The index of the field of that column in kRequisiteFields, the name's case
// ignored; -1 for none.
int requisiteFieldIndex(std::string_view column);
inline constexpr int kNameField = 0;

// Whether one typed character passes the field's filter.
bool characterPasses(KeyFilter filter, char32_t ch);

// Thrown when a value cannot be stored (a refused character, too long, not in
// its list, an empty name) or a branch command is refused; the text says why.
struct RequisiteRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why the text cannot be stored in the field; empty when it can. An empty
// text clears the field (NULL), except the name, which is then refused.
// TYPE_OU takes an ID of T_TITUL_TYPE, TER a TER of T_REGION, Data a date
// "dd.mm.yyyy" or "yyyy-mm-dd".
std::optional<std::string> checkRequisite(db::Connection& conn, const RequisiteField& field,
                                          std::string_view text);

// "Наименование образовательного учреждения не введено. ..." (an empty name
// is refused and the stored one comes back).
Message emptyNameMessage();

// One institution's record as the window shows it: every field as text (the
// type as its ID, the date as "yyyy-mm-dd"), empty for NULL.
struct RequisitesRecord {
    std::int64_t id = 0;
    std::optional<std::int64_t> parentId;
    std::array<std::string, kRequisiteFields.size()> values{};

    bool isHead() const { return parentId && *parentId == id; }
};

// The record of the institution; empty when there is none with that ID.
std::optional<RequisitesRecord> readRequisites(db::Connection& conn, std::int64_t id);

struct RequisiteChange {
    int field; // index in kRequisiteFields
    std::string text;
};

// Writes the changed fields of one institution together: each is checked
// first (RequisiteRefused, nothing written), then all are written in one
// transaction, so a failure (db::DbError with the engine's text) leaves the
// record as it was.
void saveRequisites(db::Connection& conn, std::int64_t id,
                    const std::vector<RequisiteChange>& changes);

// The lists of the two drop-downs: key and shown name, in the order offered
// (the types by ID, the regions by name).
struct ListEntry {
    std::string key;
    std::string name;
};
std::vector<ListEntry> institutionTypes(db::Connection& conn);
std::vector<ListEntry> regions(db::Connection& conn);

// The institutions as the window's picker lists them (Q_INSTITUTION: each
// head followed by its branches).
struct RequisitesInstitution {
    std::int64_t id = 0;
    std::optional<std::int64_t> parentId;
    std::string name;
    int picture = 0; // iii: 0 head institution, 1 branch
    int parent = -1; // index of the item it hangs under; -1 for a top-level item

    bool isHead() const { return parentId && *parentId == id; }
};
std::vector<RequisitesInstitution> requisitesInstitutions(db::Connection& conn);
int findRequisitesInstitution(const std::vector<RequisitesInstitution>& list, std::int64_t id);

// The institution the window opens on: the one remembered in Temp.txt, else
// ID 1; when the list lacks it, the first of the list. 0 for an empty list.
std::int64_t startingInstitution(const std::vector<RequisitesInstitution>& list,
                                 std::optional<std::int64_t> remembered);

// Which branch commands the window offers, by the installation type TYPE_DB
// and whether the institution on screen is a head institution, and whether
// its name may be edited.
struct RequisitesCommands {
    bool addBranch = false;
    bool deleteBranch = false;
    bool nameEditable = true;
};
RequisitesCommands requisitesCommands(int typeDb, bool headSelected);

// The ID the next branch gets: one after the largest (1 in an empty table).
std::int64_t nextInstitutionId(db::Connection& conn);

// The parent of a branch added while that institution is selected: its
// PARENT_ID (the head, whether the head or one of its branches is selected);
// its own ID when it has none.
std::int64_t branchParentOf(const RequisitesInstitution& selected);

// Adds a branch under parentId with the name as typed, after checking it
// (checkBranchName: RequisiteRefused with its text); the ID is read and the
// record written in one transaction. Returns the new ID.
std::int64_t addBranch(db::Connection& conn, std::int64_t parentId, const std::string& name);

// How many rows of T_DATA hold data of the institution (their values add up
// to more than 0): what a deletion takes with it.
std::int64_t filledRowCount(db::Connection& conn, std::int64_t id);

// The question before a deletion: "Удалить NAME?", followed, when the
// branch has filled rows, by how many go with it.
Message deleteBranchQuestion(const std::string& name, std::int64_t filledRows);

// "Удаление филиала запрещено." when the database holds fewer than 2
// institutions; empty when the deletion may go on.
std::optional<Message> checkBranchDeletion(db::Connection& conn);

// Deletes the institution with its rows of T_DATA and its protocol entries
// in one transaction; RequisiteRefused with the text of checkBranchDeletion
// when fewer than 2 institutions are left, or when there is none of that ID.
void deleteBranch(db::Connection& conn, std::int64_t id);

} // namespace lun7
