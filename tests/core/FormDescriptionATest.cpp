// The delivered description of sections 1.1 to 2.5 of the form (section
// identifiers 1 to 9): the rows and columns the grids are built from, the
// cells the control ratios and the totals read, and the locked cells.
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
#include <tuple>
#include <vector>

using namespace lun7;
using namespace lun7::test;

namespace {

// Rows and value columns of each section as the printed form and the package
// carry them. In the classifier sections (not built) column 3 of the printed
// form is the classifier code, so their value columns start at 4.
struct SectionShape {
    int section;
    bool built;
    int lastRow;
    int firstAppendixRow; // 0: no appendix rows
    int firstCol;
    int lastCol;
};

const SectionShape kSections[] = {
    {1, true, 5, 0, 3, 3},     // 1.1
    {2, true, 3, 0, 3, 6},     // 1.2
    {3, false, 5, 0, 4, 9},    // 2.1.1
    {4, false, 8, 0, 4, 9},    // 2.1.2
    {5, false, 16, 10, 4, 25}, // 2.1.3
    {6, true, 17, 0, 3, 6},    // 2.2
    {7, true, 16, 0, 3, 13},   // 2.3
    {8, true, 4, 0, 3, 6},     // 2.4
    {9, true, 5, 4, 3, 7},     // 2.5
};

class FormDescriptionA : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder(TempFolder::Db::Head);
        conn_ = new db::Connection(folder_->openDatabase());
    }
    static void TearDownTestSuite() {
        delete conn_;
        delete folder_;
        conn_ = nullptr;
        folder_ = nullptr;
    }

    static std::map<int, RowDescription> rows(int section) {
        return describedRows(*conn_, section);
    }

    static std::vector<ColumnDescription> columns(int section,
                                                  const std::string& table = "T_FORM_COL") {
        return describedColumns(*conn_, section, table);
    }

    static std::optional<ColumnDescription> valueColumn(int section, int col,
                                                        const std::string& table) {
        for (const auto& c : columns(section, table))
            if (c.type == 2 && c.field == "GR" + std::to_string(col))
                return c;
        return std::nullopt;
    }

    static bool hasAppendixHeading(int section) {
        db::Statement st(*conn_, "SELECT count(*) FROM T_SECTION_Appendix "
                                 "WHERE ID_FORM = :F AND ID_SECTION = :S AND ID_TYPE = 2;");
        st.add(kForm).add(section);
        st.step();
        return st.getInt(0) > 0;
    }

    static TempFolder* folder_;
    static db::Connection* conn_;
};

TempFolder* FormDescriptionA::folder_ = nullptr;
db::Connection* FormDescriptionA::conn_ = nullptr;

// A set of cells: one section, some rows, a run of columns.
struct Cells {
    int section;
    std::vector<int> rows;
    int firstCol;
    int lastCol;
    const char* source;
};

std::vector<int> range(int first, int last) {
    std::vector<int> r;
    for (int i = first; i <= last; ++i)
        r.push_back(i);
    return r;
}

