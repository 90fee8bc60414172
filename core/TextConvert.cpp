/*
 * Provides small, stateless byte-level helpers for reading given files: ASCII case folding and
 * trimming, strict integer and date parsing, UTF-8 length and validity checks, and a windows-1251
 * decoder. The date parser turns two input layouts into one ISO form through shared digit and time
 * readers. The decoder sends the code page's upper half through a 64-entry table and computes the
 * Cyrillic letters directly.
 */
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

// Reads exactly n decimal digits at pos into out. It returns false if the text is too short or a
// byte is not a digit, and out then holds a partial value.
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
    // After hh:mm, only ":ss" that reaches exactly the end of the text is allowed; "10:30" gives
    // 10, 30 and 0, while "10:30:05x" fails.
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
    // The '+' is dropped because from_chars accepts only '-'. A lone "+" becomes empty and is
    // rejected below, as are overflow and trailing bytes.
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
    // The layout is chosen by the separators: dots at positions 2 and 5 mean dd.mm.yyyy, and
    // dashes at positions 4 and 7 mean yyyy-mm-dd.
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
        // Either layout accepts a blank or 'T' before the time, and the time must fill the rest of
        // the text.
        if ((s[rest] != ' ' && s[rest] != 'T') || !parseTime(s, rest + 1, h, mi, sec))
            return std::nullopt;
        withTime = true;
    }
    // The month range is tested before daysInMonth indexes its table. A 29th of February passes
    // only in years divisible by 4 but not by 100, or divisible by 400.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return std::nullopt;
    char buf[32];
    // A time of exactly midnight is dropped, so a date followed by " 00:00" gives the same text as
    // the date alone.
    if (withTime && (h || mi || sec))
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, mi, sec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf);
}

std::size_t utf8Length(std::string_view text) {
    // Counts each byte that is not a continuation byte (10xxxxxx); "Привет" is 12 bytes and 6
    // characters.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace lun7

namespace lun7 {

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The upper half 0x80..0xBF of windows-1251; 0xC0..0xFF are А..я in order.
constexpr char16_t kWindows1251Upper[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

} // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // kMin[extra] is the smallest code point that needs that many continuation bytes; the
        // bytes C0 80 decode to 0, which is below 0x80, so they fail.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string windows1251ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // ASCII is copied as is, 0x80..0xBF go through the table, and 0xC0..0xFF count up from
        // U+0410, so 0xC1 gives U+0411 (Б).
        if (c < 0x80)
            out += ch;
        else if (c < 0xC0)
            appendUtf8(out, kWindows1251Upper[c - 0x80]);
        else
            appendUtf8(out, 0x0410 + (c - 0xC0));
    }
    return out;
}

} // namespace lun7
