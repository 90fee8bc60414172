#pragma once

#include "Barcode.h"
#include "Layout.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lun7::db {
struct RowSet;
}

namespace lun7::reports {

// The records of a named data source, every value as the text it prints.
struct DataSet {
    std::string name;
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;

    // Position of a field, names compared without regard to ASCII case; -1 if absent.
    int field(std::string_view name) const;
};

// A query's result as a data source: NULL prints as the empty text, whole
// numbers as they are, other numbers in the program's general number format.
DataSet dataSetFromRows(std::string name, const db::RowSet& rows);

// Measures text as the output will draw it, so that the layout stays free of
// any drawing library. Widths and heights in millimetres.
struct TextMeasure {
    std::function<double(std::string_view text, const TextStyle& style)> width;
    // The height a line of the style takes, line spacing included.
    std::function<double(const TextStyle& style)> lineHeight;
};

// One line of text on a sheet: its box from the sheet's top left corner, in
// millimetres; the text fits the box's width.
struct PlacedText {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string text;
    TextStyle style;
};

// A rectangle on a sheet, in millimetres: a cell's frame, its grey ground, or both.
struct PlacedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool frame = true;
    std::optional<double> shade; // grey level from 0 (black) to 1 (white)
};

// A QR code on a sheet: the square it fills (quiet zone included) and its modules.
struct PlacedBarcode {
    std::string name;
    std::string text;
    double x = 0;
    double y = 0;
    double size = 0;
    std::shared_ptr<const QrSymbol> symbol;
};

// One printed sheet.
struct DocumentPage {
    double width = 210;
    double height = 297;
    std::vector<PlacedText> texts;
    std::vector<PlacedRect> rects;
    std::vector<PlacedBarcode> barcodes;
};

// A layout filled with its data: the sheets to draw, and the lines as a text
// file shows them (one per line of a band, unwrapped, skipped lines left out).
struct Document {
    std::vector<DocumentPage> pages;
    std::vector<std::string> lines;

    bool empty() const { return pages.empty(); }
};

// The report variables the program sets before laying a layout out, by name.
using Variables = std::map<std::string, std::string, std::less<>>;

// Lays the visible pages of the layout out on sheets with the records of
// their data sources and the variables (names compared without regard to
// ASCII case; one the program has not set prints as the empty text). A band
// or a table row that does not fit the rest of a sheet starts the next one; a
// group header goes over with the first record under it, a table's head
// repeats on every sheet the table runs onto. Throws LayoutError when a data
// source the layout uses is not given or lacks a field, or a barcode's text
// cannot be encoded.
Document layoutDocument(const Layout& layout, const std::vector<DataSet>& data,
                        const TextMeasure& measure, const Variables& variables = {});

// Replaces the text of every barcode object of that name; false when the layout has none.
bool setBarcodeText(Layout& layout, std::string_view name, const std::string& text);

// The document as a text file: its lines, each ended by "\n".
std::string documentText(const Document& document);

} // namespace lun7::reports
