/*
 * Lists the non-head institutions of the database, and writes a package institution into it either
 * as a new branch or in place of an existing branch. Each write runs in one db::Transaction: it
 * checks the head (and the target), writes the T_INSTITUTION record, then inserts the package rows
 * while reporting progress. An exception before commit keeps nothing. compareBranch makes the same
 * checks inside a read transaction and builds the BranchComparison that the dialog and
 * comparisonText show. The remaining functions produce the user's texts.
 */
#include "BranchMerge.h"

#include "core/NumberText.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"
#include "schema/Names.h"

#include <map>
#include <tuple>

namespace lun7::exchange {

namespace {

// Each plain notice of the merge uses the Information icon and the same caption.
Message information(std::string text) {
    return {Message::Icon::Information, "Сообщение", std::move(text)};
}

// How often a long write tells its progress, in rows.
constexpr std::size_t kProgressStep = 4096;

// The index is zero-based and the message is one-based: index 3 in a package of 2 institutions
// reports number 4 of 2. Each public function that takes an index comes here first, so a bad index
// throws MergeError before any database access.
const PackageInstitution& readInstitution(const BranchPackage& package, std::size_t index) {
    if (index >= package.institutions.size())
        throw MergeError("В файле нет филиала с номером " + std::to_string(index + 1) +
                         " (филиалов в файле: " + std::to_string(package.institutions.size()) +
                         ").");
    return package.institutions[index];
}

// The head a branch is put under: an institution of the database that is
// its own head.
void checkHead(db::Connection& conn, std::int64_t head) {
    db::Statement st(conn, "SELECT PARENT_ID FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", head);
    if (!st.step())
        throw MergeError("Головное учреждение (ID " + std::to_string(head) +
                         ") не найдено в БД. Данные филиала не загружены.");
    // A head has a PARENT_ID equal to its own ID. A NULL PARENT_ID, or one pointing to another ID,
    // means the institution is itself under a head and cannot take a branch.
    if (st.isNull(0) || st.getInt(0) != head)
        throw MergeError("Учреждение с ID " + std::to_string(head) +
                         " не является головным. Данные филиала не загружены.");
}

// The target of a replacement: a branch of the database, as the list of the
// window shows them (never a head, whose data no branch package replaces).
void checkTarget(db::Connection& conn, std::int64_t target) {
    db::Statement st(conn, "SELECT PARENT_ID FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", target);
    if (!st.step())
        throw MergeError("Филиал с ID " + std::to_string(target) +
                         " не найден в БД. Данные филиала не заменены.");
    // This is the reverse of checkHead: only a PARENT_ID equal to the ID is refused, so a record
    // with a NULL PARENT_ID still passes as a branch.
    if (!st.isNull(0) && st.getInt(0) == target)
        throw MergeError("Учреждение с ID " + std::to_string(target) +
                         " - головное, а не филиал. Данные филиала не заменены.");
}

// The record of the institution: ID, PARENT_ID, then the package's columns.
void insertInstitution(db::Connection& conn, const PackageInstitution& institution, std::int64_t id,
                       std::int64_t parent) {
    std::string columns = "ID, PARENT_ID";
    std::string marks = ":ID, :PARENT_ID";
    // Column slots start at 2, because ID and PARENT_ID are bound from the arguments rather than
    // from the package.
    for (std::size_t c = 2; c < kBranchInstitutionColumns.size(); ++c) {
        const std::string name(kBranchInstitutionColumns[c]);
        columns += ", " + name;
        marks += ", :" + name;
    }
    db::Statement st(conn, "INSERT INTO T_INSTITUTION (" + columns + ") VALUES (" + marks + ");");
    st.bind(":ID", id).bind(":PARENT_ID", parent);
    // Package values are bound by the same slot index c, which keeps the column list and the
    // values aligned.
    for (std::size_t c = 2; c < kBranchInstitutionColumns.size(); ++c)
        st.bind(":" + std::string(kBranchInstitutionColumns[c]), institution.values[c]);
    st.exec();
}

// The rows of the read institution under id, in the package's order.
void insertRows(db::Connection& conn, const BranchPackage& package, std::int64_t readId,
                std::int64_t id, int form, const MergeProgress& progress) {
    // The total is counted first so that each progress report can give rows written out of the
    // total.
    const std::size_t total = [&] {
        std::size_t n = 0;
        for (const PackageRow& r : package.rows)
            n += r.institution == readId ? 1 : 0;
        return n;
    }();
    db::Statement st(conn, "INSERT INTO T_DATA (" + schema::keyColumnList() + ", " +
                               schema::valueColumnList() + ") VALUES (" +
                               schema::keyColumnList(":") + ", " + schema::valueColumnList(":{}") +
                               ");");
    // The parameter names are built once, in column order from kFirstValueColumn, so that
    // parameters[i] binds r.values[i].
    std::vector<std::string> parameters;
    for (int k = schema::kFirstValueColumn; k <= schema::kLastValueColumn; ++k)
        parameters.push_back(":" + schema::valueColumnName(k));
    std::size_t written = 0;
    for (const PackageRow& r : package.rows) {
        if (r.institution != readId)
            continue;
        // Rows are stored under the given id, not the id they had in the package, and under the
        // form being merged.
        schema::bindKey(st, id, form, r.vo, r.section, r.row, r.dicVal);
        for (std::size_t i = 0; i < parameters.size(); ++i)
            st.bind(parameters[i], r.values[i].value_or(0.0));
        st.exec();
        // Resetting lets the one prepared statement be reused for the next row.
        st.reset();
        ++written;
        // Progress is reported after every 4096th row. A false answer throws MergeCancelled, so
        // the enclosing transaction is never committed.
        if (progress && written % kProgressStep == 0 && !progress(written, total))
            throw MergeCancelled();
    }
    // A final report always follows, so a branch of fewer than 4096 rows, or of none, still
    // reports once and can still be cancelled before commit.
    if (progress && !progress(written, total))
        throw MergeCancelled();
}

// A stored date (ISO text) as the regional settings show it: "25.12.2012",
// with the time when it has one.
std::string shownValue(const schema::InstitutionColumn& column, const db::Value& v) {
    std::string text = db::toText(v);
    // Only date columns whose text starts like YYYY-MM-DD are rewritten. "2012-12-25 14:30:00"
    // becomes "25.12.2012 14:30:00", and a midnight time in either form is dropped, giving
    // "25.12.2012".
    if (column.kind == schema::ColumnKind::Date && text.size() >= 10 && text[4] == '-' &&
        text[7] == '-') {
        std::string time = text.size() > 10 ? text.substr(10) : std::string();
        if (time == " 00:00:00" || time == "T00:00:00")
            time.clear();
        text = text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4) +
               (time.empty() ? "" : " " + time.substr(1));
    }
    return text;
}

// A column without an entry in the map comes back unchanged as its own caption.
std::string_view requisiteCaption(std::string_view column) {
    static const std::map<std::string_view, std::string_view> captions = {
        {"PARENT_ID", "Головное учреждение (ID)"},
        {"NAME", "Наименование"},
        {"NAME_FULL", "Полное наименование"},
        {"OKPO", "ОКПО"},
        {"TER", "Субъект РФ"},
        {"OKIN", "ОКИН"},
        {"POST", "Адрес"},
        {"Leader_Fio", "Руководитель"},
        {"Leader_Tel", "Телефон руководителя"},
        {"Responsible_Position", "Должность ответственного"},
        {"Responsible_Fio", "ФИО ответственного"},
        {"Responsible_Tel", "Телефон ответственного"},
        {"Data", "Дата"},
        {"TYPE_OU", "Тип учреждения"},
    };
    const auto it = captions.find(column);
    return it == captions.end() ? column : it->second;
}

double sumOf(const schema::DataValues& values) {
    double sum = 0;
    for (const auto& v : values)
        sum += v.value_or(0.0);
    return sum;
}

} // namespace

