// The control ratios inside each classifier row: texts, the row's own number
// and classifier value in the entry, the forms of study, and the order.
#include "RatioFixture.h"

#include <gtest/gtest.h>
#include <vector>

using namespace lun7::control;
using namespace lun7::test;

namespace {

// Moves the rows into a ClassifierLoad for the fixture's institution and form, and runs
// checkClassifierRows for the one section into an empty Protocol. It returns the protocol's
// entries in the order the check wrote them, so every comparison below also checks order.
std::vector<Entry> check(int section, std::vector<LoadRow> rows) {
    const auto load = ClassifierLoad::fromRows(kRatioInstitution, kRatioForm, std::move(rows));
    Protocol out;
    checkClassifierRows(load, section, out);
    return entriesOf(out);
}

// One table case: the text shown by SCOPED_TRACE, the section passed to check, the rows loaded and
// the entries expected. Each entry carries the row's form of study, section, row number and
// classifier value, then the ratio text and its values.
struct Case {
    const char* what;
    int section;
    std::vector<LoadRow> rows;
    std::vector<Entry> expected;
};

// In 2.1.1, column 5 of row 03 is 12 against 5+3+2+1 = 11 in columns 6 to 9, and above column 4's
// 10, so both of its ratios fail. In 2.9, column 4 is never given, so it reads as 0 and "1 <= 0"
// fails. Only the row of form 1 is reported; the rows of forms 3 and 0 are not checked.
TEST(ClassifierRatios, Entries) {
    const std::vector<Case> cases = {
        {"2.1.1: both ratios of one row fail",
         3,
         {loadRow(1, 3, 3, {{4, 10}, {5, 12}, {6, 5}, {7, 3}, {8, 2}, {9, 1}}, 1234)},
         {{1, 3, 3, 1234, "Графа 5 строка 03 =  Сумме граф (6+7+8+9) строки 03", "12 = 5+3+2+1"},
          {1, 3, 3, 1234, "Графа 5 строка 03 <=  Графа 4 строка 03", "12 <= 10"}}},
        {"2.1.2: the sum is rounded once, not term by term",
         4,
         {loadRow(5, 4, 1, {{6, 0.2}, {4, 0.06}, {5, 0.06}, {7, 0.2}, {8, 0.2}, {9, 0.2}}, 8)},
         {{5, 4, 1, 8, "Графа 6 строка 01 =  Сумме граф (4+5) строки 01", "0 = 0+0"}}},
        {"2.1.3: 21 = 22+23+24+25",
         5,
         {loadRow(7, 5, 1, {{21, 1}}, 7)},
         {{7, 5, 1, 7, "Графа 21 строка 01 =  Сумме граф (22+23+24+25) строки 01", "1 = 0+0+0+0"}}},
        {"2.9: full-time study only",
         13,
         {loadRow(3, 13, 1, {{5, 1}}, 5), loadRow(0, 13, 1, {{5, 1}}, 5),
          loadRow(1, 13, 2, {{5, 1}}, 6)},
         {{1, 13, 2, 6, "Графа 5 строка 02 <=  Графа 4 строка 02", "1 <= 0"}}},
        {"2.10: a row number of two digits still gets its leading 0",
         14,
         {loadRow(7, 14, 10, {{5, 2}, {4, 1}}, 5)},
         {{7, 14, 10, 5, "Графа 5 строка 010 <=  Графа 4 строка 010", "2 <= 1"}}},
        {"a section without classifier ratios",
         6,
         {loadRow(1, 6, 1, {{5, 1}}, 5), loadRow(1, 15, 1, {{5, 1}}, 5)},
         {}},
    };
    // SCOPED_TRACE names the failing case, because all cases share one EXPECT_EQ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.section, c.rows), c.expected);
    }
}

// The two form-1 row-1 rows are given with classifier value 9 before 3, yet come out 3 first. The
// ratios of one row keep their own order: the sum before "<=".
TEST(ClassifierRatios, OrderIsFormOfStudyRowRatio) {
    // Rows given out of order; a row of another section is not checked.
    const auto entries =
        check(4, {loadRow(3, 4, 1, {{7, 1}}, 2), loadRow(1, 4, 2, {{8, 1}}, 5),
                  loadRow(1, 3, 1, {{5, 1}}, 5), loadRow(1, 4, 1, {{6, 1}, {9, 2}}, 9),
                  loadRow(1, 4, 1, {{9, 1}}, 3)});
    // The row with value 9 has column 6 = 1 and column 9 = 2. That gives "1 = 0+0" against the
    // unset columns 4 and 5, and "2 <= 1". The section-3 row appears nowhere.
    const std::vector<Entry> expected = {
        {1, 4, 1, 3, "Графа 9 строка 01 <=  Графа 6 строка 01", "1 <= 0"},
        {1, 4, 1, 9, "Графа 6 строка 01 =  Сумме граф (4+5) строки 01", "1 = 0+0"},
        {1, 4, 1, 9, "Графа 9 строка 01 <=  Графа 6 строка 01", "2 <= 1"},
        {1, 4, 2, 5, "Графа 8 строка 02 <=  Графа 6 строка 02", "1 <= 0"},
        {3, 4, 1, 2, "Графа 7 строка 01 <=  Графа 6 строка 01", "1 <= 0"},
    };
    EXPECT_EQ(entries, expected);
}

// Rows of all zeros satisfy every ratio, so no section, checked or not, yields an entry.
TEST(ClassifierRatios, ConsistentRowsGiveNoEntries) {
    std::vector<LoadRow> zeros;
    for (int section : {3, 4, 5, 13, 14})
        for (int vo : {1, 3, 5, 7})
            for (int row = 1; row <= 10; ++row) {
                // Each row gets its own classifier value, 101 to 110, so no two rows share a key.
                // Zeroing the whole values array also clears any column loadRow might set.
                LoadRow r = loadRow(vo, section, row, {}, 100 + row);
                r.values.fill(0.0);
                zeros.push_back(r);
            }
    // Sections 0 to 20 include ones absent from the rows and ones without classifier ratios; both
    // must give nothing.
    for (int section = 0; section <= 20; ++section) {
        SCOPED_TRACE(section);
        EXPECT_EQ(check(section, zeros), std::vector<Entry>{});
    }
}

} // namespace
