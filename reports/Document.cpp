#include "Document.h"

#include "core/NumberText.h"
#include "core/TextConvert.h"
#include "core/db/Statement.h"

namespace lun7::reports {

int DataSet::field(std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (equalsIgnoreAsciiCase(fields[i], name))
            return static_cast<int>(i);
    return -1;
}

DataSet dataSetFromRows(std::string name, const db::RowSet& rows) {
    DataSet ds{std::move(name), rows.columns, {}};
    ds.rows.reserve(rows.rows.size());
    for (const auto& row : rows.rows) {
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (const auto& v : row) {
            if (const auto* d = std::get_if<double>(&v))
                texts.push_back(numberText(*d));
            else
                texts.push_back(db::toText(v));
        }
        ds.rows.push_back(std::move(texts));
    }
    return ds;
}

namespace {

constexpr double kEpsilon = 1e-6;

// One line of a band, broken to the printable width.
struct Piece {
    std::string text;
    const LineDef* line = nullptr;
    double width = 0;
    double height = 0;
};

// Lines that go on a sheet together.
struct Block {
    std::vector<Piece> pieces;
    std::vector<std::string> lines; // unwrapped, for the text file
    double height = 0;
};

std::string trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

// Length in bytes of the UTF-8 character that starts at s[i].
std::size_t charLength(std::string_view s, std::size_t i) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// Places the blocks of one page of the layout on as many sheets as they need.
class Composer {
public:
    Composer(const PageDef& page, const TextMeasure& measure, Document& doc)
        : page_(page), measure_(measure), doc_(doc) {
        newSheet();
    }

    double printableWidth() const { return page_.width - page_.marginLeft - page_.marginRight; }

    // Adds the lines of a band printed for a record (none for a title) to a block.
    void addBand(Block& block, const Band& band, const DataSet* data, std::size_t row) const {
        const auto value = [&](const std::string& field) -> const std::string& {
            return data->rows[row][static_cast<std::size_t>(data->field(field))];
        };
        for (const auto& line : band.lines) {
            if (line.skipIf && value(line.skipIf->field) == line.skipIf->value)
                continue;
            std::string text;
            for (const auto& part : line.parts)
                text += part.isField ? value(part.text) : part.text;
            const double height = measure_.lineHeight(line.style);
            for (auto& piece : wrap(text, line.style)) {
                const double width = measure_.width(piece, line.style);
                block.pieces.push_back({std::move(piece), &line, width, height});
                block.height += height;
            }
            block.lines.push_back(std::move(text));
        }
    }

    // A block goes on the current sheet when it fits what is left of it, else
    // on the next; only a block taller than a whole sheet is split.
    void place(Block&& block) {
        if (block.pieces.empty())
            return;
        if (y_ + block.height > bottom() + kEpsilon && !sheetEmpty_)
            newSheet();
        for (auto& piece : block.pieces) {
            if (y_ + piece.height > bottom() + kEpsilon && !sheetEmpty_)
                newSheet();
            if (!piece.text.empty()) {
                double x = page_.marginLeft;
                if (piece.line->align == Align::Center)
                    x += (printableWidth() - piece.width) / 2;
                else if (piece.line->align == Align::Right)
                    x += printableWidth() - piece.width;
                doc_.pages.back().texts.push_back(
                    {x, y_, piece.width, piece.height, std::move(piece.text), piece.line->style});
            }
            y_ += piece.height;
            sheetEmpty_ = false;
        }
        for (auto& line : block.lines)
            doc_.lines.push_back(std::move(line));
    }

private:
    double bottom() const { return page_.height - page_.marginBottom; }

    void newSheet() {
        doc_.pages.push_back({page_.width, page_.height, {}});
        y_ = page_.marginTop;
        sheetEmpty_ = true;
    }

    bool fits(std::string_view text, const TextStyle& style) const {
        return measure_.width(text, style) <= printableWidth() + kEpsilon;
    }

