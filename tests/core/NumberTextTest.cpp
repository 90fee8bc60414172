// The general number format shared by the package, the hash, the print and dump.
#include "core/NumberText.h"

#include <gtest/gtest.h>

namespace {

// The cases fix the format's rules: a comma as the decimal mark, -0.0 printed as "0", fixed
// notation from 1e-5 up to fifteen integer digits, and exponent form outside that with no plus
// sign or padding in the exponent. Rounding to fifteen significant digits hides binary error, so
// 0.30000000000000004 prints "0,3".
TEST(NumberText, GeneralFormatWithFifteenSignificantDigits) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12, "12"},
        {12.5, "12,5"},
        {-3, "-3"},
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0,1"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {1e-5, "0,00001"},
        {9.99e-6, "9,99E-6"},
        {1e-6, "1E-6"},
        {-1.25e-7, "-1,25E-7"},
        {1.5e20, "1,5E20"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1,23456789012346E15"},
        {1e15, "1E15"},
        {0.30000000000000004, "0,3"},
        {100, "100"},
        {10.05, "10,05"},
        {999999999999999.4, "999999999999999"},
    };
    // The value is streamed into the failure message so that a failing case can be told apart from
    // the others.
    for (const auto& c : cases)
        EXPECT_EQ(lun7::numberText(c.value), c.text) << c.value;
}

} // namespace
