// The delivered description of the form's sections 1.1 to 3.3: the rows and
// columns the grids are built from and the printed form carries, the cells
// that the control ratios and the totals read, and the cells that cannot be
// filled. One table gives what the printed form has of each section; the
// cells the ratios read come from the control's own catalogue of its ratios,
// and those of the totals from the description of the classifier sections.
#include "FormDescriptionReader.h"
#include "control/RatioCatalogue.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "schema/ClassifierSections.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace lun7;
using namespace lun7::test;

namespace {

// Cells printed with "X": rows firstRow..lastRow of the listed columns.
struct Crossed {
    int firstRow, lastRow;
    std::vector<int> columns;
};

// A heading the window shows over a value column of a fixed page's grid.
struct Heading {
    const char* table; // T_FORM_COL or T_FORM_COL_Appendix
    int column;
    const char* name;
};

// What the printed form has of a section. Rows 1..lastRow, the appendix
// rows ("Справочно") from firstAppendixRow on; the value columns of the main
// grid and of the appendix grid. In the classifier sections (fixed pages, not
// built from the description) column 3 of the printed form is the classifier
// code, so their value columns start at 4.
struct SectionForm {
    int section;
    bool built;
    int lastRow;
    int firstAppendixRow; // 0: no appendix rows
    int firstColumn, lastColumn;
    int firstAppendixColumn, lastAppendixColumn; // 0, 0: no appendix grid
    std::vector<Crossed> crossed;
    std::vector<Heading> headings;
};

// clang-format off
const SectionForm kSections[] = {
    {1, true, 5, 0, 3, 3, 0, 0, {}, {}},    // 1.1
    {2, true, 3, 0, 3, 6, 0, 0, {}, {}},    // 1.2
    {3, false, 5, 0, 4, 9, 0, 0, {},        // 2.1.1
     {{"T_FORM_COL", 5, "Принято* (сумма гр. 6-9)|5"}}},
    {4, false, 8, 0, 4, 9, 0, 0, {},        // 2.1.2
     {{"T_FORM_COL", 4, "Численность студентов по курсам|1 курс |4"}}},
    {5, false, 16, 10, 4, 25, 4, 4, {},     // 2.1.3
     {{"T_FORM_COL", 21, "Выпуск ожидаемый с 01.10.2012 г. по 30.09.2013 г. (сумма гр. 22-25)|21"},
      {"T_FORM_COL_Appendix", 4, " | "}}},
    {6, true, 17, 0, 3, 6, 0, 0, {}, {}},   // 2.2
    {7, true, 16, 0, 3, 13, 0, 0, {}, {}},  // 2.3
    {8, true, 4, 0, 3, 6, 0, 0, {}, {}},    // 2.4
    {9, true, 5, 4, 3, 7, 3, 7, {}, {}},    // 2.5
    {10, true, 20, 0, 3, 11, 0, 0,          // 2.6: the master's programmes
     {{2, 12, {9, 10, 11}}}, {}},
    {11, true, 18, 0, 3, 8, 0, 0, {}, {}},  // 2.7
    {12, true, 2, 0, 3, 7, 0, 0, {}, {}},   // 2.8
    {13, false, 7, 0, 4, 15, 0, 0, {}, {}}, // 2.9
    {14, false, 6, 0, 4, 9, 0, 0, {}, {}},  // 2.10
    {15, true, 20, 0, 3, 11, 0, 0, {}, {}}, // 2.11
    {16, true, 21, 0, 3, 13, 0, 0,          // 3.1.1: row 20
     {{20, 20, {4, 5, 6, 7, 8, 9, 10, 11, 13}}}, {}},
    {17, true, 11, 0, 3, 13, 0, 0, {}, {}}, // 3.1.2
    {18, true, 13, 0, 3, 16, 0, 0, {}, {}}, // 3.2
    {19, true, 13, 0, 3, 23, 0, 0, {}, {}}, // 3.3
};
// clang-format on

// Above the highest row number of any section.
constexpr int kHighestRow = 64;

std::string trace(int section) {
    return "section " + std::to_string(section);
}

class FormDescription : public ::testing::Test {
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

    // The value column GRk of a grid.
    static std::optional<ColumnDescription> valueColumn(int section, int column,
                                                        const std::string& table = "T_FORM_COL") {
        for (const auto& c : columns(section, table))
            if (c.type == 2 && c.field == gr(column))
                return c;
        return std::nullopt;
    }

