// The delivered description of sections 2.6 to 3.3 (identifiers 10 to 19):
// the rows and columns that the grids, the control, the totals and the printed
// form rely on, and the cells that cannot be filled.
#include "FormDescriptionReader.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace lun7;
using namespace lun7::test;

namespace {

// Rows and value columns of each section as the printed form fills them. In
// the classifier sections 2.9 and 2.10 column 3 of the form is the classifier
// code, so their value columns start at 4.
struct CellTable {
    int section;
    int lastRow;
    int firstColumn;
    int lastColumn;
    bool fixedPage;
};

const CellTable kCellTable[] = {
    {10, 20, 3, 11, false}, // 2.6
    {11, 18, 3, 8, false},  // 2.7
    {12, 2, 3, 7, false},   // 2.8
    {13, 7, 4, 15, true},   // 2.9
    {14, 6, 4, 9, true},    // 2.10
    {15, 20, 3, 11, false}, // 2.11
    {16, 21, 3, 13, false}, // 3.1.1
    {17, 11, 3, 13, false}, // 3.1.2
    {18, 13, 3, 16, false}, // 3.2
    {19, 13, 3, 23, false}, // 3.3
};

// Cells that a control ratio or a totals rule reads: rows and columns of the
// form, both ranges inclusive. Cells compared with another section's data
// must also be open to input, or the ratio could never be met.
struct Ref {
    int section;
    int firstRow, lastRow;
    int firstColumn, lastColumn;
    bool comparedAcrossSections;
    const char* origin;
};

const Ref kRefs[] = {
    // Ratios within a section.
    {10, 1, 20, 3, 11, false, "2.6: columns 4<=3 ... 11<=10, rows 01 = 02+07+...+19, 03 = 04+06"},
    {11, 1, 18, 3, 8, false, "2.7: rows 01 = 02+17, 02 = 03..06 = 08,10,12..16"},
    {12, 1, 2, 3, 7, false, "2.8: columns 4, 6 <= 3; 5 <= 4; 7 <= 6"},
    {13, 1, 7, 4, 15, false, "2.9: column 4 = 7+9+12+14+15, row 04 = 01+02+03 = 05+06+07"},
    {14, 1, 6, 4, 9, false, "2.10: columns 5<=4, 7<=6, 9<=8, row 01 = 02+03"},
    {15, 1, 20, 3, 11, false, "2.11: row 01 = rows 02-20"},
    {16, 1, 20, 3, 13, false, "3.1.1: row 01 = 02+07+14..19, 07 = 08..13, 02 >= 03..06"},
    {17, 1, 11, 3, 13, false, "3.1.2: row 01 >= 02+09+10+11, 02 = 03..08"},
    {18, 1, 13, 3, 16, false, "3.2: column 3 = 4..9, 10 = 11..16, row 05 = 06..11"},
    {19, 1, 13, 3, 23, false, "3.3: column 3 = 4+6+...+22, row 05 = 06..11"},
    // Totals of the classifier sections and their classifier-row ratios.
    {13, 1, 4, 4, 15, false, "2.9 totals: row 04 = rows 01 to 03"},
    {14, 2, 2, 4, 9, false, "2.10 totals: row 02 from its countries"},
    {14, 4, 5, 4, 9, false, "2.10 totals: rows 04, 05 from their countries"},
    // Staff sections with each other.
    {16, 3, 14, 3, 3, true, "A1-A12: 3.1.1 rows 03-14"},
    {18, 1, 13, 3, 3, true, "A1-A13: 3.2 rows 01-13"},
    {19, 1, 13, 3, 3, true, "A1-A13: 3.3 rows 01-13"},
    {17, 2, 2, 3, 3, true, "A13: 3.1.2 row 02"},
    {16, 3, 14, 12, 12, true, "women: 3.1.1 column 12 rows 03-14"},
    {19, 1, 12, 4, 23, true, "women: 3.3 columns 5, 7, ..., 23 rows 01-12"},
    // Student sections against the intake and enrolment sections.
    {10, 1, 1, 3, 11, true, "B30-B38: 2.6 row 01"},
    {11, 15, 15, 4, 4, true, "B39: 2.7 column 4 row 15"},
    {11, 15, 15, 7, 7, true, "B40: 2.7 column 7 row 15"},
    {11, 17, 17, 4, 5, true, "B41, B43: 2.7 row 17"},
    {11, 17, 17, 7, 8, true, "B42, B44: 2.7 row 17"},
    {12, 2, 2, 4, 7, true, "B45, B46: 2.8 row 02"},
    {11, 1, 1, 3, 8, true, "B47-B52: 2.7 row 01"},
    {13, 1, 7, 4, 4, true, "B53-B59: 2.9 column 4"},
    {13, 4, 4, 6, 6, true, "B60: 2.9 column 6 row 04"},
    {14, 1, 1, 4, 9, true, "B61-B66: 2.10 row 01"},
    {15, 1, 1, 3, 3, true, "B67: 2.11 column 3 row 01"},
    {15, 1, 1, 6, 6, true, "B68: 2.11 column 6 row 01"},
    {15, 1, 1, 8, 9, true, "B69, B70: 2.11 row 01"},
    {15, 1, 1, 11, 11, true, "B71: 2.11 column 11 row 01"},
};

// Cells printed with "X": they must refuse input in the grid too.
struct Crossed {
    int section;
    int firstRow, lastRow;
    std::vector<int> columns;
};

const Crossed kCrossed[] = {
    {10, 2, 12, {9, 10, 11}},                     // 2.6: the master's programmes
    {16, 20, 20, {4, 5, 6, 7, 8, 9, 10, 11, 13}}, // 3.1.1 row 20
};

class FormDescriptionB : public ::testing::Test {
protected:
    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};

