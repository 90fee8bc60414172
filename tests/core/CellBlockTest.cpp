// Blocks of cells on the clipboard, as spreadsheets write and read them.
#include "entry/CellBlock.h"

#include <gtest/gtest.h>

using namespace lun7;

namespace {

// Tabs split cells and LF or CR LF ends a row. A last row needs no break, an empty line is a row
// with one empty cell, and rows may differ in length. A cell opening with a quote may hold breaks,
// with doubled quotes read as one. Empty text gives no rows.
TEST(CellBlock, ClipboardTextBecomesRowsOfCells) {
    struct Case {
        const char* name;
        std::string text;
        CellBlock block;
    } cases[] = {
        {"one value", "12", {{"12"}}},
        {"a row ended by a line break", "1\t2\t3\n", {{"1", "2", "3"}}},
        {"rows with CR LF", "1\t2\r\n3\t4\r\n", {{"1", "2"}, {"3", "4"}}},
        {"last row without a break", "1\t2\n3\t4", {{"1", "2"}, {"3", "4"}}},
        {"empty cells kept", "\t5\t\n", {{"", "5", ""}}},
        {"an empty row in the middle", "1\n\n2\n", {{"1"}, {""}, {"2"}}},
        {"ragged rows", "1\t2\t3\n4\n", {{"1", "2", "3"}, {"4"}}},
        {"quoted cell with a break and a quote", "\"a\nb \"\"c\"\"\"\t7\n", {{"a\nb \"c\"", "7"}}},
        {"a quote inside a cell is text", "5\"\t6\n", {{"5\"", "6"}}},
        {"Cyrillic", "Итого\t1,5\n", {{"Итого", "1,5"}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCellBlock(c.text), c.block);
    }
}

TEST(CellBlock, WrittenBlockReadsBackAsItWas) {
    const CellBlock block = {{"Всего", "01", "12,5", ""}, {"a\tb", "\"q\"", "x\ny", "0"}};
    const std::string text = cellBlockText(block);
    // Only the first row is checked as text: its empty last cell leaves a tab before the break.
    // The second row's tab, quotes and break are checked by reading it back.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Всего\t01\t12,5\t\n");
    EXPECT_EQ(parseCellBlock(text), block);
}

} // namespace
