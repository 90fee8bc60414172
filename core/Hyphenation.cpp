#include "Hyphenation.h"

#include <algorithm>

namespace lun7 {

namespace {

struct Char {
    char32_t code = 0;
    std::size_t at = 0; // byte offset in the word
};

// The characters of a UTF-8 word with their byte offsets. A byte that does
// not start a well-formed sequence stands for itself: it is no letter, so it
// only keeps the word from being hyphenated.
std::vector<Char> decode(std::string_view s) {
    std::vector<Char> chars;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80           ? 1
                          : (b >> 5) == 0x6  ? 2
                          : (b >> 4) == 0xE  ? 3
                          : (b >> 3) == 0x1E ? 4
                                             : 0;
        char32_t code = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        if (len == 0 || i + len > s.size()) {
            chars.push_back({0xFFFD, i});
            ++i;
            continue;
        }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = ok && (c >> 6) == 0x2;
            code = (code << 6) | (c & 0x3F);
        }
        chars.push_back({ok ? code : 0xFFFD, i});
        i += ok ? len : 1;
    }
    return chars;
}

char32_t lower(char32_t c) {
    if (c >= U'А' && c <= U'Я')
        return c + (U'а' - U'А');
    return c == U'Ё' ? U'ё' : c;
}

bool isRussian(char32_t c) {
    c = lower(c);
    return (c >= U'а' && c <= U'я') || c == U'ё';
}

bool isLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0x400 && c <= 0x4FF);
}

bool isVowel(char32_t c) {
    return std::u32string_view(U"аеёиоуыэюя").find(lower(c)) != std::u32string_view::npos;
}

// й, ь, ъ close the part they stand in.
bool isSign(char32_t c) {
    c = lower(c);
    return c == U'й' || c == U'ь' || c == U'ъ';
}

// Syllable breaks of the letters chars[first, last), all Russian.
void syllableBreaks(const std::vector<Char>& chars, std::size_t first, std::size_t last,
                    std::vector<WordBreak>& breaks) {
    std::vector<std::size_t> vowels;
    for (std::size_t i = first; i < last; ++i)
        if (isVowel(chars[i].code))
            vowels.push_back(i);
    for (std::size_t v = 1; v < vowels.size(); ++v) {
        const std::size_t from = vowels[v - 1] + 1, to = vowels[v]; // the consonants between
        std::size_t at = from; // a vowel, or a single consonant, opens the next part
        for (std::size_t i = from; i < to; ++i)
            if (isSign(chars[i].code))
                at = i + 1; // after the last sign of the run
        if (at == from && to - from >= 2)
            at = from + 1; // a run of consonants is shared out, the first one staying behind
        if (at - first >= 2 && last - at >= 2)
            breaks.push_back({chars[at].at, true});
    }
}

} // namespace

std::vector<WordBreak> wordBreaks(std::string_view word) {
    const std::vector<Char> chars = decode(word);
    std::vector<WordBreak> breaks;
    std::size_t segment = 0;
    for (std::size_t i = 0; i <= chars.size(); ++i) {
        if (i < chars.size() && chars[i].code != U'-')
            continue;
        // The segment without the punctuation around it.
        auto punctuation = [](const Char& c) {
            return !isLetter(c.code) && !(c.code >= U'0' && c.code <= U'9');
        };
        std::size_t first = segment, last = i;
        while (first < last && punctuation(chars[first]))
            ++first;
        while (last > first && punctuation(chars[last - 1]))
            --last;
        if (std::all_of(chars.begin() + static_cast<std::ptrdiff_t>(first),
                        chars.begin() + static_cast<std::ptrdiff_t>(last),
                        [](const Char& c) { return isRussian(c.code); }))
            syllableBreaks(chars, first, last, breaks);
        // A hyphen between letters lets the line end after it ("очно-|заочная");
        // one in "6-9" or at the edge of a word does not.
        if (i > 0 && i + 1 < chars.size() && isLetter(chars[i - 1].code) &&
            isLetter(chars[i + 1].code))
            breaks.push_back({chars[i + 1].at, false});
        segment = i + 1;
    }
    return breaks;
}

std::vector<std::size_t> hyphenationPoints(std::string_view word) {
    std::vector<std::size_t> points;
    for (const WordBreak& b : wordBreaks(word))
        if (b.addsHyphen)
            points.push_back(b.at);
    return points;
}

} // namespace lun7