// Every cell of sections 1 to 9 that a control ratio or a totals rule reads.
// Between-section ratios are listed by their cells in these sections only.
const std::vector<Cells> kRatioCells = {
    // within-section ratios
    {2, range(1, 3), 3, 6, "1.2: гр.3 = гр.4+5, гр.6 <= гр.5"},
    {2, {1, 2}, 3, 6, "1.2: стр.02 <= стр.01"},
    {3, {1, 2}, 4, 9, "2.1.1: стр.02 <= стр.01"},
    {4, {1, 2, 3, 4, 6, 7, 8}, 4, 9, "2.1.2: стр.06-08 <= стр.01, 03, 04"},
    {4, range(6, 8), 4, 6, "2.1.2: гр.6 = гр.4+5 в стр.06-08"},
    {5, {1, 2, 3, 4, 5, 7, 8, 9}, 4, 25, "2.1.3: стр.02, 04, 07-09 <= стр.01, 03, 05"},
    {5, range(7, 9), 4, 9, "2.1.3: гр.9 = гр.4-8 в стр.07-09"},
    {5, range(10, 15), 4, 4, "2.1.3: строки справки"},
    {5, {6}, 17, 17, "2.1.3: стр.11-13 <= гр.17 стр.06"},
    {3, {5}, 5, 5, "2.1.3: стр.10 <= раздел 2.1.1 гр.5 стр.05"},
    {6, range(1, 16), 3, 6, "2.2: гр.3 = гр.4+5+6; стр.01, 07 суммы; 13 <= 12, 14 <= 13"},
    {7, range(1, 14), 3, 13, "2.3: стр.01, 05 суммы; 09-14 части"},
    {8, range(1, 4), 3, 6, "2.4: гр.3 = гр.4+5+6; стр.03 <= стр.02"},
    {9, range(1, 3), 4, 5, "2.5: гр.5 <= гр.4"},
    // between-section ratios
    {7, {1}, 3, 13, "2.3 стр.01 = 2.1.1, 2.1.3"},
    {7, range(2, 5), 3, 3, "2.3 гр.3 = 2.1.1 стр.01"},
    {7, range(2, 5), 7, 7, "2.3 гр.7 = 2.1.1 стр.03"},
    {7, range(2, 5), 11, 11, "2.3 гр.11 = 2.1.1 стр.04"},
    {7, {5}, 4, 13, "2.3 стр.05 = 2.1.2 + 2.1.3"},
    {7, {2, 3, 4, 9}, 5, 6, "2.9 = 2.3 выпуск"},
    {7, {2, 3, 4, 9}, 9, 10, "2.9 = 2.3 выпуск"},
    {7, {2, 3, 4, 9}, 13, 13, "2.9 = 2.3 выпуск"},
    {7, {9, 13, 14}, 3, 3, "2.3 = 2.7"},
    {7, {9, 13, 14}, 7, 7, "2.3 = 2.7"},
    {7, {13, 14}, 11, 11, "2.3 = 2.8"},
    {3, {1, 3, 4}, 4, 9, "2.3, 2.6, 2.7 = 2.1.1"},
    {3, {5}, 5, 5, "2.10, 2.11, 2.2 = 2.1.1 гр.5 стр.05"},
    {3, {5}, 9, 9, "2.10 = 2.1.1 гр.9 стр.05"},
    {4, {1, 3, 4, 5}, 8, 8, "2.3, 2.10 = 2.1.2 гр.8"},
    {4, {5}, 9, 9, "2.11 = 2.1.2 гр.9 стр.05"},
    {4, range(6, 8), 6, 6, "2.1.3 гр.13 стр.07-09 = 2.1.2 гр.6 стр.06-08"},
    {5, {1, 3, 5}, 11, 11, "2.3 стр.05 = 2.1.3 гр.11"},
    {5, {1, 3, 5}, 13, 15, "2.3 стр.01 = 2.1.3 гр.13-15"},
    {5, {1, 3, 5, 6}, 17, 17, "2.3, 2.9 = 2.1.3 гр.17"},
    {5, {1, 3, 5, 6}, 19, 19, "2.3, 2.9 = 2.1.3 гр.19"},
    {5, {6}, 11, 13, "2.10, 2.11 = 2.1.3 стр.06"},
    {5, {6}, 20, 20, "2.11 = 2.1.3 гр.20 стр.06"},
    {5, range(7, 9), 9, 9, "2.1.3 гр.13 = 2.1.2 гр.6 + 2.1.3 гр.9"},
    {5, range(7, 9), 13, 13, "2.1.3 гр.13 = 2.1.2 гр.6 + 2.1.3 гр.9"},
    {6, {1, 7, 17}, 3, 3, "движение численности: 2.2 стр.17 + 01 - 07"},
    // ratios inside classifier rows, read on the rows that carry them
    {3, {1, 2, 3, 4}, 4, 9, "2.1.1: гр.5 = гр.6-9, гр.5 <= гр.4"},
    {4, {1, 2, 3, 4}, 4, 9, "2.1.2: гр.6 = гр.4+5, гр.7-9 <= гр.6"},
    {5, range(1, 5), 4, 25, "2.1.3: гр.9, 17, 21 суммы и их части"},
    // totals of the classifier sections
    {3, range(1, 5), 4, 9, "итоги 2.1.1: стр.05 = 01+03+04"},
    {4, range(1, 5), 4, 9, "итоги 2.1.2: стр.05 = 01+03+04"},
    {5, range(1, 6), 4, 25, "итоги 2.1.3: стр.06 = 01+03+05"},
    {5, {1, 2, 3, 5, 6}, 9, 9, "2.1.3 гр.13 = гр.9 + 2.1.2 гр.6"},
    {5, {1, 2, 3, 5, 6}, 13, 13, "2.1.3 гр.13 = гр.9 + 2.1.2 гр.6"},
    {4, range(1, 5), 6, 6, "2.1.3 гр.13 = гр.9 + 2.1.2 гр.6"},
};