    static int count(const std::string& sql, int section) {
        db::Statement st(*conn_, sql);
        st.bind(":F", kForm).bind(":S", section);
        return st.step() ? static_cast<int>(st.getInt(0)) : 0;
    }

    static bool builtPage(int section) {
        return count("SELECT COUNT(*) FROM T_SECTION WHERE ID_FORM = :F AND ID_SECTION = :S AND "
                     "ID_TYPE = 2;",
                     section) == 1;
    }

    static int appendixHeadings(int section) {
        return count("SELECT COUNT(*) FROM T_SECTION_Appendix WHERE ID_FORM = :F AND "
                     "ID_SECTION = :S AND ID_TYPE = 2;",
                     section);
    }

    // The read-only cells of a section: (row, grid position).
    static std::set<std::pair<int, int>> readOnly(int section) {
        db::Statement st(*conn_, "SELECT ID_Row, ID_Col FROM T_Cell_ReadOnly WHERE ID_Form = :F "
                                 "AND ID_Section = :S;");
        st.bind(":F", kForm).bind(":S", section);
        std::set<std::pair<int, int>> cells;
        while (st.step())
            cells.insert({static_cast<int>(st.getInt(0)), static_cast<int>(st.getInt(1))});
        return cells;
    }

    static TempFolder* folder_;
    static db::Connection* conn_;
};

TempFolder* FormDescription::folder_ = nullptr;
db::Connection* FormDescription::conn_ = nullptr;

TEST_F(FormDescription, TheTableCoversEverySectionOnce) {
    db::Statement st(*conn_, "SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = :F "
                             "ORDER BY ID_SECTION;");
    st.bind(":F", kForm);
    std::vector<int> described, listed;
    while (st.step())
        described.push_back(static_cast<int>(st.getInt(0)));
    for (const SectionForm& s : kSections)
        listed.push_back(s.section);
    EXPECT_EQ(listed, described);
}

TEST_F(FormDescription, EveryRowOfThePrintedFormIsDescribedWithItsNumberAndNames) {
    for (const SectionForm& s : kSections) {
        SCOPED_TRACE(trace(s.section));
        const auto described = rows(s.section);
        // Exactly the printed rows: a row more would be seeded and output but never printed.
        std::set<int> numbers, expected;
        for (const auto& [number, row] : described)
            numbers.insert(number);
        for (int r = 1; r <= s.lastRow; ++r)
            expected.insert(r);
        EXPECT_EQ(numbers, expected);

        for (const auto& [number, row] : described) {
            SCOPED_TRACE("row " + std::to_string(number));
            EXPECT_EQ(row.display, twoDigits(number));
            EXPECT_FALSE(row.name.empty());
            EXPECT_FALSE(row.shortName.empty());
            EXPECT_EQ(row.name.find_first_of("\r\n"), std::string::npos);
            const bool appendix = s.firstAppendixRow != 0 && number >= s.firstAppendixRow;
            EXPECT_EQ(row.sectionType, appendix ? 2 : 1);
        }
    }
}

// A built page shows its appendix rows under a heading of their own; a fixed
// page has its appendix grid in the window and no heading record.
TEST_F(FormDescription, AppendixRowsFollowTheMainRowsUnderTheirOwnHeadingOnBuiltPages) {
    for (const SectionForm& s : kSections) {
        SCOPED_TRACE(trace(s.section));
        int lastMain = 0, firstAppendix = 1000;
        for (const auto& [number, row] : rows(s.section)) {
            if (row.sectionType == 1)
                lastMain = std::max(lastMain, number);
            else
                firstAppendix = std::min(firstAppendix, number);
        }
        EXPECT_GT(lastMain, 0);
        EXPECT_LT(lastMain, firstAppendix);

        const bool heading = s.built && s.firstAppendixRow != 0;
        EXPECT_EQ(appendixHeadings(s.section), heading ? 1 : 0);
        if (heading) {
            db::Statement st(*conn_, "SELECT CAPTION, OKEI FROM T_SECTION_Appendix "
                                     "WHERE ID_FORM = :F AND ID_SECTION = :S;");
            st.bind(":F", kForm).bind(":S", s.section);
            ASSERT_TRUE(st.step());
            EXPECT_FALSE(st.getText(0).empty());
            EXPECT_NE(st.getText(1).find("ОКЕИ"), std::string::npos);
        }
    }
}

// A grid's column list: positions 1, 2, 3 ... without gaps, each field once;
// on a built grid the frozen row name and row number first, then the value
// columns GRfirst..GRlast in order, each headed with the form's column number
// as its last heading level, right-aligned, with its formats. A fixed page
// places its own descriptive columns, so its description lists the value
// columns only; the appendix grid of 2.1.3 is part of its window, whose value
// column is headed " | " and counts whole people.
void expectGrid(const std::vector<ColumnDescription>& cols, bool built, int firstColumn,
                int lastColumn, bool appendix) {
    std::set<std::string> fields;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].number, static_cast<int>(i) + 1);
        EXPECT_TRUE(fields.insert(cols[i].field).second) << cols[i].field;
    }
    std::size_t first = 0;
    if (built) {
        ASSERT_GE(cols.size(), 2u);
        EXPECT_EQ(cols[0].field, "ID_ROW_NAME");
        EXPECT_EQ(cols[0].type, 1);
        EXPECT_EQ(cols[0].name, "Наименование показателей|1");
        EXPECT_EQ(cols[1].field, "ID_ROW");
        EXPECT_EQ(cols[1].type, 1);
        EXPECT_EQ(cols[1].name, "№ строки|2");
        first = 2;
    }
    std::vector<std::string> values, expected;
    for (std::size_t i = first; i < cols.size(); ++i) {
        const auto& c = cols[i];
        SCOPED_TRACE(c.field);
        values.push_back(c.field);
        EXPECT_EQ(c.type, 2);
        EXPECT_EQ(c.alignment, "3");
        EXPECT_FALSE(c.displayFormat.empty());
        EXPECT_FALSE(c.editFormat.empty());
        if (!built && appendix) {
            EXPECT_EQ(c.name, " | ");
            EXPECT_EQ(c.displayFormat, "0");
            continue;
        }
        const auto bar = c.name.rfind('|');
        ASSERT_NE(bar, std::string::npos);
        EXPECT_EQ("GR" + c.name.substr(bar + 1), c.field);
        EXPECT_EQ(c.name.find("||"), std::string::npos);
    }
    for (int k = firstColumn; k <= lastColumn && k > 0; ++k)
        expected.push_back(gr(k));
    EXPECT_EQ(values, expected);
}

