#include "Totals.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/ClassifierSections.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <cmath>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lun7 {

namespace {

const std::string& insertHead() {
    static const std::string text =
        "INSERT INTO T_DATA (" + schema::keyColumnList() + ", " + schema::valueColumnList() + ")\n";
    return text;
}

// SUM of the classifier records, as the engine computes it: NULLs are left
// out, and a column holding only NULLs sums to NULL.
const std::string& columnSums() {
    static const std::string text = schema::valueColumnList("SUM({})");
    return text;
}

// "(1, 3, 4)"
std::string rowList(std::span<const int> rows) {
    std::string list;
    for (int row : rows)
        list += (list.empty() ? "(" : ", ") + std::to_string(row);
    return list + ")";
}

// The parameters :ID, :ID_FORM, :ID_VO and :ID_SECTION of a section's rows.
db::Statement& bindSection(db::Statement& st, std::int64_t id, int form, int vo, int section) {
    return st.bind(":ID", id)
        .bind(":ID_FORM", form)
        .bind(":ID_VO", vo)
        .bind(":ID_SECTION", section);
}

// Which ordinary rows a statement covers: rows up to a limit (bound as a
// parameter) or a fixed list.
struct Rows {
    int limit = 0;               // ID_ROW <= limit, when no list is given
    std::span<const int> list{}; // the rows

