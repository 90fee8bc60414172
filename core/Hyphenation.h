#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Where a Russian word may be broken at the end of a line: at a syllable
// boundary (a "-" is then added) or after a hyphen the word already has
// ("очно-|заочная"); never at an arbitrary letter. The grids' column titles
// and the printed form's narrow cells break their words this way. UTF-8.
namespace lun7 {

struct WordBreak {
    std::size_t at;  // the byte offset, inside the word, of the first byte after the break
    bool addsHyphen; // a syllable break shows a "-"; a word's own hyphen is there already
};

// Every break of the word, in order. Only the Russian letters of a word are
// split at syllables (punctuation around them stays with the nearest part); a
// word with Latin letters or digits among its letters is not. Each part keeps
// at least two letters, and й, ь, ъ never begin a part.
std::vector<WordBreak> wordBreaks(std::string_view word);

// The syllable breaks alone, as byte offsets.
std::vector<std::size_t> hyphenationPoints(std::string_view word);

} // namespace lun7