TEST_F(FormDescriptionA, EveryRowOfTheFormIsDescribedWithItsNumberAndName) {
    for (const auto& s : kSections) {
        SCOPED_TRACE("section " + std::to_string(s.section));
        const auto described = rows(s.section);
        std::set<int> numbers;
        for (const auto& [num, row] : described)
            numbers.insert(num);
        const auto expected = range(1, s.lastRow);
        EXPECT_EQ(numbers, std::set<int>(expected.begin(), expected.end()));
        for (const auto& [num, row] : described) {
            SCOPED_TRACE("row " + std::to_string(num));
            EXPECT_EQ(row.display, twoDigits(num));
            EXPECT_FALSE(row.name.empty());
            const bool appendix = s.firstAppendixRow != 0 && num >= s.firstAppendixRow;
            EXPECT_EQ(row.sectionType, appendix ? 2 : 1);
        }
    }
}

TEST_F(FormDescriptionA,
       MainRowsAreNumberedBelowAppendixRowsAndAppendixHeadingsBelongToBuiltPages) {
    for (const auto& s : kSections) {
        SCOPED_TRACE("section " + std::to_string(s.section));
        int lastMain = 0, firstAppendix = 1000;
        for (const auto& [num, row] : rows(s.section)) {
            if (row.sectionType == 1)
                lastMain = std::max(lastMain, num);
            else
                firstAppendix = std::min(firstAppendix, num);
        }
        EXPECT_LT(lastMain, firstAppendix);
        // A built page shows its appendix rows under a heading of their own;
        // a fixed page has its appendix grid in the window and no heading record.
        EXPECT_EQ(hasAppendixHeading(s.section), s.built && s.firstAppendixRow != 0);
        if (hasAppendixHeading(s.section)) {
            db::Statement st(*conn_, "SELECT CAPTION, OKEI FROM T_SECTION_Appendix "
                                     "WHERE ID_FORM = :F AND ID_SECTION = :S;");
            st.add(kForm).add(s.section);
            ASSERT_TRUE(st.step());
            EXPECT_FALSE(st.getText(0).empty());
            EXPECT_NE(st.getText(1).find("ОКЕИ"), std::string::npos);
        }
    }
}

// Checks one grid's column list: positions 1, 2, 3 ... without gaps, value
// columns named GRk with the form's column number k as the last heading level,
// each field once, and a display format on every value column. The appendix
// grid of 2.1.3 is part of the window, whose value column is headed " | ":
// its record carries that heading and the column's format only.
void expectWellFormedColumns(const std::vector<ColumnDescription>& cols, bool numbered = true) {
    std::set<std::string> fields;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const auto& c = cols[i];
        SCOPED_TRACE("column " + std::to_string(c.number) + " " + c.field);
        EXPECT_EQ(c.number, static_cast<int>(i) + 1);
        EXPECT_TRUE(fields.insert(c.field).second);
        if (c.type == 2) {
            ASSERT_EQ(c.field.rfind("GR", 0), 0u);
            const auto bar = c.name.rfind('|');
            ASSERT_NE(bar, std::string::npos);
            if (numbered) {
                EXPECT_EQ(c.name.substr(bar + 1), c.field.substr(2));
            }
            EXPECT_FALSE(c.displayFormat.empty());
        } else {
            EXPECT_EQ(c.type, 1);
            EXPECT_TRUE(c.field == "ID_ROW" || c.field == "ID_ROW_NAME");
        }
    }
}

TEST_F(FormDescriptionA, GridsHaveTheirColumnsInOrderWithTheFormsColumnNumbers) {
    for (const auto& s : kSections) {
        SCOPED_TRACE("section " + std::to_string(s.section));
        const auto main = columns(s.section);
        ASSERT_FALSE(main.empty());
        expectWellFormedColumns(main);
        for (int col = s.firstCol; col <= s.lastCol; ++col)
            EXPECT_TRUE(valueColumn(s.section, col, "T_FORM_COL")) << "GR" << col;

        if (s.built) {
            // Row name and row number come first and stay in place.
            ASSERT_GE(main.size(), 3u);
            EXPECT_EQ(main[0].field, "ID_ROW_NAME");
            EXPECT_EQ(main[0].type, 1);
            EXPECT_EQ(main[1].field, "ID_ROW");
            EXPECT_EQ(main[1].type, 1);
        } else {
            // The fixed pages place their own descriptive columns.
            for (const auto& c : main)
                EXPECT_EQ(c.type, 2) << c.field;
        }

        const auto appendix = columns(s.section, "T_FORM_COL_Appendix");
        expectWellFormedColumns(appendix, s.built);
        if (s.firstAppendixRow == 0)
            EXPECT_TRUE(appendix.empty());
        else if (s.built) {
            ASSERT_GE(appendix.size(), 3u);
            EXPECT_EQ(appendix[0].field, "ID_ROW_NAME");
            EXPECT_EQ(appendix[1].field, "ID_ROW");
            EXPECT_EQ(appendix[1].type, 1);
        }
    }
}

