/*
 * Splits a title into words at blanks and fills lines greedily, measuring each candidate with the
 * caller's TextMeasure. A word that does not fit is cut only at the points wordBreaks gives, with
 * "-" added where the break asks for one. minimumTitleWidth measures the same pieces to find the
 * widest one that cannot be cut further.
 */
#include "TitleWrap.h"

#include "core/Hyphenation.h"

#include <algorithm>

namespace lun7 {

namespace {

using Break = WordBreak;

// Runs of blanks count as one separator and leading or trailing blanks give no empty word, so "
// a\tb " yields "a" and "b".
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < text.size()) {
        while (i < text.size() && blank(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && !blank(text[end]))
            ++end;
        if (end > i)
            out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// The letters from `from` up to the break position, plus "-" when the break adds one.
std::string piece(const std::string& word, std::size_t from, const Break& to) {
    return word.substr(from, to.at - from) + (to.addsHyphen ? "-" : "");
}

} // namespace

std::vector<std::string> wrapTitle(const std::string& text, double width,
                                   const TextMeasure& measure) {
    std::vector<std::string> lines;
    std::string line;
    auto fits = [&](const std::string& s) { return measure(s) <= width; };
    auto joined = [&](const std::string& s) { return line.empty() ? s : line + " " + s; };
    for (const std::string& word : words(text)) {
        const std::vector<Break> breaks = wordBreaks(word);
        std::size_t start = 0; // what is left of the word
        for (;;) {
            const std::string rest = word.substr(start);
            if (fits(joined(rest))) {
                line = joined(rest);
                break;
            }
            // A word that fits on a line of its own is not broken.
            if (!line.empty() && fits(rest)) {
                lines.push_back(line);
                line = rest;
                break;
            }
            // Keeps the last break in the list that lies beyond start and whose piece still fits
            // after the current line.
            const Break* best = nullptr;
            for (const Break& b : breaks)
                if (b.at > start && fits(joined(piece(word, start, b))))
                    best = &b;
            if (best) {
                lines.push_back(joined(piece(word, start, *best)));
                line.clear();
                start = best->at;
            } else if (!line.empty()) {
                // No piece fits after the words already on the line, so the line is closed and the
                // loop tries the rest again on an empty line.
                lines.push_back(line); // and try again on a line of its own
                line.clear();
            } else {
                // Nothing fits even on an empty line, so the rest stays whole and the loop ends.
                line = rest; // too wide whichever way it is broken
                break;
            }
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

double minimumTitleWidth(const std::string& text, const TextMeasure& measure) {
    double widest = 0;
    for (const std::string& word : words(text)) {
        std::size_t start = 0;
        // Each piece between consecutive breaks is measured with its added "-". The tail after the
        // last break is measured after the loop.
        for (const Break& b : wordBreaks(word)) {
            widest = std::max(widest, measure(piece(word, start, b)));
            start = b.at;
        }
        widest = std::max(widest, measure(word.substr(start)));
    }
    return widest;
}

} // namespace lun7
