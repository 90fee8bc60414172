// The control ratios inside a section: the texts and fields of their entries,
// rows that are missing, the forms of study a section is checked under, and
// the order of the entries.
#include "RatioFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lun7::control;
using namespace lun7::test;

namespace {

// Builds a load from the given rows for the fixture's institution and form, and checks one
// section's ratios. It returns the protocol's entries, so a case compares a plain Entry vector.
std::vector<Entry> check(int section, std::vector<LoadRow> rows) {
    const auto load = OrdinaryLoad::fromRows(kRatioInstitution, kRatioForm, std::move(rows));
    Protocol out;
    checkSectionRatios(load, section, out);
    return entriesOf(out);
}

// Names the case for SCOPED_TRACE, with the section checked, its input rows and the exact entries
// expected in order.
struct Case {
    const char* what;
    int section;
    std::vector<LoadRow> rows;
    std::vector<Entry> expected;
};

// Each entry leads with form of study, section and row. The row is 0 for ratios between rows and
// set for ratios within one row. A missing row adds +0 to a right-hand sum and leaves a missing
// left side as empty text. Values print as whole numbers, so 0.2 failing against 0.06+0.06 prints
// as 0 = 0+0, and 3.04 prints as 3.
TEST(SectionRatios, EntriesOfEachKind) {
    const std::vector<Case> cases = {
        {"1.2: rows pass their R ratios, C-row fails in columns 3 and 4",
         2,
         {loadRow(0, 2, 1, {{3, 3}, {4, 2}, {5, 1}, {6, 0}}),
          loadRow(0, 2, 2, {{3, 4}, {4, 3}, {5, 1}, {6, 0}})},
         {{0, 2, 0, 0, "Строка 02 графа 3 <= Строка 01 графа 3", "4 <= 3"},
          {0, 2, 0, 0, "Строка 02 графа 4 <= Строка 01 графа 4", "3 <= 2"}}},
        {"1.2: the sum of columns is rounded once, not term by term",
         2,
         {loadRow(0, 2, 1, {{3, 0.2}, {4, 0.06}, {5, 0.06}, {6, 0}})},
         {{0, 2, 1, 0, "Графа 3 строка 01 =  Сумме граф (4+5) строки 01", "0 = 0+0"}}},
        {"2.2: the C-sum holds with row 04 missing",
         6,
         {loadRow(1, 6, 1, {{3, 10}, {4, 10}}), loadRow(1, 6, 2, {{3, 2}, {4, 2}}),
          loadRow(1, 6, 3, {{3, 2}, {4, 2}}), loadRow(1, 6, 5, {{3, 3}, {4, 3}}),
          loadRow(1, 6, 6, {{3, 3}, {4, 3}})},
         {}},
        {"2.2: the C-sum fails, the missing row 04 written +0",
         6,
         {loadRow(1, 6, 1, {{3, 11}, {4, 11}}), loadRow(1, 6, 2, {{3, 2}, {4, 2}}),
          loadRow(1, 6, 3, {{3, 2}, {4, 2}}), loadRow(1, 6, 5, {{3, 3}, {4, 3}}),
          loadRow(1, 6, 6, {{3, 3}, {4, 3}})},
         {{1, 6, 0, 0, "Строка 01 графа 3 = Сумме строк (02+03+04+05+06) графы 3",
           "11 = 2+2+0+3+3"},
          {1, 6, 0, 0, "Строка 01 графа 4 = Сумме строк (02+03+04+05+06) графы 4",
           "11 = 2+2+0+3+3"}}},
        {"2.1.1: a C-row with its left row missing has an empty left text",
         3,
         {loadRow(5, 3, 1, {{4, -1}})},
         {{5, 3, 0, 0, "Строка 02 графа 4 <= Строка 01 графа 4", " <= -1"}}},
        {"2.6: an R-cell fails in the row that exists; missing rows are not checked",
         10,
         {loadRow(7, 10, 4, {{3, 2}, {9, 1}, {10, 2}}), loadRow(7, 10, 6, {{3, 2}}),
          loadRow(7, 10, 3, {{3, 4}}), loadRow(7, 10, 2, {{3, 4}}), loadRow(7, 10, 1, {{3, 4}})},
         {{7, 10, 4, 0, "Графа 10 строка 04 <=  Графа 9 строка 04", "2 <= 1"}}},
        {"2.7: a list with commas",
         11,
         {loadRow(1, 11, 1, {{3, 1}}), loadRow(1, 11, 2, {{3, 1}}), loadRow(1, 11, 3, {{3, 1}})},
         {{1, 11, 0, 0, "Строка 02 графа 3 = Сумме строк (08,10,12,13,14,15,16) графы 3",
           "1 = 0+0+0+0+0+0+0"}}},
        {"2.9: the C-sum with its left row missing",
         13,
         {loadRow(1, 13, 1, {{5, 3}, {4, 3}, {7, 3}})},
         {{1, 13, 0, 0, "Строка 04 графа 4 = Сумме строк (01+02+03) графы 4", " = 3+0+0"},
          {1, 13, 0, 0, "Строка 04 графа 5 = Сумме строк (01+02+03) графы 5", " = 3+0+0"},
          {1, 13, 0, 0, "Строка 04 графа 7 = Сумме строк (01+02+03) графы 7", " = 3+0+0"}}},
        {"2.9: checked under full-time study only",
         13,
         {loadRow(0, 13, 1, {{5, 3}}), loadRow(3, 13, 1, {{5, 3}}), loadRow(5, 13, 2, {{6, 1}}),
          loadRow(7, 13, 3, {{8, 1}}), loadRow(1, 13, 2, {{6, 1}})},
         {{1, 13, 2, 0, "Графа 6 строка 02 <=  Графа 4 строка 02", "1 <= 0"},
          {1, 13, 0, 0, "Строка 04 графа 6 = Сумме строк (01+02+03) графы 6", " = 0+1+0"}}},
        {"2.11: the range 02-20",
         15,
         {loadRow(3, 15, 1, {{3, 1}}), loadRow(3, 15, 20, {{3, 2}})},
         {{3, 15, 0, 0, "Строка 01 графа 3 = Сумме строк (02-20) графы 3",
           "1 = 0+0+0+0+0+0+0+0+0+0+0+0+0+0+0+0+0+0+2"}}},
        {"3.1.1: >= with two spaces in R-sum, >= of a C-sum passes",
         16,
         {loadRow(0, 16, 1, {{3, 20}, {4, 20}, {5, 10}, {6, 10}}),
          loadRow(0, 16, 2, {{3, 20}, {4, 20}, {5, 10}, {6, 10}}),
          loadRow(0, 16, 5, {{3, 10}, {4, 10}, {5, 6}, {6, 5}})},
         {{0, 16, 5, 0, "Графа 4 строка 05 >=  Сумме граф (5+6) строки 05", "10 >= 6+5"}}},
        {"3.1.2: >= of a C-sum fails",
         17,
         {loadRow(0, 17, 1, {{3, 1}}), loadRow(0, 17, 11, {{3, 2}})},
         {{0, 17, 0, 0, "Строка 01 графа 3 >= Сумме строк (02+09+10+11) графы 3", "1 >= 0+0+0+2"}}},
        {"2.1.3: the fixed cells, with empty texts of missing rows, per form of study",
         5,
         {loadRow(1, 5, 11, {{4, 5}}), loadRow(1, 5, 6, {{17, 4}}), loadRow(1, 5, 15, {{4, 2}}),
          loadRow(1, 5, 10, {{4, 7}}), loadRow(1, 3, 5, {{5, 6}}), loadRow(3, 5, 10, {{4, 1}}),
          loadRow(5, 5, 12, {{4, 3}}), loadRow(5, 5, 13, {{4, 3}}), loadRow(5, 5, 6, {{17, 3}}),
          loadRow(7, 5, 10, {{4, 1}}), loadRow(7, 3, 5, {{5, 1}})},
         {{1, 5, 0, 0, "Строка 11 <= Графа 17 cтрока 06  ", "5 <= 4"},
          {1, 5, 0, 0, "Строка 15 <= Строка 14", "2 <= "},
          {1, 5, 0, 0, "Строка 10 <= Раздел 2.1.1 графа 5 строка 05", "7 <= 6"},
          {3, 5, 0, 0, "Строка 10 <= Раздел 2.1.1 графа 5 строка 05", "1 <= "}}},
        {"2.1.3: rows 12 and 13 against row 06",
         5,
         {loadRow(5, 5, 12, {{4, 3}}), loadRow(5, 5, 13, {{4, 3.04}}), loadRow(5, 5, 6, {{17, 2}})},
         {{5, 5, 0, 0, "Строка 12 <= Графа 17 cтрока 06", "3 <= 2"},
          {5, 5, 0, 0, "Строка 13 <= Графа 17 cтрока 06", "3 <= 2"}}},
    };
    // Compares the whole entry list, so wrong order, extra entries and wrong texts all fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.section, c.rows), c.expected);
    }
}

