#pragma once

#include <string>
#include <vector>

// The catalogue of the control ratios: every ratio of every table, in the
// order of the run, with the text its protocol entry shows and the cells it
// reads. It is drawn from the very tables the evaluators run on, and its
// texts come from the evaluators' own text builders, so it cannot drift from
// what a control run writes.
namespace lun7::control {

// How a ratio compares, by table.
enum class RatioKind {
    // Within a section (SectionRatios).
    RowCell,    // column against column of a row
    RowSum,     // column against a sum of columns of a row
    ColumnRow,  // row against row of a column
    ColumnSum,  // row against a sum of rows of a column
    FixedCells, // one fixed cell against another (2.1.3)
    // Between sections (BetweenRatios).
    StaffEqual,   // a row of 3.1.1 or 3.1.2 = the row of 3.2 = the row of 3.3, column 3
    StaffWomen,   // column 12 of 3.1.1 against the odd columns of a row of 3.3
    BetweenSides, // one side against the other, each a cell, a row's terms or two cells
    YearEnd,      // the running total of the pupils at the end of the year
    // Inside a classifier row (ClassifierRatios).
    ClassifierSum,  // column against a sum of columns of the classifier row
    ClassifierCell, // column against column of the classifier row
};

// Its name in the listing: "RowCell", "ClassifierSum", ...
const char* kindName(RatioKind kind);

// A cell a ratio reads. Row 0: every classifier row of the section (the
// ratios inside classifier rows name only section and columns).
struct RatioCell {
    int section = 0;
    int row = 0;
    int column = 0;

    auto operator<=>(const RatioCell&) const = default;
};

// The row text of a ratio inside classifier rows stands for the row's own
// number as this placeholder: "Графа 5 строка 0{row} ...".
inline constexpr const char* kClassifierRowPlaceholder = "{row}";

// One ratio text: a ratio spread over rows or columns has one per row or
// column, as the protocol writes it.
struct CatalogueRatio {
    bool classifierPass = false; // run over the classifier rows (else the ordinary rows)
    int pass = 0;                // the pass that runs it
    int section = 0;             // the section of its entries; 0 between sections
    RatioKind kind = RatioKind::RowCell;
    std::vector<int> forms; // the forms of study it is checked under
    std::string name;       // the protocol's text (with the placeholder inside classifier rows)
    std::vector<RatioCell> cells; // in the order the ratio names them, each once

    // Adds a cell it reads (once).
    void reads(int cellSection, int row, int column);
};

using RatioCatalogue = std::vector<CatalogueRatio>;

// Each table file gives its lines to the catalogue, in the order its
// evaluator runs them.
// SectionRatios.cpp: the ratios within a section (pass = section), 2.1.3's
// fixed cells included.
void catalogueSectionRatios(int section, RatioCatalogue& out);
// BetweenRatios.cpp: the ratios of pass 0, and the three that end pass 5.
void catalogueBetweenSections(RatioCatalogue& out);
void catalogueBetweenSectionsOf213(RatioCatalogue& out);
// ClassifierRatios.cpp: the ratios inside the classifier rows of a section.
void catalogueClassifierRows(int section, RatioCatalogue& out);

// Every ratio of a control run, in the run's order: the ordinary passes 0..19,
// then the classifier passes 1..19.
const RatioCatalogue& ratioCatalogue();

// The listing of a catalogue, one line per ratio text:
// pass | section | kind | forms of study | "text" | cells ("2.1.3/06/GR17",
// "2.1.1/*/GR5" for every classifier row).
std::string catalogueListing(const RatioCatalogue& catalogue);

} // namespace lun7::control
