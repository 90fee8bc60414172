#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The program's report layouts: a text file (docs/report-layouts.md) that
// describes pages, the bands on them and the lines of text the bands print,
// with [FIELD] references to a named data source. The file is read into the
// structures below; Document.h turns a layout and its data into pages.
namespace lun7::reports {

// A layout file that is missing or cannot be read. The text is the user's
// message: "Не найден файл макета …" or the line and what is wrong with it.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Align { Left, Center, Right };

// How a line is drawn. Sizes in points, as a printed form states them.
struct TextStyle {
    std::string family = "Arial";
    double size = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// What a reference in brackets names besides a field of the record.
enum class Reference {
    None,       // a literal, or (isField) a field of the record
    Variable,   // a report variable the program sets
    PageNumber, // [PAGE]: the number of the sheet in the document
    PageCount,  // [PAGES]: the number of sheets of the document
};

// A piece of a text: a literal, the value of a field of the record the band
// prints (isField), or what a reference names (a variable, the sheet's
// number, the number of sheets).
struct TextPart {
    bool isField = false;
    std::string text; // the literal, the field's or the variable's name
    Reference reference = Reference::None;

    friend bool operator==(const TextPart&, const TextPart&) = default;
};

// A line that takes no height when a field of its record holds the given text.
struct SkipCondition {
    std::string field;
    std::string value;
};

// One line of a band: its text wraps at the page's printable width.
struct LineDef {
    int sourceLine = 0; // line of the layout file, for messages
    std::vector<TextPart> parts;
    TextStyle style;
    Align align = Align::Left;
    std::optional<SkipCondition> skipIf;
};

// Lines printed together: a band never splits over two sheets unless it is
// taller than a sheet.
struct Band {
    std::vector<LineDef> lines;
};

// A group of consecutive records with the same value of a field. Its header
// prints before the first record of the group, its footer after the last.
struct GroupDef {
    int sourceLine = 0;
    std::string field;
    Band header;
    Band footer;
};

// A band printed once per record of a data source, inside its groups (the
// outermost group first).
struct DataBand {
    int sourceLine = 0;
    std::string source;
    std::vector<GroupDef> groups;
    Band record;
};

// A band printed once where it stands on its page (a page's title).
struct StaticBand {
    Band band;
};

// Vertical space in the flow of a page.
struct Gap {
    double height = 0; // millimetres
};

enum class VAlign { Top, Middle, Bottom };

// One cell of a table row: framed, optionally on a grey ground, its text
// wrapped inside the padding. Sizes in millimetres.
struct CellDef {
    int sourceLine = 0;
    std::vector<TextPart> parts;
    TextStyle style;
    Align align = Align::Left;
    VAlign valign = VAlign::Middle;
    int column = 0; // the first column it covers, counted from 0 (as an HTML table places it)
    int span = 1;
    int rowspan = 1;
    std::optional<double> shade; // grey level from 0 (black) to 1 (white)
    bool frame = true;
    double padding = 0.8;
};

struct RowDef {
    int sourceLine = 0;
    double minHeight = 0;
    bool keep = false; // goes to the next sheet together with the row after it
    std::optional<SkipCondition> skipIf;
    std::vector<CellDef> cells;
};

// Rows printed once per record of a data source, optionally only for the
// records whose field holds a given text.
struct RecordRows {
    int sourceLine = 0;
    std::string source;
    std::optional<SkipCondition> where; // field and the text it must hold
    std::vector<RowDef> rows;
};

using TableItem = std::variant<RowDef, RecordRows>;

// A table of framed cells in the flow of a page. Its head rows repeat at the
// top of every further sheet the table runs onto.
struct TableDef {
    int sourceLine = 0;
    std::vector<double> widths; // of the columns, millimetres
    double x = 0;               // from the left margin
    std::vector<RowDef> head;
    std::vector<TableItem> body;
};

using PageElement = std::variant<StaticBand, DataBand, Gap, TableDef>;

// A QR code in a page's footer; the program may replace its text by name.
struct BarcodeDef {
    int sourceLine = 0;
    std::string name;
    std::string text;
    double x = 0;     // from the left margin
    double y = 0;     // from the footer's top
    double size = 20; // the side of the square, millimetres
};

// A strip at the bottom of every sheet of a page; the flow stays above it.
struct FooterDef {
    int sourceLine = 0;
    double height = 0;
    std::vector<LineDef> lines;
    std::vector<BarcodeDef> barcodes;
};

// One page of the layout: the sheets it fills share its paper and margins
// (millimetres). A hidden page is kept in the layout but prints nothing.
struct PageDef {
    int sourceLine = 0;
    double width = 210;
    double height = 297;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;
    bool hidden = false;
    TextStyle font; // the style of its lines unless a line says otherwise
    std::vector<PageElement> elements;
    std::optional<FooterDef> footer;
};

// A named data source and the fields a layout may refer to.
struct SourceDef {
    std::string name;
    std::vector<std::string> fields;

    bool hasField(std::string_view field) const;
};

// A report variable the layout may print: one name, or (prefix) every name
// that starts with it ("variable R*").
struct VariableDef {
    std::string name;
    bool prefix = false;
};

struct Layout {
    int version = 1;
    std::vector<SourceDef> sources;
    std::vector<VariableDef> variables;
    std::vector<PageDef> pages; // by index, counted from 0

    const SourceDef* source(std::string_view name) const;
    // Whether the layout declares a variable of that name (case ignored).
    bool declaresVariable(std::string_view name) const;
};

// Reads a layout from its text; fileName names the file in the messages.
// Throws LayoutError naming the line that cannot be read.
Layout parseLayout(std::string_view text, const std::string& fileName);

// Reads the layout file; throws LayoutError("Не найден файл макета …") when
// it is not there, and the errors of parseLayout.
Layout loadLayout(const std::filesystem::path& file);

} // namespace lun7::reports
