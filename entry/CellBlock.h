#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A block of cells as text on the clipboard, the way spreadsheets exchange
// it: a line per row, a tab between cells. Spreadsheets put a cell holding a
// tab, a line break or a quote in double quotes, with inner quotes doubled.
namespace lun7 {

using CellBlock = std::vector<std::vector<std::string>>;

// The cells of a clipboard text. A last line break ends the last row rather
// than starting an empty one; "\r\n" and "\r" count as line breaks. Rows may
// have different lengths, as spreadsheets leave trailing empty cells out.
CellBlock parseCellBlock(const std::string& text);

// The rows of a clipboard text and the cells of its widest row, as
// parseCellBlock would read them, without keeping the cells: a paste asks
// first, so that a text of millions of cells (a whole sheet's columns) is
// refused for not fitting the grid without a cell of it held in memory.
struct CellBlockSize {
    std::size_t rows = 0;
    std::size_t columns = 0;
};
CellBlockSize measureCellBlock(const std::string& text);

// The clipboard text of a block: tabs between cells, "\n" after every row,
// quotes around a cell that needs them.
std::string cellBlockText(const CellBlock& block);

} // namespace lun7