// Rows of section 4 are given out of order. Entries still group by form of study, 1 before 3.
// Within form of study 1 the row ratios come first, ordered by column and then by ratio, and the
// row-6 and row-7 sums follow.
TEST(SectionRatios, OrderIsFormOfStudyBlockPositionRatio) {
    // 2.1.2: a block of four C-row ratios over columns 4 to 9, then an R-sum
    // over rows 06 to 08. Rows given out of order.
    const auto entries = check(4, {loadRow(3, 4, 8, {{9, 1}}), loadRow(1, 4, 7, {{5, 1}}),
                                   loadRow(1, 4, 6, {{4, 1}}), loadRow(1, 4, 2, {{4, 1}, {5, 1}})});
    const std::vector<Entry> expected = {
        {1, 4, 0, 0, "Строка 02 графа 4 <= Строка 01 графа 4", "1 <= "},
        {1, 4, 0, 0, "Строка 06 графа 4 <= Строка 01 графа 4", "1 <= "},
        {1, 4, 0, 0, "Строка 02 графа 5 <= Строка 01 графа 5", "1 <= "},
        {1, 4, 0, 0, "Строка 07 графа 5 <= Строка 03 графа 5", "1 <= "},
        {1, 4, 6, 0, "Графа 6 строка 06 =  Сумме граф (4+5) строки 06", "0 = 1+0"},
        {1, 4, 7, 0, "Графа 6 строка 07 =  Сумме граф (4+5) строки 07", "0 = 0+1"},
        {3, 4, 0, 0, "Строка 08 графа 9 <= Строка 04 графа 9", "1 <= "},
    };
    EXPECT_EQ(entries, expected);
}

// Builds rows 1 to 20 of sections 1 to 19 under forms of study 0, 1, 3, 5 and 7, all zero.
// Sections 0 and 20, outside that span, are checked too. Neither the zeros nor an empty load may
// give any entry.
TEST(SectionRatios, ConsistentDataGiveNoEntries) {
    std::vector<LoadRow> zeros;
    for (int section = 1; section <= 19; ++section)
        for (int vo : {0, 1, 3, 5, 7})
            for (int row = 1; row <= 20; ++row) {
                LoadRow r = loadRow(vo, section, row, {});
                // Fills every value with 0, so no cell of these rows is left as loadRow made it
                // when given no values.
                r.values.fill(0.0);
                zeros.push_back(r);
            }
    for (int section = 0; section <= 20; ++section) {
        SCOPED_TRACE(section);
        EXPECT_EQ(check(section, zeros), std::vector<Entry>{});
        EXPECT_EQ(check(section, {}), std::vector<Entry>{});
    }
}

} // namespace