TEST_F(FormDescriptionA, FixedPagesDescribeExactlyTheValueColumnsOfTheirGrids) {
    const std::map<int, std::vector<std::string>> grids = {
        {3, {"GR4", "GR5", "GR6", "GR7", "GR8", "GR9"}},
        {4, {"GR4", "GR5", "GR6", "GR7", "GR8", "GR9"}},
        {5,
         {"GR4",  "GR5",  "GR6",  "GR7",  "GR8",  "GR9",  "GR10", "GR11", "GR12", "GR13", "GR14",
          "GR15", "GR16", "GR17", "GR18", "GR19", "GR20", "GR21", "GR22", "GR23", "GR24", "GR25"}},
    };
    for (const auto& [section, fields] : grids) {
        SCOPED_TRACE("section " + std::to_string(section));
        std::vector<std::string> described;
        for (const auto& c : columns(section))
            described.push_back(c.field);
        EXPECT_EQ(described, fields);
    }
    // The appendix grid of 2.1.3 has the one value column GR4, shown as whole people.
    const auto appendix = columns(5, "T_FORM_COL_Appendix");
    ASSERT_EQ(appendix.size(), 1u);
    EXPECT_EQ(appendix[0].field, "GR4");
    EXPECT_EQ(appendix[0].displayFormat, "0");
    EXPECT_EQ(appendix[0].name, " | ");
    // The heading of the fixed totals grid is the one the window shows.
    EXPECT_EQ(valueColumn(3, 5, "T_FORM_COL")->name, "Принято* (сумма гр. 6-9)|5");
    EXPECT_EQ(valueColumn(4, 4, "T_FORM_COL")->name, "Численность студентов по курсам|1 курс |4");
    EXPECT_EQ(valueColumn(5, 21, "T_FORM_COL")->name,
              "Выпуск ожидаемый с 01.10.2012 г. по 30.09.2013 г. (сумма гр. 22-25)|21");
}

TEST_F(FormDescriptionA, EveryCellThatARatioOrATotalReadsIsDescribed) {
    for (const auto& cells : kRatioCells) {
        SCOPED_TRACE(cells.source);
        const auto described = rows(cells.section);
        for (int row : cells.rows) {
            const auto it = described.find(row);
            ASSERT_NE(it, described.end()) << "section " << cells.section << " row " << row;
            const std::string table =
                it->second.sectionType == 2 ? "T_FORM_COL_Appendix" : "T_FORM_COL";
            for (int col = cells.firstCol; col <= cells.lastCol; ++col)
                EXPECT_TRUE(valueColumn(cells.section, col, table))
                    << "section " << cells.section << " row " << row << " GR" << col;
        }
    }
}

// The grid paints "X" and refuses typing exactly where the printed form
// crosses a cell out; the printed form crosses nothing on the built pages of
// sections 1.1 to 2.5 (its crossed cells there lie in the fixed 2.1.2 and
// 2.1.3, which lock them by their own rules).
TEST_F(FormDescriptionA, LockedCellsAreTheCellsThePrintedFormCrossesOut) {
    const std::set<std::tuple<int, int, int>> crossedOnBuiltPages = {};
    std::set<std::tuple<int, int, int>> locked;
    db::Statement st(*conn_, "SELECT ID_Section, ID_Row, ID_Col FROM T_Cell_ReadOnly "
                             "WHERE ID_Form = :F AND ID_Section BETWEEN 1 AND 9;");
    st.add(kForm);
    while (st.step()) {
        const int section = static_cast<int>(st.getInt(0));
        const int row = static_cast<int>(st.getInt(1));
        const int col = static_cast<int>(st.getInt(2));
        locked.insert({section, row, col});
        SCOPED_TRACE(std::to_string(section) + "/" + std::to_string(row) + "/" +
                     std::to_string(col));
        const auto shape =
            std::find_if(std::begin(kSections), std::end(kSections),
                         [&](const SectionShape& s) { return s.section == section; });
        ASSERT_NE(shape, std::end(kSections));
        EXPECT_TRUE(shape->built);
        const auto described = rows(section);
        ASSERT_EQ(described.count(row), 1u);
        EXPECT_EQ(described.at(row).sectionType, 1); // only the main grid paints locks
        const auto cols = columns(section);
        ASSERT_TRUE(col >= 1 && col <= static_cast<int>(cols.size()));
        EXPECT_EQ(cols[col - 1].type, 2);
    }
    EXPECT_EQ(locked, crossedOnBuiltPages);
}

} // namespace
