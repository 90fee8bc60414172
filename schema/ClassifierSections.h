#pragma once

#include "DataTable.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

// The five classifier sections (2.1.1, 2.1.2, 2.1.3, 2.9, 2.10): the ordinary
// rows a clerk sees on their totals sub-page are sums of classifier rows, one
// line per field of study, specialty or country, typed in on the other
// sub-pages. Everything the windows, the totals step and the control know of
// them is described here.
namespace lun7::schema {

// A set of value columns GRk (bit k).
using ColumnSet = std::uint32_t;
constexpr ColumnSet columnSet(std::initializer_list<int> columns) {
    ColumnSet set = 0;
    for (int k : columns)
        set |= ColumnSet{1} << k;
    return set;
}
constexpr ColumnSet columnRange(int from, int to) {
    ColumnSet set = 0;
    for (int k = from; k <= to; ++k)
        set |= ColumnSet{1} << k;
    return set;
}
constexpr bool hasColumn(ColumnSet set, int k) {
    return k >= 0 && k < 32 && (set >> k & 1) != 0;
}
static_assert(kLastValueColumn < 32, "a ColumnSet holds every value column");

// The classifier rows show whole numbers up to this value column and the
// general number format in the ones after it, in every classifier section.
inline constexpr int kLastWholeNumberClassifierColumn = 26;

// One sub-page of a classifier section that holds classifier rows.
struct ClassifierPage {
    const char* caption;  // sub-page tab caption
    const char* rowLabel; // the label above the grid
    const char* query;    // stored query of the classifier list
    int parentRow; // > 0: the query takes (institution, form, form of study, section, parentRow)
    int dataRow;   // ID_ROW of the classifier rows shown
    const char* windowCaption; // caption of the classifier window on this sub-page
    const char* nameTitle;     // title of the classifier window's name column
    // The value columns that do not apply to the sub-page's row: grey "X", locked.
    ColumnSet crossed = 0;
};

// How the totals step (updateTotals) rebuilds the ordinary rows of a section
// from its classifier rows. The rows it rebuilds are deleted first; a row is
// then written again only when it holds classifier rows, so a row without
// any is missing until the section is seeded.
struct SectionTotals {
    int rebuiltUpTo = 0;             // ordinary rows 1..rebuiltUpTo are rebuilt;
    int summedUpTo = 0;              // rows 1..summedUpTo as the sums of their classifier rows;
    std::span<const int> summed{};   // or, when both are 0, these rows, each as its own sums
    int totalsRow = 0;               // > 0: this row is the sum of the classifier rows of
    std::span<const int> totalsOf{}; //    these rows
    bool seeded = false; // the section is seeded afterwards: a row without classifier rows shows 0

    // Whether the totals step writes ordinary row `row` (1 and above).
    constexpr bool rebuilds(int row) const {
        if (row < 1)
            return false;
        if (rebuiltUpTo > 0)
            return row <= rebuiltUpTo;
        for (int r : summed)
            if (r == row)
                return true;
        return false;
    }
};

// Rows of a totals grid ("Итоговые строки") that stay open: a row the totals
// step fills (SectionTotals::rebuilds) shows its value in grey, any other row
// listed here is typed in; in both, the crossed columns do not apply (grey
// "X"). A row neither filled nor listed is locked. Only the value columns
// firstColumn..lastColumn follow these rules; the others are left as the grid
// paints them.
struct TotalsGridRows {
    int first, last; // rows by their displayed number ("01" is 1)
    ColumnSet crossed = 0;
};
struct TotalsGrid {
    int firstColumn, lastColumn;
    std::span<const TotalsGridRows> rows;
};

// A classifier section's fixed page.
struct ClassifierSection {
    int section;             // ID_SECTION
    const char* heading;     // heading label of the page
    const char* totalsLabel; // label of the totals sub-page ("Раздел 2.1.1")
    const char* entryTitle;  // title of the classifier column
    int nameWidth;           // width of the first column on every sub-page: the classifier
                             // entry's, and the row name's on the totals sub-page
    bool frozenEntry;        // the classifier column stays when scrolling sideways
    std::span<const ClassifierPage> pages; // without the totals sub-page, which is always last
    const char* totalsNameTitle;           // title of the totals sub-page's row name column
    int appendixNameWidth; // width of the row name column of an appendix grid, if any
    SectionTotals totals;
    TotalsGrid totalsGrid;

    int totalsPage() const { return static_cast<int>(pages.size()); }
};

// Every classifier section, by ID_SECTION.
std::span<const ClassifierSection> classifierSections();

// The classifier section with that ID_SECTION; nullptr for any other section.
const ClassifierSection* classifierSection(int section);

// A value column of a section's ordinary rows that the totals step fills from
// its own column and another section's: column = ownColumn + fromColumn of
// fromSection, for each pair (row, row of fromSection).
struct AddedColumn {
    int section, column, ownColumn;
    int fromSection, fromColumn;
    std::span<const std::pair<int, int>> rows;
};

// 2.1.3's column 13 (students on all courses) = its column 9 (courses 3 to 7)
// + column 6 of 2.1.2 (courses 1 and 2), in whole persons.
extern const AddedColumn kStudentsOfAllCourses;

} // namespace lun7::schema
