#pragma once

#include "PackageReader.h"
#include "core/Message.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lun7::db {
class Connection;
}

// The merge of a branch package into a head installation: the branches the
// package brings beside the branches the database holds; a read branch added
// as a new branch, or put in place of a branch of the database. Each write is
// one transaction: the institution with all its rows, or nothing.
namespace lun7::exchange {

// A branch of the database as the merge lists it: every institution that is
// not a head (PARENT_ID other than ID), by ID.
struct DatabaseBranch {
    std::int64_t id = 0;
    std::int64_t parentId = 0;
    std::string name;
    bool hasData = false; // a row of the form whose values add up to more than 0
};

std::vector<DatabaseBranch> databaseBranches(db::Connection& conn, int form);

// The NAME of a read institution ("" when it has none).
std::string institutionName(const PackageInstitution& institution);

// The ID a new institution gets: the largest ID plus 1 (1 in an empty table).
std::int64_t nextInstitutionId(db::Connection& conn);

// Whether the institution has a row of any form whose values add up to more
// than 0: it decides which question the replacement asks.
bool institutionHasAnyData(db::Connection& conn, std::int64_t institution);

// A merge refused before anything is written: the head or the target is not
// (or no longer) in the database, the read branch is not in the package.
// The text is the user's.
class MergeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Told every few thousand rows while a branch is written, and once at the
// end: false stops the write, which is then rolled back (MergeCancelled).
using MergeProgress = std::function<bool(std::size_t written, std::size_t total)>;

class MergeCancelled : public std::runtime_error {
public:
    MergeCancelled() : std::runtime_error("Объединение данных прервано.") {}
};

// The number of rows the read institution `index` of the package brings.
std::size_t rowCountOf(const BranchPackage& package, std::size_t index);

// "Добавить филиал": the read institution `index` becomes a new institution
// with the next ID (nextInstitutionId) and PARENT_ID head, with its rows
// under that ID in the form `form`; an empty value is written as 0. One
// transaction. Returns the new ID. Throws MergeError (head not in the
// database, no such read institution), MergeCancelled, db::DbError.
std::int64_t addBranch(db::Connection& conn, const BranchPackage& package, std::size_t index,
                       std::int64_t head, int form, const MergeProgress& progress = {});

// "Заменить данные филиала": the branch target of the database gets the read
// institution `index`: the record and (through the schema's cascade) every
// row of the target go, the record comes back under the same ID with
// PARENT_ID head and every other column from the package (the schema's
// default where the package has none, NAME_FULL), and the package's rows
// under the target's ID. One transaction: a failure at any row leaves the
// target as it was. Throws MergeError (head or target not in the database,
// the target a head itself, no such read institution), MergeCancelled,
// db::DbError.
void replaceBranch(db::Connection& conn, const BranchPackage& package, std::size_t index,
                   std::int64_t target, std::int64_t head, int form,
                   const MergeProgress& progress = {});

// What a replacement changes, before it is asked for.

// One section and form of study where the branch's rows and the package's
// differ. A row is changed when a value differs as it would be written (an
// empty value of the package becomes 0, so an empty value of the database
// against 0 is a change); the sums add every value of the section and form
// of study (empty as 0) before and after.
struct SectionDifference {
    int section = 0;
    int vo = 0;
    std::size_t changed = 0; // rows in both whose values differ
    std::size_t added = 0;   // rows the package brings that the branch lacks
    std::size_t removed = 0; // rows of the branch the package lacks
    double oldSum = 0;
    double newSum = 0;
};

// A requisite (column of T_INSTITUTION) the replacement changes.
struct RequisiteDifference {
    std::string column;  // "NAME"
    std::string caption; // "Наименование"
    std::string oldValue;
    std::string newValue; // as it will be stored
};

struct BranchComparison {
    std::int64_t target = 0;
    std::string targetName;
    std::string readName;
    std::size_t oldRows = 0; // rows of the target in the form
    std::size_t newRows = 0; // rows of the read institution
    // Sections and forms of study that differ, by section then form of study.
    std::vector<SectionDifference> sections;
    // Rows of the target in other forms: never shown, gone with the replacement.
    std::size_t otherFormRows = 0;
    std::vector<RequisiteDifference> requisites;

    bool sameData() const { return sections.empty() && otherFormRows == 0; }
    bool identical() const { return sameData() && requisites.empty(); }
};

// Compares the branch target of the database with the read institution
// `index`, as replaceBranch(conn, package, index, target, head, form) would
// write it; only reads. Throws MergeError as replaceBranch does.
BranchComparison compareBranch(db::Connection& conn, const BranchPackage& package,
                               std::size_t index, std::int64_t target, std::int64_t head, int form);

// The comparison as lines of text (lun7cli): a heading, a tab-separated
// table of the sections that differ, the requisites, or the sentence that
// nothing changes.
std::string comparisonText(const BranchComparison& comparison);

// A section and form of study as the comparison names them: "2.1.1",
// "Очная" ("Без учета формы обучения" for 0).
std::string sectionCode(int section);
std::string studyFormName(int vo);

// The window's texts, exactly as the user sees them.
inline constexpr std::string_view kMergeCaption = "Объединение данных филиала";
inline constexpr std::string_view kBranchArchiveName = "izfmw2i.zip";
// The chooser's filter, "label|pattern": the label names another file than
// the pattern, as it always has.
inline constexpr std::string_view kBranchArchiveFilter = "Архив ZIP (db1kvdf.zip)|izfmw2i.zip";
inline constexpr std::string_view kAddHint =
    "Нажмите кнопку  \"Добавить филиал\" если филиал отсутствует в списке \"Список филиалов в "
    "БД\".";
inline constexpr std::string_view kReplaceHint =
    "Нажмите кнопку  \"Заменить данные филиала\" если филиал присутствует в списке  \"Список "
    "филиалов в БД\".  Предварительно необходимо выбрать филиал из списка филиалов  БД.";
inline constexpr std::string_view kDatabaseBranchesTitle = "Список филиалов в БД";

Message noFileChosenMessage();                        // the chosen name does not exist
Message noBranchInPackageMessage();                   // a package without institutions
Message addedMessage(const std::string& readName);    // "… добавлен в БД."
Message replacedMessage(const std::string& readName); // "… заменен в БД"
// The question before a replacement (Yes/No), by whether the target has data.
Message replaceQuestion(const std::string& targetName, const std::string& readName,
                        bool targetHasData);
// The question before adding a read branch whose name (blanks around it
// aside) a branch of the database already has; none when no branch has it.
std::optional<Message> sameNameQuestion(const std::string& readName,
                                        const std::vector<DatabaseBranch>& branches);

} // namespace lun7::exchange
