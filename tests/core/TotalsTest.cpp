// The total rows of the classifier sections rebuilt from their classifier
// rows, and the classifier rows themselves.
#include "entry/Totals.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lun7;
using lun7::test::scalar;
using lun7::test::TempFolder;

namespace {

constexpr int kForm = 21;
constexpr std::int64_t kInstitution = 1;

class Totals : public ::testing::Test {
protected:
    SectionKey key(int section, int vo = 1) const { return {kInstitution, kForm, vo, section}; }

    // Sets one value of a classifier row, adding the row when it is missing.
    void put(int section, int row, std::int64_t entry, int gr, std::optional<double> value,
             int vo = 1) {
        const auto entries = classifierEntriesInRow(conn_, key(section, vo), row);
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            addClassifierRow(conn_, key(section, vo), row, entry);
        writeCell(conn_, key(section, vo), row, entry, gr, value);
    }

    // The ordinary rows of a section by row number.
    std::map<int, DumpRow> ordinary(int section, int vo = 1) {
        std::map<int, DumpRow> rows;
        for (const auto& r : dumpRows(conn_, kInstitution, section, vo))
            if (r.dicVal == 0)
                rows.emplace(r.row, r);
        return rows;
    }

    // One value of an ordinary row; the row must exist.
    std::optional<double> cell(int section, int row, int gr, int vo = 1) {
        const auto rows = ordinary(section, vo);
        auto it = rows.find(row);
        if (it == rows.end())
            throw std::runtime_error("no ordinary row " + std::to_string(section) + "/" +
                                     std::to_string(row));
        return it->second.values[std::size_t(gr - kFirstValueColumn)];
    }

    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};
};

TEST_F(Totals, RowTotalsOfSection211) {
    put(3, 1, 100001, 4, 10);
    put(3, 1, 100002, 4, 5);
    put(3, 2, 100003, 4, 3);
    put(3, 3, 100004, 4, 7);
    // A column holding only NULLs sums to NULL; NULLs beside numbers are left out.
    put(3, 3, 100004, 5, std::nullopt);
    put(3, 1, 100002, 5, std::nullopt);
    put(3, 1, 100001, 5, 2);

    updateTotals(conn_, kInstitution, kForm, 1);

    const auto rows = ordinary(3);
    ASSERT_EQ(rows.size(), 5u);
    const std::map<int, double> gr4 = {{1, 15}, {2, 3}, {3, 7}, {4, 0}, {5, 22}};
    for (auto [row, value] : gr4)
        EXPECT_EQ(rows.at(row).values[4 - 3], value) << "row " << row;
    EXPECT_EQ(cell(3, 1, 5), 2.0);
    EXPECT_EQ(cell(3, 3, 5), std::nullopt);
    EXPECT_EQ(cell(3, 4, 5), 0.0) << "seeded with zeros";
    EXPECT_EQ(cell(3, 5, 5), 2.0);
}

// Each section: which rows are rebuilt, the totals row and its sources. A
// classifier row in row r holds 2^r in GR4, so a sum shows which rows entered it.
TEST_F(Totals, EachClassifierSectionTotalsItsRows) {
    struct Case {
        int section;
        std::vector<int> rows; // rows with classifier rows
        int totalsRow;         // 0: none
        std::vector<int> sources;
    } cases[] = {
        {3, {1, 2, 3, 4}, 5, {1, 3, 4}},
        {4, {1, 2, 3, 4}, 5, {1, 3, 4}},
        {5, {1, 2, 3, 4, 5}, 6, {1, 3, 5}},
        {13, {1, 2, 3}, 4, {1, 2, 3}},
        {14, {2, 4, 5}, 0, {}},
    };
    for (const auto& c : cases)
        for (int row : c.rows) {
            put(c.section, row, 100001, 4, 1 << row);
            put(c.section, row, 100002, 4, 1 << row);
        }

    updateTotals(conn_, kInstitution, kForm, 1);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        for (int row : c.rows)
            EXPECT_EQ(cell(c.section, row, 4), 2.0 * (1 << row)) << "row " << row;
        if (c.totalsRow) {
            double sum = 0;
            for (int row : c.sources)
                sum += 2.0 * (1 << row);
            EXPECT_EQ(cell(c.section, c.totalsRow, 4), sum);
        }
    }
}

