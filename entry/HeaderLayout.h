#pragma once

#include <string>
#include <vector>

namespace lun7 {

// The cells of a grid header built like a printed form's: each column title
// holds its levels separated by "|", the last level being the form's column
// number. The number sits in the bottom row; the levels above it stack from
// the top, the lowest of them stretching down over the rows a shorter title
// does not use; equal neighbouring titles under the same parent merge into
// one cell that spans their columns.
struct HeaderCell {
    int row = 0;     // first header row
    int rowSpan = 1; // header rows covered
    int column = 0;  // first grid column
    int columnSpan = 1;
    std::string text;
};

struct HeaderLayout {
    int rows = 0;
    std::vector<HeaderCell> cells; // row by row, left to right
};

HeaderLayout layoutHeader(const std::vector<std::string>& titles);

} // namespace lun7