// In SQL, PARENT_ID <> ID is not true when PARENT_ID is NULL, so such institutions are left out
// along with the heads. hasData needs a row of the given form whose value sum exceeds 0; rows of
// other forms do not count.
std::vector<DatabaseBranch> databaseBranches(db::Connection& conn, int form) {
    db::Statement st(conn, "SELECT i.ID, i.PARENT_ID, i.NAME, EXISTS (SELECT 1 FROM T_DATA d "
                           "WHERE d.ID = i.ID AND d.ID_FORM = :ID_FORM AND " +
                               schema::valueSum("d.") +
                               " > 0) AS CheckData "
                               "FROM T_INSTITUTION i WHERE i.PARENT_ID <> i.ID ORDER BY i.ID;");
    st.bind(":ID_FORM", form);
    std::vector<DatabaseBranch> branches;
    while (st.step())
        branches.push_back({st.getInt(0), st.getInt(1), st.getText(2), st.getInt(3) != 0});
    return branches;
}

std::string institutionName(const PackageInstitution& institution) {
    return db::toText(institution.value("NAME"));
}

std::int64_t nextInstitutionId(db::Connection& conn) {
    // COALESCE makes an empty table give 1. With IDs 1, 3 and 7 the result is 8; gaps are not
    // reused.
    db::Statement st(conn, "SELECT COALESCE(MAX(T_INSTITUTION.ID), 0) + 1 FROM T_INSTITUTION;");
    st.step();
    return st.getInt(0);
}

