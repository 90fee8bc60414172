#include "CellBlock.h"

namespace lun7 {

CellBlock parseCellBlock(const std::string& text) {
    CellBlock block;
    std::vector<std::string> row;
    std::string cell;
    bool cellStarted = false; // something (even an empty quoted text) was read
    auto endCell = [&] {
        row.push_back(std::move(cell));
        cell.clear();
        cellStarted = false;
    };
    auto endRow = [&] {
        endCell();
        block.push_back(std::move(row));
        row.clear();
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
    if (cellStarted || !cell.empty() || !row.empty())
        endRow();
    return block;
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
