#pragma once

#include "core/Hyphenation.h"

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
