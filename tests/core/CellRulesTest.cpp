// What a clerk may type into a cell, and how the classifier sections' grids
// paint and lock their cells.
#include "entry/CellRules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lun7;

namespace {

TEST(CellRules, TypedTextBecomesAValueOrARefusal) {
    struct Case {
        const char* text;
        const char* format;
        std::optional<double> value;
        const char* error = "";
    } cases[] = {
        {"", "0.0", 0},
        {"   ", "0", 0},   // blanks only: empty
        {" 7 ", "0", 7},   // blanks around are ignored
        {"2,5", "0", 3},   // halves away from zero
        {"-2,5", "0", -3}, // also below zero
        {"1,26", "0.0", 1.3},
        {"1,005", "0.00", 1.01}, // rounded on the text as typed, not on the nearest double
        {"9,95", "0.0", 10},
        {"1,25", "", 1.25}, // no format: every decimal kept
        {"1,25", "0.##", 1.25},
        {"126", "0.0", 126}, // no separator: taken as it is
        {"2", "0", 2},
        {"1E3", "0.0", 1000},
        {"1,5E1", "0", 15},
        {"+5", "0", 5},
        {"1234567890", "0", 1234567890}, // ten characters are taken
        {"12345678901", "0", std::nullopt, kValueTooLong},
        {"0,123456789", "0", std::nullopt, kValueTooLong},
        {"ййййййййййй", "0", std::nullopt, kValueTooLong},
        {"йййййййййй", "0", std::nullopt, kBadNumber}, // ten letters: counted as characters
        {"1,2,3", "0", std::nullopt, kBadNumber},
        {"abc", "0", std::nullopt, kBadNumber},
        {"1.26", "0.0", 1.3}, // "." where decimals are taken is read as ","
        {"1.25", "", 1.25},
        {"1.500", "0", std::nullopt, kWholeNumbersOnly}, // a thousand and a half, or 1,5?
        {"2.5", "0", std::nullopt, kWholeNumbersOnly},
        {"1.2,3", "0.0", std::nullopt, kBadNumber},
        {"1.2.3", "0.0", std::nullopt, kBadNumber},
        {"1 2", "0", std::nullopt, kBadNumber},
        {"+-1", "0", std::nullopt, kBadNumber},
        {"1E999", "0", std::nullopt, kBadNumber}, // out of range
        {"-", "0", std::nullopt, kBadNumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" with \"" + c.format + "\"");
        const TypedValue got = convertTypedText(c.text, c.format);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.error, c.error);
    }
    EXPECT_FALSE(std::signbit(*convertTypedText("-0,2", "0").value)) << "no -0";
}

