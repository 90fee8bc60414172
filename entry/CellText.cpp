/*
 * Reads a column format into required and optional decimals, writes values under it with "," as
 * the separator, and reads typed numbers back. formatCellValue and formatDecimals both go through
 * parseFormat, so a format it refuses gives the general number text or -1. parseCellNumber is the
 * reverse path: it accepts "," and turns it into "." before from_chars reads the number.
 */
#include "CellText.h"

#include "core/NumberText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lun7 {

namespace {

// Decimals after the point: required counts the "0"s that are always shown, optional the "#"s
// shown only when not zero.
struct Decimals {
    int required = 0;
    int optional = 0;
};

// "0", "0.0", "0.00", "0.##", "#0.0#": digits before the point are not
// limited; after it "0" is a kept decimal and "#" one shown only when not zero.
std::optional<Decimals> parseFormat(const std::string& format) {
    if (format.empty())
        return std::nullopt;
    Decimals d;
    bool point = false;
    bool digit = false;
    for (char c : format) {
        if (c == '.') {
            if (point)
                return std::nullopt;
            point = true;
        } else if (c == '0' || c == '#') {
            digit = true;
            if (!point)
                continue;
            if (c == '0') {
                // A "0" after a "#" (such as "0.#0") is refused, so the optional decimals always
                // come last.
                if (d.optional > 0)
                    return std::nullopt;
                ++d.required;
            } else {
                ++d.optional;
            }
        } else {
            return std::nullopt;
        }
    }
    // A format without any digit, such as ".", is refused like an unknown one.
    if (!digit)
        return std::nullopt;
    return d;
}

double roundHalfAway(double value, int decimals) {
    // Scales, rounds half away from zero with std::round, then scales back. For example, 1.25 with
    // 1 decimal gives round(12.5) = 13, and 13 / 10 = 1.3.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

int formatDecimals(const std::string& format) {
    auto d = parseFormat(format);
    return d ? d->required + d->optional : -1;
}

std::string formatCellValue(const std::optional<double>& value, const std::string& format) {
    if (!value)
        return {};
    auto d = parseFormat(format);
    if (!d)
        return numberText(*value);
    const int decimals = d->required + d->optional;
    double v = roundHalfAway(*value, decimals);
    if (v == 0)
        v = 0; // no "-0"
    // to_chars writes "." whatever the process locale; the windows run under the user's.
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    std::string text(buffer, written.ptr);
    if (decimals > 0) {
        // Drop the optional decimals that are zero, then the point if nothing follows it.
        const std::size_t point = text.find('.');
        // Trailing zeros are cut only among the optional decimals. "0.0#" with 1.5 gives "1.50",
        // then "1.5", then "1,5". "0.##" with 2 gives "2.00", then "2.", then "2".
        std::size_t keep = text.size();
        for (int i = 0; i < d->optional && keep > point + 1 + std::size_t(d->required) &&
                        text[keep - 1] == '0';
             ++i)
            --keep;
        text.resize(keep);
        if (text.back() == '.')
            text.pop_back();
        const std::size_t p = text.find('.');
        if (p != std::string::npos)
            text[p] = ',';
    }
    return text;
}

std::optional<double> parseCellNumber(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    if (b == e)
        return std::nullopt;
    std::string s = text.substr(b, e - b);
    // Only digits, ",", signs and exponent letters pass, so a "." or an inner blank makes the text
    // no number.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '-' || c == '+' ||
              c == 'e' || c == 'E'))
            return std::nullopt;
    for (char& c : s)
        if (c == ',')
            c = '.';
    // from_chars reads C notation whatever the process locale; it takes no "+".
    const char* first = s.c_str();
    // A leading "+" is stepped over because from_chars refuses it; "+-1" keeps its "+" and then
    // fails to read.
    if (*first == '+' && first[1] != '-')
        ++first;
    double v = 0;
    const auto read = std::from_chars(first, s.c_str() + s.size(), v);
    // Leftover text fails here. For example, "1,2,3" becomes "1.2.3", and reading stops before
    // ".3". Any read error or a non-finite result also gives nothing.
    if (read.ec != std::errc() || read.ptr != s.c_str() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace lun7