bool institutionHasAnyData(db::Connection& conn, std::int64_t institution) {
    db::Statement st(conn,
                     "SELECT 1 FROM T_DATA WHERE ID = :ID AND " + schema::valueSum() + " > 0;");
    st.bind(":ID", institution);
    // One matching row is enough. Unlike databaseBranches, rows are not filtered by form here.
    return st.step();
}

std::size_t rowCountOf(const BranchPackage& package, std::size_t index) {
    // Rows are counted the same way insertRows counts its total: by the institution's id in the
    // package.
    const std::int64_t id = readInstitution(package, index).id();
    std::size_t n = 0;
    for (const PackageRow& r : package.rows)
        n += r.institution == id ? 1 : 0;
    return n;
}

std::int64_t addBranch(db::Connection& conn, const BranchPackage& package, std::size_t index,
                       std::int64_t head, int form, const MergeProgress& progress) {
    const PackageInstitution& institution = readInstitution(package, index);
    // Everything after this runs inside the transaction. If the head check, an insert or a
    // cancelled progress report throws, commit is never reached and nothing is kept.
    db::Transaction tx(conn);
    checkHead(conn, head);
    const std::int64_t id = nextInstitutionId(conn);
    insertInstitution(conn, institution, id, head);
    insertRows(conn, package, institution.id(), id, form, progress);
    tx.commit();
    return id;
}

void replaceBranch(db::Connection& conn, const BranchPackage& package, std::size_t index,
                   std::int64_t target, std::int64_t head, int form,
                   const MergeProgress& progress) {
    const PackageInstitution& institution = readInstitution(package, index);
    // Both checks come before the delete, so a refused replacement changes nothing.
    db::Transaction tx(conn);
    checkHead(conn, head);
    checkTarget(conn, target);
    // The schema's trigger takes every row of the institution with it.
    db::Statement remove(conn, "DELETE FROM T_INSTITUTION WHERE ID = :ID;");
    remove.bind(":ID", target);
    remove.exec();
    // The record comes back under the target's ID, so the branch keeps its ID. PARENT_ID becomes
    // head.
    insertInstitution(conn, institution, target, head);
    insertRows(conn, package, institution.id(), target, form, progress);
    tx.commit();
}

