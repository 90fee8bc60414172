#pragma once

#include "ControlModel.h"
#include "RatioCatalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lun7::db {
class Connection;
}

// The control while the clerk types: the ratios of the page on screen run by
// the control's own evaluators over the rows the page already holds, each
// broken one with the cells it reads and the texts the protocol would give
// it. The protocol command stays the authority; these marks never disagree
// with it for the page on screen.
namespace lun7::control {

// The catalogue's ratio an entry comes from, with the cells it reads in the
// order its text names them (a classifier row's ratio with row 0 for its own
// row); nullptr for an entry the catalogue does not know.
const CatalogueRatio* catalogueRatioOf(const ErrorEntry& entry);

// The words that name the value which would satisfy a broken ratio.
inline constexpr const char* kSuggestionText = "подходит значение: ";

// For each entry of a ratio comparing one cell with a sum of cells (a column
// against a sum of columns or of rows, in ordinary or classifier rows, and
// column 12 of 3.1.1 against the odd columns of its row of 3.3) of which
// exactly one cell is in typed, appends to its ERR "; подходит значение: N":
// the value of that cell that makes both sides equal; none when that value
// would be negative (no count is). Every other entry keeps its text.
void addSuggestions(const OrdinaryLoad& ordinary, const ClassifierLoad& classifier,
                    const TypedCells& typed, Protocol& protocol);

// A cell of the page on screen: its row (ID_ROW), classifier value (0 for an
// ordinary row) and column GRk.
struct PageCell {
    int row = 0;
    std::int64_t dicVal = 0;
    int column = 0;

    auto operator<=>(const PageCell&) const = default;
};

// A ratio the page's values break: the entry the protocol would write, and
// the cells of the page it reads.
struct BrokenRatio {
    ErrorEntry entry;
    std::vector<PageCell> cells;
};

// What a page shows: the ordinary rows of a section under one form of study
// (a built page, or a classifier section's totals), or the classifier rows of
// one row of a classifier section (classifierRows).
struct PageRows {
    std::int64_t institution = 0;
    int form = 0;
    int vo = 0;
    int section = 0;
    bool classifierRows = false;
    std::vector<LoadRow> rows;
};

// The rows of other sections the section's own ratios read (2.1.3 compares a
// cell of 2.1.1), under that form of study: read once when the page opens, as
// nothing on the page can change them.
std::vector<LoadRow> readLiveContext(db::Connection& conn, std::int64_t institution, int form,
                                     int vo, int section);

// The broken ratios of the page in the order the protocol lists them: the
// within-section ratios of an ordinary page (its rows and context together,
// as one load), or the classifier-row ratios of a classifier page. typed: the
// cells written since the last control run, for the suggestions the protocol
// would add.
std::vector<BrokenRatio> checkPage(const PageRows& page, const std::vector<LoadRow>& context,
                                   const TypedCells& typed = {});

// Where a protocol entry leads: the section, form of study, row (for a
// classifier row the row of its sub-page, with its classifier value) and the
// first column its ratio names. An entry between sections leads to the first
// cell its text names.
struct EntryTarget {
    int section = 0;
    int vo = 0;
    int row = 0;
    std::int64_t dicVal = 0; // a classifier row's entry; 0 for an ordinary row
    int column = 0;
};
std::optional<EntryTarget> targetOf(const ErrorEntry& entry);

// The entry as a control run over the institution's rows now finds it (its
// sides included), or nothing when the ratio holds now.
std::optional<ErrorEntry> recheckEntry(db::Connection& conn, const ErrorEntry& entry);

// The two sides of a ratio and their difference, for the information line:
// "левая часть 17, правая часть 16, разница 1".
std::string sidesText(double left, double right);

} // namespace lun7::control
