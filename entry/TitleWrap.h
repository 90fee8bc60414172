#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lun7 {

// Line breaking of the column titles in a grid header. The captions are
// Russian words in narrow cells: a line ends at a blank, after a hyphen a
// word already has ("очно-|заочная"), or at a syllable boundary with a "-"
// added; never at an arbitrary letter. All text is UTF-8.

// The pixel width of a UTF-8 string in the font it is drawn with.
using TextMeasure = std::function<double(const std::string&)>;

// Where a word may be hyphenated: the byte offsets, inside the word, of the
// first byte after each break. Only the Russian letters of a word are split
// (punctuation around them stays with the nearest part); a word with Latin
// letters or digits among its letters is not. Each part keeps at least two
// letters, and й, ь, ъ never begin a part.
std::vector<std::size_t> hyphenationPoints(std::string_view word);

// The lines of a title in the given width, filled greedily word by word. A
// word that does not fit on a line of its own is broken at the point that
// puts the most of it on the line; when no point lets a piece fit, the rest
// of the word stands whole on its own line, wider than `width`.
std::vector<std::string> wrapTitle(const std::string& text, double width,
                                   const TextMeasure& measure);

// The narrowest width at which wrapTitle keeps every line within the width:
// the widest piece a word cannot be broken into, with its added "-".
double minimumTitleWidth(const std::string& text, const TextMeasure& measure);

} // namespace lun7