BranchComparison compareBranch(db::Connection& conn, const BranchPackage& package,
                               std::size_t index, std::int64_t target, std::int64_t head,
                               int form) {
    const PackageInstitution& institution = readInstitution(package, index);
    db::ReadTransaction snapshot(conn); // the record and the rows: one state
    checkHead(conn, head);
    checkTarget(conn, target);

    BranchComparison result;
    result.target = target;
    result.readName = institutionName(institution);

    // The requisites, as the replacement writes them.
    std::string columns;
    for (const schema::InstitutionColumn& c : schema::kInstitutionColumns)
        columns += (columns.empty() ? "" : ", ") + std::string(c.name);
    db::Statement record(conn, "SELECT " + columns + " FROM T_INSTITUTION WHERE ID = :ID;");
    record.bind(":ID", target);
    // The row exists, because checkTarget found it within the same snapshot.
    record.step();
    for (std::size_t i = 0; i < schema::kInstitutionColumns.size(); ++i) {
        const schema::InstitutionColumn& c = schema::kInstitutionColumns[i];
        const db::Value old = record.value(static_cast<int>(i));
        // NAME is read for the heading before the ID skip. ID itself is never compared, since the
        // replacement keeps it.
        if (c.name == "NAME")
            result.targetName = db::toText(old);
        if (c.name == "ID")
            continue;
        db::Value next; // the schema's default: NULL
        if (c.name == "PARENT_ID")
            next = head;
        else if (c.branchPackageSlot >= 0)
            next = institution.values[static_cast<std::size_t>(c.branchPackageSlot)];
        // Values are compared as they would be shown. In a date column, a stored "2012-12-25
        // 00:00:00" against "2012-12-25" from the package is no change, because both show as
        // 25.12.2012.
        const std::string before = shownValue(c, old);
        const std::string after = shownValue(c, next);
        if (before != after)
            result.requisites.push_back(
                {std::string(c.name), std::string(requisiteCaption(c.name)), before, after});
    }

    // The rows: the target's by key, then the package's against them.
    using Key = std::tuple<int, int, int, std::int64_t>; // section, form of study, row, entry
    std::map<Key, schema::DataValues> old;
    db::Statement rows(conn, "SELECT " + schema::dataColumnList() + " FROM T_DATA WHERE ID = :ID;");
    rows.bind(":ID", target);
    while (rows.step()) {
        const schema::DataRecord r = schema::readDataRecord(rows);
        // Rows of other forms are only counted: the replacement deletes them as well, but they are
        // not compared.
        if (r.form != form) {
            ++result.otherFormRows;
            continue;
        }
        // emplace keeps the first of two rows with the same key, so oldRows counts distinct keys.
        old.emplace(Key{r.section, r.vo, r.row, r.dicVal}, r.values);
    }
    result.oldRows = old.size();

    std::map<std::pair<int, int>, SectionDifference> groups;
    // operator[] creates a group on first use. Setting section and vo every time fills in a
    // freshly created one.
    auto group = [&](int section, int vo) -> SectionDifference& {
        SectionDifference& d = groups[{section, vo}];
        d.section = section;
        d.vo = vo;
        return d;
    };
    for (const auto& [key, values] : old)
        group(std::get<0>(key), std::get<1>(key)).oldSum += sumOf(values);
    for (const PackageRow& r : package.rows) {
        if (r.institution != institution.id())
            continue;
        ++result.newRows;
        SectionDifference& d = group(r.section, r.vo);
        // The package row is turned into the values insertRows would write, with empty as 0. As a
        // result, an empty database value against 0 counts as changed.
        schema::DataValues next{};
        for (std::size_t i = 0; i < next.size(); ++i)
            next[i] = r.values[i].value_or(0.0);
        d.newSum += sumOf(next);
        // A matched database row is erased, so each database row pairs with at most one package
        // row, and whatever is left afterwards was removed. A second package row with the same key
        // then counts as added.
        const auto found = old.find(Key{r.section, r.vo, r.row, r.dicVal});
        if (found == old.end()) {
            ++d.added;
            continue;
        }
        if (found->second != next)
            ++d.changed;
        old.erase(found);
    }
    for (const auto& [key, values] : old)
        ++group(std::get<0>(key), std::get<1>(key)).removed;
    // Groups with no changed, added or removed row are left out even though they hold sums. The
    // map's key order sorts the sections by section, then by form of study.
    for (const auto& [key, d] : groups)
        if (d.changed || d.added || d.removed)
            result.sections.push_back(d);
    return result;
}

