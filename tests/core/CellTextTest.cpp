// How a value cell reads under its column's format, and what typed text means.
#include "entry/CellText.h"

#include <gtest/gtest.h>

using lun7::formatCellValue;
using lun7::parseCellNumber;

namespace {

// The cases show rounding half away from zero (2.5 to 3, -2.5 to -3), no minus on a value that
// rounds to zero (-0.4 to 0), a comma before decimals, and "#" places dropped when zero (2 with
// "0.##" reads "2").
TEST(CellText, FormatsRoundHalfAwayFromZeroWithCommaSeparator) {
    struct Case {
        std::optional<double> value;
        const char* format;
        const char* text;
    } cases[] = {
        {std::nullopt, "0", ""},
        {0, "0", "0"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {-0.4, "0", "0"},
        {12, "0.0", "12,0"},
        {1.25, "0.0", "1,3"},
        {1.5, "0.##", "1,5"},
        {2, "0.##", "2"},
        {1.234, "0.0#", "1,23"},
        {1e12, "0", "1000000000000"},
        {12.5, "", "12,5"},         // general number format
        {12.5, "#,##0.00", "12,5"}, // a format this program does not use reads as general
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatCellValue(c.value, c.format), c.text)
            << (c.value ? *c.value : -1) << " " << c.format;
    // An empty format counts as -1 decimals, as against 1 for "0.0".
    EXPECT_EQ(lun7::formatDecimals("0.0"), 1);
    EXPECT_EQ(lun7::formatDecimals(""), -1);
}

// Hexadecimal, infinity, empty text and an exponent out of range all give no value.
TEST(CellText, TypedNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12},
        {" 2,5 ", 2.5},
        {"1E3", 1000},
        {"-4", -4},
        {"1,2,3", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCellNumber(c.text), c.value) << c.text;
}

} // namespace
