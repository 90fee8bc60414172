#include "CellBlock.h"

#include <algorithm>

namespace lun7 {

namespace {

// Walks the cells of a clipboard text: onCell(cell) for each, onRowEnd()
// after the last cell of each row. One cell is held at a time.
template <typename OnCell, typename OnRowEnd>
void scanCellBlock(const std::string& text, OnCell&& onCell, OnRowEnd&& onRowEnd) {
    std::string cell;
    bool cellStarted = false; // something (even an empty quoted text) was read
    bool rowStarted = false;  // a cell of the row was ended
    auto endCell = [&] {
        onCell(std::move(cell));
        cell.clear();
        cellStarted = false;
        rowStarted = true;
    };
    auto endRow = [&] {
        endCell();
        onRowEnd();
        rowStarted = false;
    };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"' && cell.empty() && !cellStarted) {
            // A quoted cell: up to the closing quote, "" standing for one quote.
            cellStarted = true;
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text[i++];
            }
            continue;
        }
        if (c == '\t') {
            endCell();
            ++i;
        } else if (c == '\r' || c == '\n') {
            endRow();
            i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        } else {
            cell += c;
            cellStarted = true;
            ++i;
        }
    }
    // Text after the last line break is a last row; a break at the very end is not.
    if (cellStarted || !cell.empty() || rowStarted)
        endRow();
}

} // namespace

CellBlock parseCellBlock(const std::string& text) {
    CellBlock block;
    std::vector<std::string> row;
    scanCellBlock(
        text, [&](std::string&& cell) { row.push_back(std::move(cell)); },
        [&] {
            block.push_back(std::move(row));
            row.clear();
        });
    return block;
}

CellBlockSize measureCellBlock(const std::string& text) {
    CellBlockSize size;
    std::size_t width = 0;
    scanCellBlock(
        text, [&](std::string&&) { ++width; },
        [&] {
            ++size.rows;
            size.columns = std::max(size.columns, width);
            width = 0;
        });
    return size;
}

std::string cellBlockText(const CellBlock& block) {
    std::string text;
    for (const auto& row : block) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                text += '\t';
            const std::string& cell = row[c];
            if (cell.find_first_of("\t\r\n\"") == std::string::npos) {
                text += cell;
                continue;
            }
            text += '"';
            for (char ch : cell) {
                if (ch == '"')
                    text += '"';
                text += ch;
            }
            text += '"';
        }
        text += '\n';
    }
    return text;
}

} // namespace lun7