TEST_F(Totals, TypedRowsAndOtherInstitutionsAndFormsOfStudyStayUntouched) {
    // Typed rows: 2.1.2 rows 6-8, 2.1.3 rows 7-9 and its appendix, 2.9 rows 5-7, 2.10 rows 1, 3, 6.
    for (int s : {4, 5, 13, 14})
        seedMissingRows(conn_, key(s));
    conn_.exec("UPDATE T_DATA SET GR4 = 77 WHERE ID_SECTION = 4 AND ID_ROW >= 6;"
               "UPDATE T_DATA SET GR4 = 77 WHERE ID_SECTION = 5 AND ID_ROW >= 7;"
               "UPDATE T_DATA SET GR4 = 77 WHERE ID_SECTION = 13 AND ID_ROW >= 5;"
               "UPDATE T_DATA SET GR4 = 77 WHERE ID_SECTION = 14 AND ID_ROW IN (1, 3, 6);");
    const auto typedCount = scalar(conn_, "SELECT count(*) FROM T_DATA WHERE GR4 = 77;");
    ASSERT_EQ(typedCount, 3 + (3 + 7) + 3 + 3); // 2.1.3 has seven appendix rows

    // The same rows of another institution and another form of study.
    put(3, 1, 100001, 4, 9, 3);
    put(14, 2, 100001, 4, 9, 3);
    db::Statement other(conn_, "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, "
                               "DIC_VAL, GR4) VALUES (2, 21, 1, 3, 1, 100001, 9);");
    other.exec();

    put(3, 1, 100001, 4, 1);
    put(14, 2, 100001, 4, 1);
    updateTotals(conn_, kInstitution, kForm, 1);

    EXPECT_EQ(scalar(conn_, "SELECT count(*) FROM T_DATA WHERE GR4 = 77;"), typedCount);
    EXPECT_EQ(scalar(conn_, "SELECT count(*) FROM T_DATA WHERE GR4 = 9;"), 3);
    EXPECT_EQ(scalar(conn_, "SELECT count(*) FROM T_DATA WHERE (ID = 2 OR ID_VO = 3) "
                            "AND DIC_VAL = 0;"),
              0);
}

TEST_F(Totals, Column13Of213AddsTheFirstCoursesOf212InWholePersons) {
    // 2.1.2 GR6 (courses 1-2) per row, 2.1.3 GR9 (courses 3-7) per row.
    put(4, 1, 100001, 6, 12.5); // half: to the even 12
    put(4, 2, 100001, 6, 2.5);  // to 2
    put(4, 3, 100001, 6, 13.5); // to 14
    put(4, 4, 100001, 6, 7);
    put(4, 4, 100002, 6, 5); // row 4: 12
    put(5, 1, 100001, 9, 100);
    put(5, 2, 100001, 9, 200);
    put(5, 3, 100001, 9, std::nullopt); // NULL + n stays NULL
    put(5, 4, 100001, 9, 400);
    put(5, 5, 100001, 9, 30);

    updateTotals(conn_, kInstitution, kForm, 1);

    // 2.1.2 row 5 = rows 1 + 3 + 4 = 38; 2.1.3 row 6 GR9 = rows 1 + 3 + 5 = 130.
    struct Case {
        int row;
        std::optional<double> gr13;
    } cases[] = {
        {1, 100 + 12}, {2, 200 + 2}, {3, std::nullopt}, {5, 30 + 12}, {6, 130 + 38},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell(5, c.row, 13), c.gr13) << "row " << c.row;
    EXPECT_EQ(cell(5, 4, 13), 0.0) << "row 4 has no column 13";
}

TEST_F(Totals, RemovingTheLastClassifierRowOfARow) {
    for (int s : {3, 4, 5, 13})
        put(s, 1, 100001, 4, 6);
    put(14, 2, 100001, 4, 6);
    updateTotals(conn_, kInstitution, kForm, 1);
    ASSERT_EQ(cell(13, 4, 4), 6.0);

    for (int s : {3, 4, 5, 13})
        EXPECT_TRUE(deleteClassifierRow(conn_, key(s), 1, 100001));
    EXPECT_TRUE(deleteClassifierRow(conn_, key(14), 2, 100001));
    EXPECT_FALSE(deleteClassifierRow(conn_, key(14), 2, 100001)) << "already gone";
    updateTotals(conn_, kInstitution, kForm, 1);

    // 2.1.1-2.1.3: the row and the totals row are back with zeros.
    for (auto [s, totalsRow] : {std::pair{3, 5}, {4, 5}, {5, 6}}) {
        EXPECT_EQ(cell(s, 1, 4), 0.0) << s;
        EXPECT_EQ(cell(s, totalsRow, 4), 0.0) << s;
    }
    // 2.9 and 2.10: missing until their totals sub-page seeds them.
    EXPECT_EQ(ordinary(13).count(1), 0u);
    EXPECT_EQ(ordinary(13).count(4), 0u);
    EXPECT_EQ(ordinary(14).count(2), 0u);
}