TEST_F(FormDescription, GridsCarryTheValueColumnsOfThePrintedFormInOrder) {
    for (const SectionForm& s : kSections) {
        SCOPED_TRACE(trace(s.section));
        EXPECT_EQ(builtPage(s.section), s.built);
        {
            SCOPED_TRACE("main grid");
            const auto main = columns(s.section);
            ASSERT_FALSE(main.empty());
            expectGrid(main, s.built, s.firstColumn, s.lastColumn, false);
        }
        {
            SCOPED_TRACE("appendix grid");
            const auto appendix = columns(s.section, "T_FORM_COL_Appendix");
            if (s.firstAppendixRow == 0)
                EXPECT_TRUE(appendix.empty());
            else
                expectGrid(appendix, s.built, s.firstAppendixColumn, s.lastAppendixColumn, true);
        }
        // The headings of the fixed grids are the ones their windows show.
        for (const Heading& h : s.headings) {
            const auto c = valueColumn(s.section, h.column, h.table);
            ASSERT_TRUE(c) << h.table << " " << gr(h.column);
            EXPECT_EQ(c->name, h.name);
        }
    }
}

// A cell a ratio or a totals rule reads, and why.
struct ReadCell {
    int section, row, column;
    std::string origin;
};

// Every cell a control ratio reads. A ratio inside classifier rows reads its
// columns on each row that holds classifier rows (a sub-page's row).
std::vector<ReadCell> ratioCells() {
    std::vector<ReadCell> cells;
    for (const control::CatalogueRatio& ratio : control::ratioCatalogue())
        for (const control::RatioCell& c : ratio.cells) {
            if (c.row != 0) {
                cells.push_back({c.section, c.row, c.column, ratio.name});
                continue;
            }
            const schema::ClassifierSection* section = schema::classifierSection(c.section);
            EXPECT_TRUE(section) << ratio.name << ": classifier rows of section " << c.section;
            if (section)
                for (const schema::ClassifierPage& page : section->pages)
                    cells.push_back({c.section, page.dataRow, c.column, ratio.name});
        }
    return cells;
}

