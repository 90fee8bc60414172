#include "HeaderLayout.h"

#include <algorithm>

namespace lun7 {

namespace {

std::vector<std::string> splitLevels(const std::string& title) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = title.find('|', start);
        levels.push_back(title.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            return levels;
        start = bar + 1;
    }
}

// One column's cell in one header row, before merging.
struct Slot {
    bool starts = false; // a cell of this column begins in this row
    int rowSpan = 0;
    std::string text;
};

} // namespace

HeaderLayout layoutHeader(const std::vector<std::string>& titles) {
    HeaderLayout layout;
    std::vector<std::vector<std::string>> levels;
    for (const auto& t : titles) {
        levels.push_back(splitLevels(t));
        layout.rows = std::max(layout.rows, static_cast<int>(levels.back().size()));
    }
    const int rows = layout.rows;
    const int columns = static_cast<int>(titles.size());

    // slots[column][row]
    std::vector<std::vector<Slot>> slots(static_cast<std::size_t>(columns),
                                         std::vector<Slot>(static_cast<std::size_t>(rows)));
    for (int c = 0; c < columns; ++c) {
        const auto& lv = levels[static_cast<std::size_t>(c)];
        auto& col = slots[static_cast<std::size_t>(c)];
        const int n = static_cast<int>(lv.size());
        if (n == 1) {
            col[0] = {true, rows, lv[0]};
            continue;
        }
        for (int r = 0; r < n - 1; ++r) {
            const bool lowestUpper = r == n - 2;
            col[static_cast<std::size_t>(r)] = {true, lowestUpper ? rows - 1 - r : 1,
                                                lv[static_cast<std::size_t>(r)]};
        }
        col[static_cast<std::size_t>(rows - 1)] = {true, 1, lv.back()};
    }

    // Two neighbouring columns share a cell in a row when their cells there and
    // in every row above are equal (same text, same span): same parent, same title.
    auto samePath = [&](int a, int b, int row) {
        for (int r = 0; r <= row; ++r) {
            const Slot& x = slots[static_cast<std::size_t>(a)][static_cast<std::size_t>(r)];
            const Slot& y = slots[static_cast<std::size_t>(b)][static_cast<std::size_t>(r)];
            if (x.starts != y.starts || x.rowSpan != y.rowSpan || x.text != y.text)
                return false;
        }
        return true;
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns;) {
            const Slot& s = slots[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
            if (!s.starts) {
                ++c;
                continue;
            }
            int end = c + 1;
            // The bottom row holds the column numbers: never merged.
            if (r + s.rowSpan < rows)
                while (end < columns && samePath(c, end, r))
                    ++end;
            layout.cells.push_back({r, s.rowSpan, c, end - c, s.text});
            c = end;
        }
    }
    return layout;
}

} // namespace lun7