    std::map<int, RowDescription> rows(int section) { return describedRows(conn_, section); }

    std::vector<ColumnDescription> columns(int section, const char* table = "T_FORM_COL") {
        return describedColumns(conn_, section, table);
    }

    // Grid position (ID_COLUMN_NUM) of the value column of a form column.
    std::optional<int> position(int section, int column) {
        for (const auto& c : columns(section))
            if (c.type == 2 && c.field == gr(column))
                return c.number;
        return std::nullopt;
    }

    int count(const std::string& sql, int section) {
        db::Statement st(conn_, sql);
        st.add(kForm).add(section);
        return st.step() ? static_cast<int>(st.getInt(0)) : 0;
    }

    bool builtPage(int section) {
        return count("SELECT COUNT(*) FROM T_SECTION WHERE ID_FORM = :F AND ID_SECTION = :S AND "
                     "ID_TYPE = 2;",
                     section) == 1;
    }
};

TEST_F(FormDescriptionB, EveryRowOfThePrintedFormIsDescribedWithItsNumberAndNames) {
    for (const auto& t : kCellTable) {
        SCOPED_TRACE("section " + std::to_string(t.section));
        const auto described = rows(t.section);
        // Exactly the printed rows: a row more would be seeded and output but never printed.
        std::set<int> numbers;
        for (const auto& [number, row] : described)
            numbers.insert(number);
        std::set<int> expected;
        for (int r = 1; r <= t.lastRow; ++r)
            expected.insert(r);
        EXPECT_EQ(numbers, expected);

        for (const auto& [number, row] : described) {
            EXPECT_EQ(row.display, twoDigits(number));
            EXPECT_FALSE(row.name.empty()) << number;
            EXPECT_FALSE(row.shortName.empty()) << number;
            EXPECT_EQ(row.name.find_first_of("\r\n"), std::string::npos) << number;
        }
    }
}

TEST_F(FormDescriptionB, ColumnsRunWithoutGapsAndCarryTheValueColumnsOfThePrintedForm) {
    for (const auto& t : kCellTable) {
        SCOPED_TRACE("section " + std::to_string(t.section));
        EXPECT_EQ(builtPage(t.section), !t.fixedPage);
        const auto cols = columns(t.section);
        ASSERT_FALSE(cols.empty());

        for (std::size_t i = 0; i < cols.size(); ++i)
            EXPECT_EQ(cols[i].number, static_cast<int>(i) + 1);

        // A built grid starts with the frozen row name and row number; a fixed
        // page has its own, so its description lists the value columns only.
        std::size_t first = 0;
        if (!t.fixedPage) {
            ASSERT_GE(cols.size(), 2u);
            EXPECT_EQ(cols[0].field, "ID_ROW_NAME");
            EXPECT_EQ(cols[0].type, 1);
            EXPECT_EQ(cols[0].name, "Наименование показателей|1");
            EXPECT_EQ(cols[1].field, "ID_ROW");
            EXPECT_EQ(cols[1].type, 1);
            EXPECT_EQ(cols[1].name, "№ строки|2");
            first = 2;
        }

        std::vector<std::string> fields, expected;
        for (std::size_t i = first; i < cols.size(); ++i) {
            const auto& c = cols[i];
            SCOPED_TRACE(c.field);
            fields.push_back(c.field);
            EXPECT_EQ(c.type, 2);
            EXPECT_EQ(c.alignment, "3");
            EXPECT_FALSE(c.displayFormat.empty());
            EXPECT_FALSE(c.editFormat.empty());
            // The last heading level is the column's number in the form.
            const auto bar = c.name.rfind('|');
            ASSERT_NE(bar, std::string::npos);
            EXPECT_EQ("GR" + c.name.substr(bar + 1), c.field);
            EXPECT_EQ(c.name.find("||"), std::string::npos);
        }
        for (int k = t.firstColumn; k <= t.lastColumn; ++k)
            expected.push_back(gr(k));
        EXPECT_EQ(fields, expected);
    }
}