// Every cell the totals step writes or reads: the rows it fills, over the
// value columns of the section's totals grid, and the column it adds from
// another section.
std::vector<ReadCell> totalsCells() {
    std::vector<ReadCell> cells;
    for (const schema::ClassifierSection& s : schema::classifierSections()) {
        const std::string origin = "totals of section " + std::to_string(s.section);
        for (int row = 1; row <= kHighestRow; ++row) {
            const bool totals = row == s.totals.totalsRow ||
                                std::find(s.totals.totalsOf.begin(), s.totals.totalsOf.end(),
                                          row) != s.totals.totalsOf.end();
            if (!s.totals.rebuilds(row) && !totals)
                continue;
            for (int column = s.totalsGrid.firstColumn; column <= s.totalsGrid.lastColumn; ++column)
                cells.push_back({s.section, row, column, origin});
        }
    }
    const schema::AddedColumn& added = schema::kStudentsOfAllCourses;
    for (const auto& [row, fromRow] : added.rows) {
        const std::string origin = "column " + std::to_string(added.column) + " of section " +
                                   std::to_string(added.section);
        cells.push_back({added.section, row, added.column, origin});
        cells.push_back({added.section, row, added.ownColumn, origin});
        cells.push_back({added.fromSection, fromRow, added.fromColumn, origin});
    }
    return cells;
}

TEST_F(FormDescription, EveryCellThatARatioOrATotalReadsIsDescribed) {
    std::vector<ReadCell> cells = ratioCells();
    const std::vector<ReadCell> totals = totalsCells();
    EXPECT_FALSE(totals.empty());
    cells.insert(cells.end(), totals.begin(), totals.end());
    ASSERT_GT(cells.size(), totals.size());
    std::map<int, std::map<int, RowDescription>> described;
    for (const SectionForm& s : kSections)
        described[s.section] = rows(s.section);
    for (const ReadCell& cell : cells) {
        SCOPED_TRACE(cell.origin);
        const auto& sectionRows = described[cell.section];
        const auto it = sectionRows.find(cell.row);
        ASSERT_NE(it, sectionRows.end()) << "section " << cell.section << " row " << cell.row;
        // An appendix row shows its cells in the appendix grid.
        const std::string table =
            it->second.sectionType == 2 ? "T_FORM_COL_Appendix" : "T_FORM_COL";
        EXPECT_TRUE(valueColumn(cell.section, cell.column, table))
            << "section " << cell.section << " row " << cell.row << " " << gr(cell.column);
    }
}

// A ratio between sections could never be met if one of its cells refused input.
TEST_F(FormDescription, CellsComparedWithOtherSectionsAreOpenToInput) {
    std::size_t compared = 0;
    for (const control::CatalogueRatio& ratio : control::ratioCatalogue()) {
        std::set<int> sections;
        for (const control::RatioCell& c : ratio.cells)
            sections.insert(c.section);
        if (sections.size() < 2)
            continue;
        SCOPED_TRACE(ratio.name);
        for (const control::RatioCell& c : ratio.cells) {
            ++compared;
            if (!builtPage(c.section))
                continue; // fixed pages lock by their own rules
            const auto column = valueColumn(c.section, c.column);
            ASSERT_TRUE(column) << "section " << c.section << " " << gr(c.column);
            EXPECT_EQ(readOnly(c.section).count({c.row, column->number}), 0u)
                << "section " << c.section << " row " << c.row << " " << gr(c.column)
                << " is read-only";
        }
    }
    EXPECT_GT(compared, 0u);
}

// The grid paints "X" and refuses typing exactly where the printed form
// crosses a cell out: the read-only list holds exactly those cells, on the
// main rows and value columns of built pages (the fixed pages lock their cells
// by their own rules and never read the list).
TEST_F(FormDescription, ReadOnlyCellsAreTheCellsThePrintedFormCrossesOut) {
    for (const SectionForm& s : kSections) {
        SCOPED_TRACE(trace(s.section));
        const auto cols = columns(s.section);
        std::set<std::pair<int, int>> crossed;
        for (const Crossed& x : s.crossed)
            for (int column : x.columns) {
                const auto c = valueColumn(s.section, column);
                ASSERT_TRUE(c) << gr(column);
                for (int row = x.firstRow; row <= x.lastRow; ++row)
                    crossed.insert({row, c->number});
            }
        const auto locked = readOnly(s.section);
        EXPECT_EQ(locked, crossed);

        const auto described = rows(s.section);
        for (const auto& [row, position] : locked) {
            SCOPED_TRACE("row " + std::to_string(row) + " position " + std::to_string(position));
            EXPECT_TRUE(s.built);
            const auto r = described.find(row);
            ASSERT_NE(r, described.end());
            EXPECT_EQ(r->second.sectionType, 1); // only the main grid paints and locks them
            ASSERT_TRUE(position >= 1 && position <= static_cast<int>(cols.size()));
            EXPECT_EQ(cols[std::size_t(position - 1)].type, 2);
        }
    }
}

} // namespace
