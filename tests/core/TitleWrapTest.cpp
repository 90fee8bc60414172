// Line breaking of the column titles: at blanks, after a word's own hyphen,
// or at a Russian syllable with a "-" added; never inside a word elsewhere.
#include "entry/TitleWrap.h"

#include <gtest/gtest.h>

namespace {

// Every character one unit wide, whatever its bytes.
double letters(const std::string& s) {
    double n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += (out.empty() ? "" : "|") + l;
    return out;
}

// The word with a "-" at each hyphenation point; a point that is not on a
// character boundary shows as broken UTF-8 and does not compare equal.
std::string hyphenated(const std::string& word) {
    std::string out = word;
    const auto points = lun7::hyphenationPoints(word);
    for (auto p = points.rbegin(); p != points.rend(); ++p)
        out.insert(*p, "-");
    return out;
}

TEST(TitleWrap, HyphenatesRussianWordsAtSyllables) {
    const std::pair<const char*, const char*> cases[] = {
        {"бакалавриата", "ба-ка-лав-ри-а-та"},
        {"Численность", "Чис-лен-ность"},
        {"ЧИСЛЕННОСТЬ", "ЧИС-ЛЕН-НОСТЬ"},
        {"федерального", "фе-де-раль-но-го"}, // ь stays with its part
        {"подъезд", "подъ-езд"},
        {"война", "вой-на"},             // й never begins a part
        {"учреждения", "уч-реж-де-ния"}, // no single "я" on a line of its own
        {"обучения,", "обу-че-ния,"},    // nor a single "о" left behind
        {"статья", "статья"},
        {"(сумма", "(сум-ма"},               // punctuation rides along
        {"очно-заочная", "оч-но-за-оч-ная"}, // each side of a hyphen on its own
        {"Ёлка", "Ёл-ка"},
        {"Programming", "Programming"}, // only Russian words
        {"гр.6)", "гр.6)"},
        {"бюджет2020", "бюджет2020"},
        {"ау", "ау"},
        {"", ""},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(hyphenated(word), expected) << word;
}

TEST(TitleWrap, BreaksAtBlanksAndHyphenatesOnlyWhatCannotFit) {
    struct Case {
        const char* text;
        double width;
        const char* lines;
    };
    const Case cases[] = {
        {"в том числе по программам", 12, "в том числе|по|программам"},
        {"в том числе по программам", 100, "в том числе по программам"},
        {"  двойные   пробелы ", 100, "двойные пробелы"},
        // A word that fits on a line of its own moves there whole ...
        {"за счет средств федерального бюджета", 9, "за счет|средств|федераль-|ного|бюджета"},
        // ... one that does not is broken where the most of it stays on the line.
        {"из федерального", 10, "из феде-|рального"},
        {"бакалавриата", 8, "бакалав-|риата"},
        {"бакалавриата", 11, "бакалавриа-|та"},
        {"обучения", 4, "обу-|че-|ния"},
        {"очно-заочная", 7, "очно-|заочная"}, // the word's own hyphen, nothing added
        {"USB-порт", 5, "USB-|порт"},
        // Nothing to break at, or no piece fits: the word stands whole, too wide.
        {"Programming language", 5, "Programming|language"},
        {"обучения", 2, "обучения"},
        {"гр. 6-9)", 3, "гр.|6-9)"},
        {"", 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(lun7::wrapTitle(c.text, c.width, letters)), c.lines)
            << c.text << " in " << c.width;
}

// At its minimum width a title wraps without a line too wide; a unit less
// and some line is.
TEST(TitleWrap, MinimumWidthIsTheWidestUnbreakablePiece) {
    const std::pair<const char*, double> cases[] = {
        {"в том числе по программам", 5}, // "прог-"
        {"Принято* (сумма гр. 6-9)", 5},  // "(сум-"
        {"Численность", 5},               // "ность"
        {"федерального бюджета", 5},      // "раль-"
        {"очно-заочная форма", 4},        // "фор-"
        {"Programming", 11},
        {"", 0},
    };
    for (const auto& [text, minimum] : cases) {
        EXPECT_EQ(lun7::minimumTitleWidth(text, letters), minimum) << text;
        for (const auto& line : lun7::wrapTitle(text, minimum, letters))
            EXPECT_LE(letters(line), minimum) << text << ": " << line;
        if (minimum > 0) {
            double widest = 0;
            for (const auto& line : lun7::wrapTitle(text, minimum - 1, letters))
                widest = std::max(widest, letters(line));
            EXPECT_GT(widest, minimum - 1) << text;
        }
    }
}

} // namespace