TEST(CellRules, KeyFilterOfBuiltGrids) {
    struct Case {
        int section;
        char32_t key;
        char32_t result;
    } cases[] = {
        // No sign can be typed.
        {6, U'-', 0},
        {6, U'+', 0},
        {16, U'-', 0},
        {6, U'5', U'5'},
        {6, U',', U','},
        {6, U'й', U'й'},
        // Section 1.1: yes/no answers.
        {1, U'0', U'0'},
        {1, U'1', U'1'},
        {1, U'\b', U'\b'},
        {1, U' ', U' '},
        {1, U'2', 0},
        {1, U'9', 0},
        {1, U',', 0},
        {1, U'a', 0},
        {1, U'-', 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterBuiltGridKey(c.section, c.key), c.result)
            << "section " << c.section << " key " << static_cast<unsigned>(c.key);
}

char code(const CellRule& r) {
    switch (r.paint) {
    case CellPaint::GreyValue:
        return r.locked ? 'v' : '?';
    case CellPaint::GreyX:
        return r.locked ? 'x' : '?';
    case CellPaint::Normal:
        return r.locked ? 'L' : 'n';
    }
    return '?';
}

// Every cell of a totals grid, one letter per value column from GR4:
// v grey value, x grey "X" (both locked), n normal, L normal but locked.
TEST(CellRules, TotalsGridsPaintAndLock) {
    struct Row {
        int section;
        std::vector<const char*> rows;
        const char* cells;
    } table[] = {
        // 2.1.1 GR4..GR9
        {3, {"01", "02", "03", "04", "05"}, "vvvvvv"},
        {3, {"06", "", "1"}, "LLLLLL"},
        // 2.1.2 GR4..GR9
        {4, {"01", "02", "03", "04"}, "vvvvvv"},
        {4, {"05"}, "xxvvvv"},
        {4, {"06", "07", "08"}, "nnnxxx"},
        {4, {"09"}, "LLLLLL"},
        // 2.1.3 GR4..GR25        4567890123456789012345
        {5, {"01", "02"}, /*  */ "vvvxxvvvvvvvvvvvvvvvvv"},
        {5, {"03"}, /*        */ "vvvvvvvvvvvvvvvvvvvvvv"},
        {5, {"04"}, /*        */ "vvvvvvvvvxvvvvvvvvvvvv"},
        {5, {"05"}, /*        */ "vxxxxvvvvvxvxvvvvvvvvv"},
        {5, {"06"}, /*        */ "xxxxxvvvvvvvvvvvvvvvvv"},
        {5, {"07"}, /*        */ "nnnxxnxxxnxxxxxxxxxxxx"},
        {5, {"08"}, /*        */ "nnnnnnxxxnxxxxxxxxxxxx"},
        {5, {"09"}, /*        */ "nxxxxnxxxnxxxxxxxxxxxx"},
        {5, {"10"}, /*        */ "LLLLLLLLLLLLLLLLLLLLLL"},
        // 2.9 GR4..GR15
        {13, {"01", "02", "03", "04"}, "vvvvvvvvvvvv"},
        {13, {"05", "06", "07"}, "nnnnnnnnnnnn"},
        {13, {"08"}, "LLLLLLLLLLLL"},
        // 2.10 GR4..GR9
        {14, {"02", "04", "05"}, "vvvvvv"},
        {14, {"01", "03", "06"}, "nnnnnn"},
        {14, {"07"}, "LLLLLL"},
    };
    for (const auto& t : table)
        for (const char* row : t.rows) {
            std::string got;
            for (std::size_t i = 0; i < std::string(t.cells).size(); ++i)
                got += code(totalsCellRule(t.section, row, 4 + int(i)));
            EXPECT_EQ(got, t.cells) << "section " << t.section << " row \"" << row << "\"";
        }

    // Columns outside a grid and sections without fixed rules stay as the grid paints them.
    for (auto [section, gr] : {std::pair{3, 3}, {3, 10}, {4, 10}, {5, 26}, {13, 16}, {14, 10}})
        EXPECT_EQ(code(totalsCellRule(section, "01", gr)), 'n') << section << " GR" << gr;
    EXPECT_EQ(code(totalsCellRule(6, "01", 4)), 'n');
}

TEST(CellRules, CrossedColumnsOfTheClassifierSubPagesOf213) {
    auto crossed = [](int section, int page) {
        std::vector<int> columns;
        for (int gr = 3; gr <= 28; ++gr) {
            const CellRule r = classifierCellRule(section, page, gr);
            EXPECT_EQ(r.locked, r.paint == CellPaint::GreyX) << "GR" << gr;
            EXPECT_NE(r.paint, CellPaint::GreyValue) << "GR" << gr;
            if (r.paint == CellPaint::GreyX)
                columns.push_back(gr);
        }
        return columns;
    };
    using V = std::vector<int>;
    EXPECT_EQ(crossed(5, 0), (V{7, 8, 13}));
    EXPECT_EQ(crossed(5, 1), (V{7, 8, 13}));
    EXPECT_EQ(crossed(5, 2), V{13});
    EXPECT_EQ(crossed(5, 3), V{13});
    EXPECT_EQ(crossed(5, 4), (V{5, 6, 7, 8, 13, 14, 16}));
    for (auto [section, page] : {std::pair{3, 0}, {4, 3}, {13, 2}, {14, 0}, {5, 5}})
        EXPECT_EQ(crossed(section, page), V{}) << section << "/" << page;
}

} // namespace