std::string sectionCode(int section) {
    const schema::SectionInfo* info = schema::sectionInfo(section);
    // An unknown section falls back to its number as text.
    return info ? std::string(info->code) : std::to_string(section);
}

std::string studyFormName(int vo) {
    if (vo == 0)
        return "Без учета формы обучения";
    const std::string_view caption = schema::studyFormCaption(static_cast<schema::Vo>(vo));
    // A form of study without a caption is shown as its number.
    return caption.empty() ? std::to_string(vo) : std::string(caption);
}

std::string comparisonText(const BranchComparison& c) {
    std::string text = "Замена данных филиала \"" + c.targetName + "\" (ID " +
                       std::to_string(c.target) + ") данными \"" + c.readName + "\" из файла\n";
    text += "Строк в БД: " + std::to_string(c.oldRows) + ", в файле: " + std::to_string(c.newRows) +
            "\n";
    // An identical comparison returns early, without the requisites line.
    if (c.identical())
        return text + "Данные и реквизиты в файле совпадают с данными филиала в БД: замена "
                      "ничего не изменит.\n";
    if (c.sections.empty()) {
        text += "Данные разделов в файле совпадают с данными филиала в БД.\n";
    } else {
        text += "Раздел\tФорма обучения\tИзменится строк\tПоявится строк\tИсчезнет строк\t"
                "Сумма в БД\tСумма в файле\n";
        for (const SectionDifference& d : c.sections)
            text += sectionCode(d.section) + "\t" + studyFormName(d.vo) + "\t" +
                    std::to_string(d.changed) + "\t" + std::to_string(d.added) + "\t" +
                    std::to_string(d.removed) + "\t" + numberText(d.oldSum) + "\t" +
                    numberText(d.newSum) + "\n";
    }
    if (c.otherFormRows)
        text += "Исчезнет строк других форм: " + std::to_string(c.otherFormRows) + "\n";
    if (c.requisites.empty()) {
        text += "Реквизиты не изменятся.\n";
    } else {
        text += "Реквизит\tВ БД\tВ файле\n";
        for (const RequisiteDifference& r : c.requisites)
            text += r.caption + "\t" + r.oldValue + "\t" + r.newValue + "\n";
    }
    return text;
}

Message noFileChosenMessage() {
    return information("Файл izfmw2i.zip для объединения не выбран.");
}

Message noBranchInPackageMessage() {
    return information("В файле нет данных филиала.");
}

Message addedMessage(const std::string& readName) {
    return information(readName + " добавлен в БД.");
}

Message replacedMessage(const std::string& readName) {
    return information(readName + " заменен в БД");
}

Message replaceQuestion(const std::string& targetName, const std::string& readName,
                        bool targetHasData) {
    // "\r\n" separates the two lines of the question. The wording depends on whether the target
    // already has data.
    std::string text = targetHasData ? "В БД уже есть данные по: " + targetName + "\r\n" +
                                           "Заменить его данными: " + readName + "?"
                                     : "Заменить в БД данные: " + targetName + "\r\n" +
                                           "на данные: " + readName + "?";
    return {Message::Icon::Warning, "Сообщение", std::move(text)};
}

std::optional<Message> sameNameQuestion(const std::string& readName,
                                        const std::vector<DatabaseBranch>& branches) {
    // Blanks around both names are ignored, and the first match is enough to ask the question.
    const std::string name = trimBlanks(readName);
    for (const DatabaseBranch& b : branches)
        if (trimBlanks(b.name) == name)
            return Message{Message::Icon::Question, "Сообщение",
                           readName + " уже есть в БД. Добавить ещё один филиал?"};
    return std::nullopt;
}

} // namespace lun7::exchange
