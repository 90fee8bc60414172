// A pasted clipboard text (parseCellBlock), each cell then converted as
// typed. Property: a block the program reads, written back as clipboard text
// (cellBlockText, what "Копировать" puts there), reads as the same block, so
// a copy within the program and a paste back change nothing; the block's
// measure (what a paste checks first) is that of the block read.
#include "FuzzSupport.h"
#include "entry/CellBlock.h"
#include "entry/CellRules.h"

#include <algorithm>

using namespace lun7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CellBlock block = parseCellBlock(text);
    const CellBlockSize measured = measureCellBlock(text);
    std::size_t widest = 0;
    for (const auto& row : block)
        widest = std::max(widest, row.size());
    if (measured.rows != block.size() || measured.columns != widest)
        fuzz::failProperty("the measured block differs from the block read", text);
    if (parseCellBlock(cellBlockText(block)) != block)
        fuzz::failProperty("a block written as clipboard text reads differently", text);
    for (const auto& row : block)
        for (const auto& cell : row)
            (void)convertTypedText(cell, "0.0");
    return 0;
}