TEST_F(Totals, Section29OnlyUnderFullTimeStudyAndNothingWithoutAFormOfStudy) {
    for (int s : {3, 13})
        put(s, 1, 100001, 4, 5, 5);
    put(14, 2, 100001, 4, 5, 5);
    // A stale total that only a run of 2.9 would replace.
    db::Statement stale(conn_, "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, "
                               "DIC_VAL, GR4) VALUES (1, 21, 5, 13, 1, 0, 99);");
    stale.exec();

    const auto before = scalar(conn_, "SELECT count(*) FROM T_DATA;");
    updateTotals(conn_, kInstitution, kForm, 0);
    EXPECT_EQ(scalar(conn_, "SELECT count(*) FROM T_DATA;"), before);

    updateTotals(conn_, kInstitution, kForm, 5);
    EXPECT_EQ(cell(3, 1, 4, 5), 5.0);
    EXPECT_EQ(cell(3, 5, 4, 5), 5.0);
    EXPECT_EQ(cell(14, 2, 4, 5), 5.0);
    EXPECT_EQ(cell(13, 1, 4, 5), 99.0);
    EXPECT_EQ(ordinary(13, 5).count(4), 0u);
}

TEST_F(Totals, AFailureHalfWayLeavesEveryTotalAsItWas) {
    put(3, 1, 100001, 4, 4);
    put(14, 2, 100001, 4, 4);
    updateTotals(conn_, kInstitution, kForm, 1);
    put(3, 1, 100001, 4, 40);
    put(14, 2, 100001, 4, 40);
    // The rows of 2.10 are rebuilt after those of 2.1.1-2.1.3.
    conn_.exec("CREATE TRIGGER refuse_14 BEFORE INSERT ON T_DATA WHEN NEW.ID_SECTION = 14 "
               "BEGIN SELECT RAISE(ABORT, 'x'); END;");

    EXPECT_THROW(updateTotals(conn_, kInstitution, kForm, 1), db::DbError);
    EXPECT_FALSE(conn_.inTransaction());
    EXPECT_EQ(cell(3, 1, 4), 4.0);
    EXPECT_EQ(cell(3, 5, 4), 4.0);
    EXPECT_EQ(cell(14, 2, 4), 4.0);
}

TEST_F(Totals, ClassifierRowsStartAtZeroAndAreNotAddedTwice) {
    addClassifierRow(conn_, key(5), 5, 100007);
    addClassifierRow(conn_, key(5), 5, 100003);
    addClassifierRow(conn_, key(5), 4, 100005);
    EXPECT_EQ(classifierEntriesInRow(conn_, key(5), 5),
              (std::vector<std::int64_t>{100003, 100007}));
    EXPECT_EQ(classifierEntriesInRow(conn_, key(5, 3), 5), std::vector<std::int64_t>{});

    EXPECT_EQ(scalar(conn_, "SELECT count(*) FROM T_DATA WHERE ID_ROW = 5 AND DIC_VAL = 100007 "
                            "AND ID_SECTION = 5 AND ID_VO = 1 AND ID = 1 AND ID_FORM = 21 AND "
                            "GR3 + GR4 + GR5 + GR6 + GR7 + GR8 + GR9 + GR10 + GR11 + GR12 + "
                            "GR13 + GR14 + GR15 + GR16 + GR17 + GR18 + GR19 + GR20 + GR21 + "
                            "GR22 + GR23 + GR24 + GR25 + GR26 + GR27 + GR28 = 0;"),
              1);

    try {
        addClassifierRow(conn_, key(5), 5, 100007);
        FAIL() << "a second line of the entry was added";
    } catch (const DuplicateEntry& e) {
        EXPECT_NE(std::string(e.what()).find("уже есть"), std::string::npos) << e.what();
    }
    EXPECT_EQ(classifierEntriesInRow(conn_, key(5), 5).size(), 2u);
    // The same entry in another row or form of study is another line.
    EXPECT_NO_THROW(addClassifierRow(conn_, key(5, 3), 5, 100007));
}

} // namespace
