#include "CellRules.h"

#include "CellText.h"
#include "core/TextConvert.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <system_error>

namespace lun7 {

namespace {

// The most characters a value cell takes.
constexpr std::size_t kMaxTypedLength = 10;

// The value rounded to that many decimals, halves away from zero, on its
// shortest decimal text: "1,005" typed with two decimals is 1,01, as the
// clerk reads it, although the nearest double lies just below 1.005.
double roundDecimalHalfAway(double value, int decimals) {
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc())
        return value;
    const std::string text(buffer, end);
    const std::size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point - 1 <= std::size_t(decimals))
        return value; // no more decimals than the format keeps
    // The kept digits without the point, then one up when the first dropped digit is 5 or more.
    std::string digits = text.substr(0, point) + text.substr(point + 1, std::size_t(decimals));
    if (text[point + 1 + std::size_t(decimals)] >= '5') {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    digits.insert(digits.size() - std::size_t(decimals), ".");
    double rounded = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
    return value < 0 ? -rounded : rounded;
}

// The value columns GRk of a totals grid.
struct Columns {
    int first, last;
    bool has(int gr) const { return gr >= first && gr <= last; }
};

bool in(int gr, std::initializer_list<int> columns) {
    for (int c : columns)
        if (c == gr)
            return true;
    return false;
}

bool inRange(int gr, int from, int to) {
    return gr >= from && gr <= to;
}

constexpr CellRule kNormal{CellPaint::Normal, false};
constexpr CellRule kNormalLocked{CellPaint::Normal, true};
constexpr CellRule kGreyValue{CellPaint::GreyValue, true};
constexpr CellRule kGreyX{CellPaint::GreyX, true};

// The row of a totals grid by its displayed number: "01" -> 1; 0 for any
// text that is not a two-digit number (an "any other" row).
int displayedRow(const std::string& text) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return 0;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// 2.1.1: rows 1-5 are all filled by the totals step.
CellRule rule211(int row, int) {
    return row >= 1 && row <= 5 ? kGreyValue : kNormalLocked;
}

// 2.1.2: rows 1-5 filled by the totals step (row 5 has no admission columns);
// rows 6-8 (distance learning) are typed, without the graduation columns.
CellRule rule212(int row, int gr) {
    if (row >= 1 && row <= 4)
        return kGreyValue;
    if (row == 5)
        return in(gr, {4, 5}) ? kGreyX : kGreyValue;
    if (row >= 6 && row <= 8)
        return in(gr, {7, 8, 9}) ? kGreyX : kNormal;
    return kNormalLocked;
}

// 2.1.3: rows 1-6 filled by the totals step, with the columns that do not
// apply to a programme crossed; rows 7-9 typed, in the columns that apply.
CellRule rule213(int row, int gr) {
    const bool graduationAndLeave = in(gr, {10, 11, 12}) || inRange(gr, 14, 25);
    switch (row) {
    case 1:
    case 2:
        return in(gr, {7, 8}) ? kGreyX : kGreyValue;
    case 3:
        return kGreyValue;
    case 4:
        return gr == 13 ? kGreyX : kGreyValue;
    case 5:
        return in(gr, {5, 6, 7, 8, 14, 16}) ? kGreyX : kGreyValue;
    case 6:
        return inRange(gr, 4, 8) ? kGreyX : kGreyValue;
    case 7:
        return in(gr, {7, 8}) || graduationAndLeave ? kGreyX : kNormal;
    case 8:
        return graduationAndLeave ? kGreyX : kNormal;
    case 9:
        return inRange(gr, 5, 8) || graduationAndLeave ? kGreyX : kNormal;
    default:
        return kNormalLocked;
    }
}

// 2.9: rows 1-4 filled by the totals step, rows 5-7 typed.
CellRule rule29(int row, int) {
    if (row >= 1 && row <= 4)
        return kGreyValue;
    if (row >= 5 && row <= 7)
        return kNormal;
    return kNormalLocked;
}

// 2.10: rows 2, 4, 5 filled from their countries, rows 1, 3, 6 typed.
CellRule rule210(int row, int) {
    if (row == 2 || row == 4 || row == 5)
        return kGreyValue;
    if (row == 1 || row == 3 || row == 6)
        return kNormal;
    return kNormalLocked;
}

} // namespace

TypedValue convertTypedText(const std::string& text, const std::string& editFormat) {
    const std::string typed = trimBlanks(text);
    if (typed.empty())
        return {0.0, {}};
    if (utf8Length(typed) > kMaxTypedLength)
        return {std::nullopt, kValueTooLong};
    const int decimals = formatDecimals(editFormat);
    std::string number = typed;
    if (number.find('.') != std::string::npos) {
        if (decimals == 0)
            return {std::nullopt, kWholeNumbersOnly};
        for (char& c : number)
            if (c == '.')
                c = ',';
    }
    auto value = parseCellNumber(number);
    if (!value)
        return {std::nullopt, kBadNumber};
    double v = *value;
    if (number.find(',') != std::string::npos && decimals >= 0)
        v = roundDecimalHalfAway(v, decimals);
    if (v == 0)
        v = 0; // "-0,2" rounded to whole numbers is 0, not -0
    return {v, {}};
}

char32_t filterBuiltGridKey(int section, char32_t key) {
    if (key == U'+' || key == U'-')
        return 0;
    if (section == 1 && !(key == U'0' || key == U'1' || key == U'\b' || key == U' '))
        return 0;
    return key;
}

CellRule totalsCellRule(int section, const std::string& rowDisplay, int gr) {
    const int row = displayedRow(rowDisplay);
    switch (section) {
    case 3:
        return Columns{4, 9}.has(gr) ? rule211(row, gr) : kNormal;
    case 4:
        return Columns{4, 9}.has(gr) ? rule212(row, gr) : kNormal;
    case 5:
        return Columns{4, 25}.has(gr) ? rule213(row, gr) : kNormal;
    case 13:
        return Columns{4, 15}.has(gr) ? rule29(row, gr) : kNormal;
    case 14:
        return Columns{4, 9}.has(gr) ? rule210(row, gr) : kNormal;
    default:
        return kNormal;
    }
}

CellRule classifierCellRule(int section, int page, int gr) {
    if (section != 5)
        return kNormal;
    bool crossed = false;
    switch (page) {
    case 0: // bachelor's programmes, row 01, and their shortened form, row 02
    case 1:
        crossed = in(gr, {7, 8, 13});
        break;
    case 2: // specialist programmes, rows 03 and 04
    case 3:
        crossed = gr == 13;
        break;
    case 4: // master's programmes, row 05
        crossed = in(gr, {5, 6, 7, 8, 13, 14, 16});
        break;
    default:
        break;
    }
    return crossed ? kGreyX : kNormal;
}

} // namespace lun7
