#include "CellRules.h"

#include "CellText.h"
#include "core/TextConvert.h"
#include "schema/ClassifierSections.h"
#include "schema/Domains.h"

#include <charconv>
#include <cmath>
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
    const schema::SectionInfo* info = schema::sectionInfo(section);
    if (info && info->yesNoAnswers && !(key == U'0' || key == U'1' || key == U'\b' || key == U' '))
        return 0;
    return key;
}

CellRule totalsCellRule(int section, const std::string& rowDisplay, int gr) {
    const schema::ClassifierSection* s = schema::classifierSection(section);
    if (!s || gr < s->totalsGrid.firstColumn || gr > s->totalsGrid.lastColumn)
        return kNormal;
    const int row = displayedRow(rowDisplay);
    const schema::TotalsGridRows* listed = nullptr;
    for (const schema::TotalsGridRows& rows : s->totalsGrid.rows)
        if (row >= rows.first && row <= rows.last)
            listed = &rows;
    const bool filled = s->totals.rebuilds(row);
    if (!filled && !listed)
        return kNormalLocked;
    if (listed && schema::hasColumn(listed->crossed, gr))
        return kGreyX;
    return filled ? kGreyValue : kNormal;
}

CellRule classifierCellRule(int section, int page, int gr) {
    const schema::ClassifierSection* s = schema::classifierSection(section);
    if (!s || page < 0 || page >= s->totalsPage())
        return kNormal;
    return schema::hasColumn(s->pages[std::size_t(page)].crossed, gr) ? kGreyX : kNormal;
}

} // namespace lun7
