#include "Totals.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/DataTable.h"

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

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

// Which ordinary rows a statement covers: rows up to a limit (bound as a
// parameter) or a fixed list.
struct Rows {
    int limit = 0;              // ID_ROW <= limit, when no list is given
    const char* list = nullptr; // "(2, 4, 5)"

    std::string condition() const {
        return list ? std::string("ID_ROW IN ") + list : std::string("ID_ROW <= :ID_ROW");
    }
    void bind(db::Statement& st) const {
        if (!list)
            st.add(limit);
    }
};

// Deletes the ordinary rows of a section that the next insert rebuilds.
void deleteOrdinary(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                    const Rows& rows) {
    db::Statement st(conn, "DELETE FROM T_DATA\n"
                           "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                           "  AND ID_SECTION = :ID_SECTION AND " +
                               rows.condition() + " AND DIC_VAL = 0;");
    st.add(id).add(form).add(vo).add(section);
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
    st.add(id).add(form).add(vo).add(section);
    rows.bind(st);
    st.exec();
}

// The totals row of a section: the sums of the classifier records of its
// source rows. None when the source rows hold no classifier record (GROUP BY
// over no record gives no row).
void insertTotalsRow(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                     int totalsRow, const char* sourceRows) {
    db::Statement st(conn, insertHead() +
                               "SELECT ID, ID_FORM, ID_VO, ID_SECTION, :TOTALS_ROW, 0, " +
                               columnSums() +
                               "\nFROM T_DATA\n"
                               "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                               "  AND ID_SECTION = :ID_SECTION AND ID_ROW IN " +
                               sourceRows +
                               " AND DIC_VAL <> 0\n"
                               "GROUP BY ID, ID_FORM, ID_VO, ID_SECTION;");
    st.add(totalsRow).add(id).add(form).add(vo).add(section);
    st.exec();
}

// Rows 1..sumLimit rebuilt from their classifier records (the ordinary rows
// up to deleteLimit go first), then the totals row.
void rebuildSection(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                    int deleteLimit, int sumLimit, int totalsRow, const char* sourceRows) {
    deleteOrdinary(conn, id, form, vo, section, Rows{deleteLimit});
    insertRowSums(conn, id, form, vo, section, Rows{sumLimit});
    insertTotalsRow(conn, id, form, vo, section, totalsRow, sourceRows);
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

// Column 13 of 2.1.3 (students on all courses) = its column 9 (courses 3 to
// 7) + column 6 of 2.1.2 (courses 1 and 2), in whole persons.
void updateColumn13(db::Connection& conn, std::int64_t id, int form, int vo) {
    std::map<int, double> firstCourses; // row of 2.1.2 -> GR6 rounded; NULL counts as 0
    {
        db::Statement st(conn, "SELECT ID_ROW, GR6 FROM T_DATA\n"
                               "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                               "  AND ID_SECTION = :ID_SECTION AND ID_ROW IN (1, 2, 3, 4, 5)\n"
                               "  AND DIC_VAL = 0;");
        st.add(id).add(form).add(vo).add(4);
        while (st.step())
            firstCourses[static_cast<int>(st.getInt(0))] =
                st.isNull(1) ? 0.0 : roundHalfEven(st.getDouble(1));
    }
    // (row of 2.1.3, row of 2.1.2)
    static constexpr std::array<std::pair<int, int>, 5> pairs = {
        {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {6, 5}}};
    db::Statement st(conn, "UPDATE T_DATA SET GR13 = GR9 + :ADD\n"
                           "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                           "  AND ID_SECTION = 5 AND ID_ROW = :ID_ROW AND DIC_VAL = 0;");
    for (auto [row, sourceRow] : pairs) {
        auto it = firstCourses.find(sourceRow);
        st.clearParameters();
        st.add(it == firstCourses.end() ? 0.0 : it->second).add(id).add(form).add(vo).add(row);
        st.exec();
    }
}

// The six key columns of one classifier record.
db::Statement& addKey(db::Statement& st, const SectionKey& key, int row, std::int64_t entry) {
    return st.add(key.institution).add(key.form).add(key.vo).add(key.section).add(row).add(entry);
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

    // 2.1.1 and 2.1.2: rows 1-5, row 5 = 1 + 3 + 4; 2.1.3: rows 1-6, row 6 = 1 + 3 + 5.
    // The shortened programmes (row 2; row 4 of 2.1.3) are parts of rows 1
    // and 3 and never enter the totals row.
    rebuildSection(conn, institution, form, vo, 3, 5, 5, 5, "(1, 3, 4)");
    rebuildSection(conn, institution, form, vo, 4, 5, 5, 5, "(1, 3, 4)");
    rebuildSection(conn, institution, form, vo, 5, 6, 6, 6, "(1, 3, 5)");

    // A row without classifier records is shown with zeros, not missing.
    for (int section : {3, 4, 5})
        seedMissingRows(conn, SectionKey{institution, form, vo, section});

    updateColumn13(conn, institution, form, vo);

    // 2.10: rows 2, 4, 5 from their countries; rows 1, 3, 6 are typed in.
    const Rows countries{0, "(2, 4, 5)"};
    deleteOrdinary(conn, institution, form, vo, 14, countries);
    insertRowSums(conn, institution, form, vo, 14, countries);

    // 2.9 is filled in for full-time study only: rows 1-3, row 4 = 1 + 2 + 3.
    if (vo == 1)
        rebuildSection(conn, institution, form, vo, 13, 4, 3, 4, "(1, 2, 3)");

    tx.commit();
}

void addClassifierRow(db::Connection& conn, const SectionKey& key, int row, std::int64_t entry) {
    if (entry == 0)
        throw std::invalid_argument("classifier row without an entry (DIC_VAL 0)");
    {
        db::Statement st(conn, "SELECT 1 FROM T_DATA WHERE " + schema::keyCondition() + ";");
        addKey(st, key, row, entry);
        if (st.step())
            throw DuplicateEntry(kDuplicateText);
    }
    // Every value column 0: a new line counts as no data until typed in.
    static const std::string zeros = schema::valueColumnList("0");
    db::Statement st(conn,
                     insertHead() + "VALUES (" + schema::keyColumnList(":") + ", " + zeros + ");");
    addKey(st, key, row, entry);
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
    addKey(st, key, row, entry);
    return st.exec() > 0;
}

std::vector<std::int64_t> classifierEntriesInRow(db::Connection& conn, const SectionKey& key,
                                                 int row) {
    db::Statement st(conn, "SELECT DIC_VAL FROM T_DATA\n"
                           "WHERE ID = :ID AND ID_FORM = :ID_FORM AND ID_VO = :ID_VO\n"
                           "  AND ID_SECTION = :ID_SECTION AND ID_ROW = :ID_ROW AND DIC_VAL <> 0\n"
                           "ORDER BY DIC_VAL;");
    st.add(key.institution).add(key.form).add(key.vo).add(key.section).add(row);
    std::vector<std::int64_t> entries;
    while (st.step())
        entries.push_back(st.getInt(0));
    return entries;
}

} // namespace lun7
