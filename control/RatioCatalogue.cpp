/*
 * Assembles the control ratios that each table file contributes into one catalogue, in the order a
 * control run performs them, and renders it as a text listing. buildCatalogue calls the table
 * files' catalogue functions in run order, ratioCatalogue builds that list once and keeps it, and
 * catalogueListing writes one line per ratio with its cells.
 */
#include "RatioCatalogue.h"

#include "ControlModel.h"
#include "schema/Domains.h"

#include <algorithm>
#include <cstdio>

namespace lun7::control {

const char* kindName(RatioKind kind) {
    switch (kind) {
    case RatioKind::RowCell:
        return "RowCell";
    case RatioKind::RowSum:
        return "RowSum";
    case RatioKind::ColumnRow:
        return "ColumnRow";
    case RatioKind::ColumnSum:
        return "ColumnSum";
    case RatioKind::FixedCells:
        return "FixedCells";
    case RatioKind::StaffEqual:
        return "StaffEqual";
    case RatioKind::StaffWomen:
        return "StaffWomen";
    case RatioKind::BetweenSides:
        return "BetweenSides";
    case RatioKind::YearEnd:
        return "YearEnd";
    case RatioKind::ClassifierSum:
        return "ClassifierSum";
    case RatioKind::ClassifierCell:
        return "ClassifierCell";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Repeated cells are dropped, and the first mention keeps its place, so cells stay in the order
// the text first names them.
void CatalogueRatio::reads(int cellSection, int row, int column) {
    const RatioCell cell{cellSection, row, column};
    if (std::find(cells.begin(), cells.end(), cell) == cells.end())
        cells.push_back(cell);
}

namespace {

// The passes as checkOrdinaryPass and checkClassifierPass dispatch them.
RatioCatalogue buildCatalogue() {
    RatioCatalogue catalogue;
    // The between-section ratios of 2.1.3 are inserted right after pass 5's section ratios; the
    // ordinary section passes start at 2, and the classifier passes 1..19 follow all of them.
    catalogueBetweenSections(catalogue); // pass 0
    for (int pass = 2; pass <= 19; ++pass) {
        catalogueSectionRatios(pass, catalogue);
        if (pass == 5)
            catalogueBetweenSectionsOf213(catalogue);
    }
    for (int pass = 1; pass <= 19; ++pass)
        catalogueClassifierRows(pass, catalogue);
    return catalogue;
}

std::string sectionCode(int section) {
    const schema::SectionInfo* info = schema::sectionInfo(section);
    // A section the schema does not know is shown by its number, e.g. "?42".
    return info ? std::string(info->code) : "?" + std::to_string(section);
}

std::string cellText(const RatioCell& cell) {
    // Row 0 prints as "*", every classifier row of the section.
    return sectionCode(cell.section) + "/" + (cell.row == 0 ? "*" : rowText(cell.row)) + "/GR" +
           std::to_string(cell.column);
}

} // namespace

const RatioCatalogue& ratioCatalogue() {
    // Built on the first call only; later calls return the same catalogue.
    static const RatioCatalogue catalogue = buildCatalogue();
    return catalogue;
}

std::string catalogueListing(const RatioCatalogue& catalogue) {
    std::string text =
        "# pass | section of the entries | kind | forms of study | \"protocol text\" | cells\n"
        "# a cell is section/row/column; row * is every classifier row of the section, whose\n"
        "# number stands for {row} in the text\n";
    for (const CatalogueRatio& ratio : catalogue) {
        text += ratio.classifierPass ? "classifier pass " : "pass ";
        text += std::to_string(ratio.pass);
        text += " | ";
        text += ratio.section == 0 ? std::string("between") : sectionCode(ratio.section);
        text += " | ";
        text += kindName(ratio.kind);
        text += " | vo ";
        for (std::size_t i = 0; i < ratio.forms.size(); ++i)
            text += (i ? "," : "") + std::to_string(ratio.forms[i]);
        text += " | \"" + ratio.name + "\" |";
        for (const RatioCell& cell : ratio.cells)
            text += " " + cellText(cell);
        text += "\n";
    }
    return text;
}

} // namespace lun7::control