    // Breaks a text into pieces that fit the printable width: after blanks
    // where it can, inside a word only when the word alone is too wide. The
    // blanks a line starts with are kept; those at a break are dropped.
    std::vector<std::string> wrap(const std::string& text, const TextStyle& style) const {
        std::vector<std::string> out;
        std::string_view rest = text;
        while (!fits(rest, style)) {
            std::size_t cut = 0;
            for (std::size_t p = 1; p < rest.size(); ++p) {
                if (rest[p - 1] != ' ' || rest[p] == ' ')
                    continue;
                const std::string head = trimRight(rest.substr(0, p));
                if (head.empty())
                    continue;
                if (!fits(head, style))
                    break;
                cut = p;
            }
            if (cut == 0) {
                cut = charLength(rest, 0);
                while (cut < rest.size()) {
                    const std::size_t more = cut + charLength(rest, cut);
                    if (!fits(rest.substr(0, more), style))
                        break;
                    cut = more;
                }
            }
            out.push_back(trimRight(rest.substr(0, cut)));
            rest = trimLeft(rest.substr(cut));
            if (rest.empty())
                return out;
        }
        out.emplace_back(rest);
        return out;
    }

    const PageDef& page_;
    const TextMeasure& measure_;
    Document& doc_;
    double y_ = 0;
    bool sheetEmpty_ = true;
};

const DataSet& dataOf(const DataBand& band, const Layout& layout,
                      const std::vector<DataSet>& data) {
    const DataSet* found = nullptr;
    for (const auto& ds : data)
        if (equalsIgnoreAsciiCase(ds.name, band.source))
            found = &ds;
    if (!found)
        throw LayoutError("Нет данных для источника «" + band.source + "» макета");
    // The fields the layout declares for the source, and those its bands use.
    std::vector<std::string> needed;
    if (const SourceDef* src = layout.source(band.source))
        needed = src->fields;
    const auto uses = [&](const Band& b) {
        for (const auto& line : b.lines) {
            for (const auto& part : line.parts)
                if (part.isField)
                    needed.push_back(part.text);
            if (line.skipIf)
                needed.push_back(line.skipIf->field);
        }
    };
    for (const auto& g : band.groups) {
        needed.push_back(g.field);
        uses(g.header);
        uses(g.footer);
    }
    uses(band.record);
    for (const auto& field : needed)
        if (found->field(field) < 0)
            throw LayoutError("В данных источника «" + band.source + "» нет поля «" + field + "»");
    for (const auto& row : found->rows)
        if (row.size() != found->fields.size())
            throw LayoutError("В данных источника «" + band.source +
                              "» запись не совпадает со списком полей");
    return *found;
}

void layoutDataBand(Composer& composer, const DataBand& band, const DataSet& data) {
    const std::size_t levels = band.groups.size();
    std::vector<int> keys;
    for (const auto& g : band.groups)
        keys.push_back(data.field(g.field));
    const auto footers = [&](std::size_t from, std::size_t row) {
        for (std::size_t g = levels; g-- > from;) {
            Block block;
            composer.addBand(block, band.groups[g].footer, &data, row);
            composer.place(std::move(block));
        }
    };
    for (std::size_t row = 0; row < data.rows.size(); ++row) {
        // The outermost group whose field changes with this record, and
        // every group inside it, closes and opens again.
        std::size_t changed = 0;
        if (row > 0) {
            changed = levels;
            for (std::size_t g = 0; g < levels; ++g) {
                const auto k = static_cast<std::size_t>(keys[g]);
                if (data.rows[row][k] != data.rows[row - 1][k]) {
                    changed = g;
                    break;
                }
            }
            footers(changed, row - 1);
        }
        Block block;
        for (std::size_t g = changed; g < levels; ++g)
            composer.addBand(block, band.groups[g].header, &data, row);
        composer.addBand(block, band.record, &data, row);
        composer.place(std::move(block));
    }
    if (!data.rows.empty())
        footers(0, data.rows.size() - 1);
}

} // namespace

Document layoutDocument(const Layout& layout, const std::vector<DataSet>& data,
                        const TextMeasure& measure, const Variables& /*variables*/) {
    Document doc;
    for (const auto& page : layout.pages) {
        if (page.hidden)
            continue;
        Composer composer(page, measure, doc);
        for (const auto& element : page.elements) {
            if (const auto* title = std::get_if<StaticBand>(&element)) {
                Block block;
                composer.addBand(block, title->band, nullptr, 0);
                composer.place(std::move(block));
            } else {
                const auto& band = std::get<DataBand>(element);
                layoutDataBand(composer, band, dataOf(band, layout, data));
            }
        }
    }
    return doc;
}

bool setBarcodeText(Layout& /*layout*/, std::string_view /*name*/, const std::string& /*text*/) {
    return false;
}

std::string documentText(const Document& document) {
    std::string out;
    for (const auto& line : document.lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace lun7::reports
