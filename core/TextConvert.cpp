#include "TextConvert.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace lun7 {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size())
        return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// "hh:mm" or "hh:mm:ss" at pos to the end of the text.
bool parseTime(std::string_view s, std::size_t pos, int& h, int& mi, int& sec) {
    sec = 0;
    if (!digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
        !digits(s, pos + 3, 2, mi))
        return false;
    std::size_t end = pos + 5;
    if (end < s.size()) {
        if (s[end] != ':' || !digits(s, end + 1, 2, sec) || end + 3 != s.size())
            return false;
    }
    return h < 24 && mi < 60 && sec < 60;
}

} // namespace

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

std::string trimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size())
        return std::nullopt;
    return out;
}

std::optional<std::string> parseDateToIso(std::string_view s) {
    int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
    bool withTime = false;
    std::size_t rest = 0;
    if (s.size() >= 10 && s[2] == '.' && s[5] == '.') {
        if (!digits(s, 0, 2, d) || !digits(s, 3, 2, m) || !digits(s, 6, 4, y))
            return std::nullopt;
        rest = 10;
    } else if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d))
            return std::nullopt;
        rest = 10;
    } else {
        return std::nullopt;
    }
    if (rest < s.size()) {
        if ((s[rest] != ' ' && s[rest] != 'T') || !parseTime(s, rest + 1, h, mi, sec))
            return std::nullopt;
        withTime = true;
    }
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return std::nullopt;
    char buf[32];
    if (withTime && (h || mi || sec))
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, mi, sec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf);
}

std::size_t utf8Length(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace lun7