    std::string condition() const {
        return list.empty() ? std::string("ID_ROW <= :ID_ROW") : "ID_ROW IN " + rowList(list);
    }
    void bind(db::Statement& st) const {
        if (list.empty())
            st.bind(":ID_ROW", limit);
    }
};

// Deletes the ordinary rows of a section that the next insert rebuilds.
void deleteOrdinary(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                    const Rows& rows) {
    db::Statement st(conn, "DELETE FROM T_DATA\n"
                           "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                           "  AND ID_SECTION = :ID_SECTION AND " +
                               rows.condition() + " AND DIC_VAL = 0;");
    bindSection(st, id, form, vo, section);
    rows.bind(st);
    st.exec();
}

// One ordinary row per row that holds classifier records, with their sums.
void insertRowSums(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                   const Rows& rows) {
    db::Statement st(conn, insertHead() + "SELECT ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, 0, " +
                               columnSums() +
                               "\nFROM T_DATA\n"
                               "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                               "  AND ID_SECTION = :ID_SECTION AND " +
                               rows.condition() +
                               " AND DIC_VAL <> 0\n"
                               "GROUP BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW;");
    bindSection(st, id, form, vo, section);
    rows.bind(st);
    st.exec();
}

// The totals row of a section: the sums of the classifier records of its
// source rows. None when the source rows hold no classifier record (GROUP BY
// over no record gives no row).
void insertTotalsRow(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                     int totalsRow, std::span<const int> sourceRows) {
    db::Statement st(conn, insertHead() +
                               "SELECT ID, ID_FORM, ID_VO, ID_SECTION, :TOTALS_ROW, 0, " +
                               columnSums() +
                               "\nFROM T_DATA\n"
                               "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                               "  AND ID_SECTION = :ID_SECTION AND ID_ROW IN " +
                               rowList(sourceRows) +
                               " AND DIC_VAL <> 0\n"
                               "GROUP BY ID, ID_FORM, ID_VO, ID_SECTION;");
    bindSection(st, id, form, vo, section).bind(":TOTALS_ROW", totalsRow);
    st.exec();
}

// The ordinary rows of a classifier section rebuilt as its totals describe.
void rebuildSection(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                    const schema::SectionTotals& totals) {
    const Rows rebuilt = totals.rebuiltUpTo > 0 ? Rows{totals.rebuiltUpTo} : Rows{0, totals.summed};
    const Rows summed = totals.summedUpTo > 0 ? Rows{totals.summedUpTo} : Rows{0, totals.summed};
    deleteOrdinary(conn, id, form, vo, section, rebuilt);
    insertRowSums(conn, id, form, vo, section, summed);
    if (totals.totalsRow > 0)
        insertTotalsRow(conn, id, form, vo, section, totals.totalsRow, totals.totalsOf);
    // A row without classifier records is shown with zeros, not missing.
    if (totals.seeded)
        seedMissingRows(conn, SectionKey{id, form, vo, section});
}

// Nearest whole number, halves to the even one (12.5 -> 12, 13.5 -> 14),
// whatever rounding mode the process runs in.
double roundHalfEven(double x) {
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// A column filled from the section's own column and another section's, the
// other section's values in whole persons (kStudentsOfAllCourses).
void updateAddedColumn(db::Connection& conn, std::int64_t id, int form, int vo,
                       const schema::AddedColumn& added) {
    std::vector<int> sourceRows;
    for (auto [row, sourceRow] : added.rows)
        sourceRows.push_back(sourceRow);
    std::map<int, double> source; // row of fromSection -> its value rounded; NULL counts as 0
    {
        db::Statement st(conn, "SELECT ID_ROW, " + schema::valueColumnName(added.fromColumn) +
                                   " FROM T_DATA\n"
                                   "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                                   "  AND ID_SECTION = :ID_SECTION AND ID_ROW IN " +
                                   rowList(sourceRows) + "\n  AND DIC_VAL = 0;");
        bindSection(st, id, form, vo, added.fromSection);
        while (st.step())
            source[static_cast<int>(st.getInt(0))] =
                st.isNull(1) ? 0.0 : roundHalfEven(st.getDouble(1));
    }
    db::Statement st(conn, "UPDATE T_DATA SET " + schema::valueColumnName(added.column) + " = " +
                               schema::valueColumnName(added.ownColumn) +
                               " + :ADD\n"
                               "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                               "  AND ID_SECTION = :ID_SECTION AND ID_ROW = :ID_ROW AND "
                               "DIC_VAL = 0;");
    for (auto [row, sourceRow] : added.rows) {
        auto it = source.find(sourceRow);
        st.clearParameters();
        st.bind(":ADD", it == source.end() ? 0.0 : it->second);
        bindSection(st, id, form, vo, added.section).bind(":ID_ROW", row);
        st.exec();
    }
}

// The six key columns of one classifier record.
void bindKey(db::Statement& st, const SectionKey& key, int row, std::int64_t entry) {
    schema::bindKey(st, key.institution, key.form, key.vo, key.section, row, entry);
}

const char* const kDuplicateText = "Эта запись уже есть в строке. Повторная запись учла бы "
                                   "значения дважды.";

} // namespace

void updateTotals(db::Connection& conn, std::int64_t institution, int form, int vo) {
    if (vo == 0)
        return;
    // One unit: a statement that fails half-way must not leave a deleted
    // total without its reinsertion.
    db::Transaction tx(conn);
    for (const schema::ClassifierSection& section : schema::classifierSections()) {
        // 2.9 is filled in for full-time study only.
        const schema::SectionInfo* info = schema::sectionInfo(section.section);
        if (info && info->fullTimeOnly && vo != static_cast<int>(schema::Vo::FullTime))
            continue;
        rebuildSection(conn, institution, form, vo, section.section, section.totals);
    }
    // After its own section and the other one are rebuilt and seeded.
    updateAddedColumn(conn, institution, form, vo, schema::kStudentsOfAllCourses);
    tx.commit();
}

void addClassifierRow(db::Connection& conn, const SectionKey& key, int row, std::int64_t entry) {
    if (entry == 0)
        throw std::invalid_argument("classifier row without an entry (DIC_VAL 0)");
    {
        db::Statement st(conn, "SELECT 1 FROM T_DATA WHERE " + schema::keyCondition() + ";");
        bindKey(st, key, row, entry);
        if (st.step())
            throw DuplicateEntry(kDuplicateText);
    }
    // Every value column 0: a new line counts as no data until typed in.
    static const std::string zeros = schema::valueColumnList("0");
    db::Statement st(conn,
                     insertHead() + "VALUES (" + schema::keyColumnList(":") + ", " + zeros + ");");
    bindKey(st, key, row, entry);
    try {
        st.exec();
    } catch (const db::DbError& e) {
        // Another writer got there between the check and the insert.
        if (e.duplicateKey())
            throw DuplicateEntry(kDuplicateText);
        throw;
    }
}

bool deleteClassifierRow(db::Connection& conn, const SectionKey& key, int row, std::int64_t entry) {
    if (entry == 0)
        return false; // an ordinary row is never a classifier row
    db::Statement st(conn, "DELETE FROM T_DATA WHERE " + schema::keyCondition() + ";");
    bindKey(st, key, row, entry);
    return st.exec() > 0;
}

std::vector<std::int64_t> classifierEntriesInRow(db::Connection& conn, const SectionKey& key,
                                                 int row) {
    db::Statement st(conn, "SELECT DIC_VAL FROM T_DATA\n"
                           "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                           "  AND ID_SECTION = :ID_SECTION AND ID_ROW = :ID_ROW AND DIC_VAL <> 0\n"
                           "ORDER BY DIC_VAL;");
    bindSection(st, key.institution, key.form, key.vo, key.section).bind(":ID_ROW", row);
    std::vector<std::int64_t> entries;
    while (st.step())
        entries.push_back(st.getInt(0));
    return entries;
}

} // namespace lun7
