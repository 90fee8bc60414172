#pragma once

#include <filesystem>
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

// A piece of a line's text: a literal, or the value of a field of the record
// the band prints.
struct TextPart {
    bool isField = false;
    std::string text; // the literal, or the field's name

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

using PageElement = std::variant<StaticBand, DataBand>;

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
};

// A named data source and the fields a layout may refer to.
struct SourceDef {
    std::string name;
    std::vector<std::string> fields;

    bool hasField(std::string_view field) const;
};

struct Layout {
    int version = 1;
    std::vector<SourceDef> sources;
    std::vector<PageDef> pages; // by index, counted from 0

    const SourceDef* source(std::string_view name) const;
};

// Reads a layout from its text; fileName names the file in the messages.
// Throws LayoutError naming the line that cannot be read.
Layout parseLayout(std::string_view text, const std::string& fileName);

// Reads the layout file; throws LayoutError("Не найден файл макета …") when
// it is not there, and the errors of parseLayout.
Layout loadLayout(const std::filesystem::path& file);

} // namespace lun7::reports
