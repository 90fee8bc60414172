// How "|"-separated column titles become the cells of a printed form's header.
#include "entry/HeaderLayout.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// "row+rowSpan:column+columnSpan text" per cell, row by row.
std::string describe(const lun7::HeaderLayout& layout) {
    // Cells are printed in the order layout.cells holds them, so the expected strings below also
    // fix that order: level by level from the top, and left to right within a level.
    std::ostringstream out;
    for (const auto& c : layout.cells)
        out << c.row << "+" << c.rowSpan << ":" << c.column << "+" << c.columnSpan << " " << c.text
            << "\n";
    return out.str();
}

// The deepest title here has four parts, so rows is 4 and the last level holds the numbers.
// "Численность студентов" spans columns 2 to 4 because three neighbouring titles share it, and "в
// том числе" spans 3 to 4 beneath it. A title that ends early, such as "Наименование показателей"
// (rows 0 to 2), stretches down to just above the numbers.
TEST(HeaderLayout, StacksLevelsAndMergesEqualNeighbours) {
    auto layout = lun7::layoutHeader({
        "Наименование показателей|1",
        "№ строки|2",
        "Численность студентов|всего|3",
        "Численность студентов|в том числе|женщины|4",
        "Численность студентов|в том числе|иностранцы|5",
        "Прием|6",
    });
    EXPECT_EQ(layout.rows, 4);
    EXPECT_EQ(describe(layout), "0+3:0+1 Наименование показателей\n"
                                "0+3:1+1 № строки\n"
                                "0+1:2+3 Численность студентов\n"
                                "0+3:5+1 Прием\n"
                                "1+2:2+1 всего\n"
                                "1+1:3+2 в том числе\n"
                                "2+1:3+1 женщины\n"
                                "2+1:4+1 иностранцы\n"
                                "3+1:0+1 1\n"
                                "3+1:1+1 2\n"
                                "3+1:2+1 3\n"
                                "3+1:3+1 4\n"
                                "3+1:4+1 5\n"
                                "3+1:5+1 6\n");
}

// Equal texts merge only when their parents are one cell. Each "всего" and "женщины" stays
// separate under "Очная" and "Заочная", while "Итого" spans both levels above its number.
TEST(HeaderLayout, EqualTitlesUnderDifferentParentsStaySeparate) {
    auto layout = lun7::layoutHeader(
        {"Очная|всего|3", "Очная|женщины|4", "Заочная|всего|5", "Заочная|женщины|6", "Итого|7"});
    EXPECT_EQ(describe(layout), "0+1:0+2 Очная\n"
                                "0+1:2+2 Заочная\n"
                                "0+2:4+1 Итого\n"
                                "1+1:0+1 всего\n"
                                "1+1:1+1 женщины\n"
                                "1+1:2+1 всего\n"
                                "1+1:3+1 женщины\n"
                                "2+1:0+1 3\n"
                                "2+1:1+1 4\n"
                                "2+1:2+1 5\n"
                                "2+1:3+1 6\n"
                                "2+1:4+1 7\n");
}

// A title without "|" has one part and spans all three rows of this header, number row included.
// "Наименование|всего|3" is the one that sets the depth at three.
TEST(HeaderLayout, SingleLevelTitlesFillTheWholeHeight) {
    auto layout = lun7::layoutHeader({"Код", "Наименование|всего|3"});
    EXPECT_EQ(describe(layout), "0+3:0+1 Код\n"
                                "0+1:1+1 Наименование\n"
                                "1+1:1+1 всего\n"
                                "2+1:1+1 3\n");
    // An empty list of titles gives a header of no rows.
    EXPECT_EQ(lun7::layoutHeader({}).rows, 0);
}

} // namespace