TEST_F(FormDescriptionB, EveryCellThatTheControlOrTheTotalsReadIsDescribed) {
    for (const auto& ref : kRefs) {
        SCOPED_TRACE(ref.origin);
        const auto described = rows(ref.section);
        for (int r = ref.firstRow; r <= ref.lastRow; ++r)
            EXPECT_TRUE(described.count(r)) << "row " << r;
        for (int c = ref.firstColumn; c <= ref.lastColumn; ++c)
            EXPECT_TRUE(position(ref.section, c).has_value()) << "column " << c;
    }
}

TEST_F(FormDescriptionB, CellsComparedWithOtherSectionsAreOpenToInput) {
    for (const auto& ref : kRefs) {
        if (!ref.comparedAcrossSections || !builtPage(ref.section))
            continue;
        SCOPED_TRACE(ref.origin);
        for (int c = ref.firstColumn; c <= ref.lastColumn; ++c) {
            const auto pos = position(ref.section, c);
            ASSERT_TRUE(pos.has_value()) << "column " << c;
            db::Statement st(conn_, "SELECT ID_Row FROM T_Cell_ReadOnly WHERE ID_Form = :F AND "
                                    "ID_Section = :S AND ID_Col = :C AND ID_Row BETWEEN :R1 "
                                    "AND :R2;");
            st.add(kForm).add(ref.section).add(*pos).add(ref.firstRow).add(ref.lastRow);
            while (st.step())
                ADD_FAILURE() << "row " << st.getInt(0) << " column " << c << " is read-only";
        }
    }
}

TEST_F(FormDescriptionB, AppendixRowsOnlyWhereTheBuiltPageShowsThemAndNumberedAfterTheMainRows) {
    for (const auto& t : kCellTable) {
        SCOPED_TRACE("section " + std::to_string(t.section));
        int lastMain = 0, firstAppendix = 0;
        for (const auto& [number, row] : rows(t.section)) {
            EXPECT_TRUE(row.sectionType == 1 || row.sectionType == 2) << number;
            if (row.sectionType == 1)
                lastMain = std::max(lastMain, number);
            else if (firstAppendix == 0 || number < firstAppendix)
                firstAppendix = number;
        }
        EXPECT_GT(lastMain, 0);
        const int heading = count("SELECT COUNT(*) FROM T_SECTION_Appendix WHERE ID_FORM = :F "
                                  "AND ID_SECTION = :S AND ID_TYPE = 2;",
                                  t.section);
        if (firstAppendix == 0) {
            EXPECT_EQ(heading, 0);
            EXPECT_TRUE(columns(t.section, "T_FORM_COL_Appendix").empty());
            continue;
        }
        EXPECT_FALSE(t.fixedPage);
        EXPECT_LT(lastMain, firstAppendix);
        EXPECT_EQ(heading, 1);
        const auto appendixColumns = columns(t.section, "T_FORM_COL_Appendix");
        EXPECT_TRUE(std::any_of(appendixColumns.begin(), appendixColumns.end(),
                                [](const ColumnDescription& c) { return c.field == "ID_ROW"; }));
    }
}

TEST_F(FormDescriptionB, CrossedCellsOfThePrintedFormAreReadOnly) {
    for (const auto& x : kCrossed) {
        SCOPED_TRACE("section " + std::to_string(x.section));
        for (int c : x.columns) {
            const auto pos = position(x.section, c);
            ASSERT_TRUE(pos.has_value()) << "column " << c;
            for (int r = x.firstRow; r <= x.lastRow; ++r) {
                db::Statement st(conn_, "SELECT COUNT(*) FROM T_Cell_ReadOnly WHERE ID_Form = :F "
                                        "AND ID_Section = :S AND ID_Row = :R AND ID_Col = :C;");
                st.add(kForm).add(x.section).add(r).add(*pos);
                ASSERT_TRUE(st.step());
                EXPECT_EQ(st.getInt(0), 1) << "row " << r << " column " << c;
            }
        }
    }
}

TEST_F(FormDescriptionB, ReadOnlyCellsPointAtMainRowsAndValueColumnsOfBuiltPages) {
    for (const auto& t : kCellTable) {
        SCOPED_TRACE("section " + std::to_string(t.section));
        db::Statement st(conn_, "SELECT ID_Row, ID_Col FROM T_Cell_ReadOnly WHERE ID_Form = :F "
                                "AND ID_Section = :S;");
        st.add(kForm).add(t.section);
        const auto described = rows(t.section);
        const auto cols = columns(t.section);
        while (st.step()) {
            const int row = static_cast<int>(st.getInt(0));
            const int col = static_cast<int>(st.getInt(1));
            SCOPED_TRACE("row " + std::to_string(row) + " position " + std::to_string(col));
            // Fixed pages lock their cells by their own rules and never read the list.
            EXPECT_FALSE(t.fixedPage);
            const auto r = described.find(row);
            ASSERT_NE(r, described.end());
            // Only the main grid paints and locks the listed cells.
            EXPECT_EQ(r->second.sectionType, 1);
            EXPECT_TRUE(std::any_of(cols.begin(), cols.end(), [&](const ColumnDescription& c) {
                return c.number == col && c.type == 2;
            }));
        }
    }
}

} // namespace
