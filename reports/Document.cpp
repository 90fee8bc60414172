#include "Document.h"

#include "core/Hyphenation.h"
#include "core/NumberText.h"
#include "core/TextConvert.h"
#include "core/db/Statement.h"

#include <algorithm>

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

// The sheet's number and the number of sheets are known only once every
// sheet is laid out: a text holds these marks until then and is measured
// with three digits in their place.
constexpr char kPageMark = '\x01';
constexpr char kPagesMark = '\x02';
constexpr std::string_view kMarkEstimate = "000";

bool hasMarks(std::string_view text) {
    return text.find_first_of("\x01\x02") != std::string_view::npos;
}

std::string withEstimate(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == kPageMark || c == kPagesMark)
            out += kMarkEstimate;
        else
            out += c;
    }
    return out;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// What the texts of a layout print: fields of a record, variables, marks for
// the sheet numbers.
class TextSource {
public:
    explicit TextSource(const Variables& variables) {
        for (const auto& [name, value] : variables)
            variables_.emplace(lowerAscii(name), &value);
    }

    std::string compose(const std::vector<TextPart>& parts, const DataSet* data,
                        std::size_t row) const {
        std::string text;
        for (const auto& part : parts) {
            if (part.isField) {
                text += data->rows[row][static_cast<std::size_t>(data->field(part.text))];
            } else if (part.reference == Reference::Variable) {
                const auto it = variables_.find(lowerAscii(part.text));
                if (it != variables_.end())
                    text += *it->second;
            } else if (part.reference == Reference::PageNumber) {
                text += kPageMark;
            } else if (part.reference == Reference::PageCount) {
                text += kPagesMark;
            } else {
                text += part.text;
            }
        }
        return text;
    }

private:
    std::map<std::string, const std::string*, std::less<>> variables_;
};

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

double alignedX(Align align, double left, double available, double width) {
    if (align == Align::Center)
        return left + (available - width) / 2;
    if (align == Align::Right)
        return left + available - width;
    return left;
}

// A text whose sheet numbers are filled in once the document is complete,
// then measured again and aligned in its box.
struct PendingText {
    std::size_t sheet = 0;
    std::size_t index = 0;
    double left = 0;
    double available = 0;
    Align align = Align::Left;
};

// What the pages of a document share while they are laid out.
struct Output {
    const TextMeasure& measure;
    const TextSource& source;
    Document& doc;
    std::vector<PendingText> pending;
    std::vector<std::pair<std::size_t, std::size_t>> pendingLines; // text file line, sheet
    // The barcodes of the layout, encoded once however many sheets show them.
    std::vector<std::pair<const BarcodeDef*, std::shared_ptr<const QrSymbol>>> symbols;

    double width(std::string_view text, const TextStyle& style) const {
        return hasMarks(text) ? measure.width(withEstimate(text), style)
                              : measure.width(text, style);
    }

    // Places a text in a box of the sheet: aligned, and marked for the sheet
    // numbers when it holds them.
    void addText(std::string text, const TextStyle& style, Align align, double left,
                 double available, double y, double height) {
        const double w = width(text, style);
        auto& sheet = doc.pages.back();
        if (hasMarks(text))
            pending.push_back({doc.pages.size() - 1, sheet.texts.size(), left, available, align});
        sheet.texts.push_back(
            {alignedX(align, left, available, w), y, w, height, std::move(text), style});
    }

    void addLine(std::string line) {
        if (hasMarks(line))
            pendingLines.emplace_back(doc.lines.size(), doc.pages.size() - 1);
        doc.lines.push_back(std::move(line));
    }

    std::shared_ptr<const QrSymbol> symbolOf(const BarcodeDef& def) {
        for (const auto& [d, symbol] : symbols)
            if (d == &def)
                return symbol;
        std::shared_ptr<const QrSymbol> symbol;
        try {
            symbol = std::make_shared<const QrSymbol>(encodeQr(def.text));
        } catch (const BarcodeError& e) {
            throw LayoutError("Не удалось построить штрихкод «" + def.name + "» (строка " +
                              std::to_string(def.sourceLine) + " макета): " + e.what());
        }
        symbols.emplace_back(&def, symbol);
        return symbol;
    }

    // Fills in the sheet numbers now that every sheet is laid out.
    void finish() {
        const std::string pages = std::to_string(doc.pages.size());
        const auto fill = [&](std::string& text, std::size_t sheet) {
            std::string out;
            for (char c : text) {
                if (c == kPageMark)
                    out += std::to_string(sheet + 1);
                else if (c == kPagesMark)
                    out += pages;
                else
                    out += c;
            }
            text = std::move(out);
        };
        for (const auto& p : pending) {
            PlacedText& t = doc.pages[p.sheet].texts[p.index];
            fill(t.text, p.sheet);
            t.width = measure.width(t.text, t.style);
            t.x = alignedX(p.align, p.left, p.available, t.width);
        }
        for (const auto& [line, sheet] : pendingLines)
            fill(doc.lines[line], sheet);
    }
};

// Breaks a text into pieces that fit a width: after blanks where it can,
// inside a word (at a syllable) only when the word alone is too wide. The blanks a line
// starts with are kept; those at a break are dropped.
std::vector<std::string> wrapText(const Output& out, const std::string& text,
                                  const TextStyle& style, double available) {
    const auto fits = [&](std::string_view t) {
        return out.width(t, style) <= available + kEpsilon;
    };
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!fits(rest)) {
        std::size_t cut = 0;
        for (std::size_t p = 1; p < rest.size(); ++p) {
            if (rest[p - 1] != ' ' || rest[p] == ' ')
                continue;
            const std::string head = trimRight(rest.substr(0, p));
            if (head.empty())
                continue;
            if (!fits(head))
                break;
            cut = p;
        }
        if (cut == 0) {
            // A word wider than the line: at the last of its syllable breaks
            // (or own hyphens) that fits, the syllable's "-" added; only a
            // word that has none that fits is cut at a letter.
            const std::string_view word = rest.substr(0, rest.find(' '));
            std::string hyphenated;
            for (const WordBreak& b : wordBreaks(word)) {
                std::string head(word.substr(0, b.at));
                if (b.addsHyphen)
                    head += '-';
                if (!fits(head))
                    break;
                cut = b.at;
                hyphenated = std::move(head);
            }
            if (cut > 0) {
                lines.push_back(std::move(hyphenated));
                rest = rest.substr(cut);
                continue;
            }
            cut = charLength(rest, 0);
            while (cut < rest.size()) {
                const std::size_t more = cut + charLength(rest, cut);
                if (!fits(rest.substr(0, more)))
                    break;
                cut = more;
            }
        }
        lines.push_back(trimRight(rest.substr(0, cut)));
        rest = trimLeft(rest.substr(cut));
        if (rest.empty())
            return lines;
    }
    lines.emplace_back(rest);
    return lines;
}

// ---- Tables -------------------------------------------------------------------

// A cell of a table row with its text broken into the lines it prints.
struct LaidCell {
    const CellDef* def = nullptr;
    double x = 0;
    double width = 0;
    std::vector<std::string> lines;
    double lineHeight = 0;

    double contentHeight() const {
        return static_cast<double>(std::max<std::size_t>(1, lines.size())) * lineHeight +
               2 * def->padding;
    }
    // The lines a piece of the cell of that height holds.
    std::size_t capacity(double height) const {
        const double n = (height - 2 * def->padding) / lineHeight + kEpsilon;
        return n <= 0 ? 0 : static_cast<std::size_t>(n);
    }
};

struct LaidRow {
    std::vector<LaidCell> cells;
    double height = 0;
    bool keep = false;
};

// Where a row, or a part of a row split over sheets, stands.
struct RowPiece {
    std::size_t sheet = 0;
    double y = 0;
    double height = 0;
};

// Places the blocks of one page of the layout on as many sheets as they need.
class Composer {
public:
    Composer(const PageDef& page, Output& out) : page_(page), out_(out) { newSheet(); }

    double printableWidth() const { return page_.width - page_.marginLeft - page_.marginRight; }

    // Adds the lines of a band printed for a record (none for a title) to a block.
    void addBand(Block& block, const Band& band, const DataSet* data, std::size_t row) const {
        for (const auto& line : band.lines) {
            if (line.skipIf &&
                data->rows[row][static_cast<std::size_t>(data->field(line.skipIf->field))] ==
                    line.skipIf->value)
                continue;
            std::string text = out_.source.compose(line.parts, data, row);
            const double height = out_.measure.lineHeight(line.style);
            for (auto& piece : wrapText(out_, text, line.style, printableWidth())) {
                const double width = out_.width(piece, line.style);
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
            if (!piece.text.empty())
                out_.addText(std::move(piece.text), piece.line->style, piece.line->align,
                             page_.marginLeft, printableWidth(), y_, piece.height);
            y_ += piece.height;
            sheetEmpty_ = false;
        }
        for (auto& line : block.lines)
            out_.addLine(std::move(line));
    }

    // Vertical space; dropped where it would start a new sheet.
    void gap(double height) {
        if (y_ + height > bottom() + kEpsilon) {
            newSheet();
        } else {
            y_ += height;
            sheetEmpty_ = false;
        }
    }

    void placeTable(const TableDef& table, const std::vector<DataSet>& data, const Layout& layout);

private:
    double bottom() const {
        return page_.height - page_.marginBottom - (page_.footer ? page_.footer->height : 0);
    }

    void newSheet() {
        out_.doc.pages.push_back({page_.width, page_.height, {}, {}, {}});
        y_ = page_.marginTop;
        sheetEmpty_ = true;
        if (page_.footer)
            placeFooter(*page_.footer);
    }

    void placeFooter(const FooterDef& footer) {
        double y = bottom();
        for (const auto& line : footer.lines) {
            const std::string text = out_.source.compose(line.parts, nullptr, 0);
            const double height = out_.measure.lineHeight(line.style);
            for (auto& piece : wrapText(out_, text, line.style, printableWidth())) {
                if (!piece.empty())
                    out_.addText(std::move(piece), line.style, line.align, page_.marginLeft,
                                 printableWidth(), y, height);
                y += height;
            }
        }
        for (const auto& b : footer.barcodes) {
            if (b.text.empty()) // nothing to encode: the place stays blank
                continue;
            out_.doc.pages.back().barcodes.push_back(
                {b.name, b.text, page_.marginLeft + b.x, bottom() + b.y, b.size, out_.symbolOf(b)});
        }
    }

    // The rows of a table as they print, their cells placed and measured.
    void expandRow(const RowDef& def, const std::vector<double>& columnX, const DataSet* data,
                   std::size_t record, std::vector<LaidRow>& rows,
                   std::vector<std::string>& lines) const;

    void emitCells(const std::vector<LaidRow>& rows, std::size_t first, std::size_t last,
                   const std::vector<std::vector<RowPiece>>& pieces);

    const PageDef& page_;
    Output& out_;
    double y_ = 0;
    bool sheetEmpty_ = true;
};

// The data of a source, with every field the layout lists for it and uses.
const DataSet& checkedData(const std::string& source, std::vector<std::string> needed,
                           const Layout& layout, const std::vector<DataSet>& data) {
    const DataSet* found = nullptr;
    for (const auto& ds : data)
        if (equalsIgnoreAsciiCase(ds.name, source))
            found = &ds;
    if (!found)
        throw LayoutError("Нет данных для источника «" + source + "» макета");
    if (const SourceDef* src = layout.source(source))
        needed.insert(needed.begin(), src->fields.begin(), src->fields.end());
    for (const auto& field : needed)
        if (found->field(field) < 0)
            throw LayoutError("В данных источника «" + source + "» нет поля «" + field + "»");
    for (const auto& row : found->rows)
        if (row.size() != found->fields.size())
            throw LayoutError("В данных источника «" + source +
                              "» запись не совпадает со списком полей");
    return *found;
}

// Adds a row as it prints for a record (none outside "rows"), its cells
// placed on their columns and their texts broken into lines, and its line of
// the text file: the cells' texts separated by a tab.
void Composer::expandRow(const RowDef& def, const std::vector<double>& columnX, const DataSet* data,
                         std::size_t record, std::vector<LaidRow>& rows,
                         std::vector<std::string>& lines) const {
    if (def.skipIf &&
        data->rows[record][static_cast<std::size_t>(data->field(def.skipIf->field))] ==
            def.skipIf->value)
        return;
    LaidRow row;
    row.keep = def.keep;
    row.height = def.minHeight;
    std::string line;
    for (const auto& cell : def.cells) {
        LaidCell laid;
        laid.def = &cell;
        laid.x = columnX[static_cast<std::size_t>(cell.column)];
        laid.width = columnX[static_cast<std::size_t>(cell.column + cell.span)] - laid.x;
        laid.lineHeight = out_.measure.lineHeight(cell.style);
        std::string text = out_.source.compose(cell.parts, data, record);
        if (!text.empty())
            laid.lines =
                wrapText(out_, text, cell.style, std::max(0.0, laid.width - 2 * cell.padding));
        if (&cell != &def.cells.front())
            line += '\t';
        line += text;
        row.cells.push_back(std::move(laid));
    }
    lines.push_back(std::move(line));
    rows.push_back(std::move(row));
}

// Draws the cells of rows first..last-1 where their pieces stand: a cell
// that spans rows or a sheet break is drawn as one framed piece per sheet,
// its lines filling the pieces from the top.
void Composer::emitCells(const std::vector<LaidRow>& rows, std::size_t first, std::size_t last,
                         const std::vector<std::vector<RowPiece>>& pieces) {
    for (std::size_t r = first; r < last; ++r) {
        for (const auto& cell : rows[r].cells) {
            const CellDef& def = *cell.def;
            // The pieces of the rows it covers, joined per sheet.
            std::vector<RowPiece> frags;
            const std::size_t end = std::min(last, r + static_cast<std::size_t>(def.rowspan));
            for (std::size_t k = r; k < end; ++k)
                for (const auto& p : pieces[k]) {
                    if (!frags.empty() && frags.back().sheet == p.sheet)
                        frags.back().height = p.y + p.height - frags.back().y;
                    else
                        frags.push_back(p);
                }
            std::size_t next = 0;
            for (std::size_t f = 0; f < frags.size(); ++f) {
                const RowPiece& frag = frags[f];
                auto& sheet = out_.doc.pages[frag.sheet];
                if (def.frame || def.shade)
                    sheet.rects.push_back(
                        {cell.x, frag.y, cell.width, frag.height, def.frame, def.shade});
                const bool lastFrag = f + 1 == frags.size();
                std::size_t count = cell.lines.size() - next;
                if (!lastFrag)
                    count = std::min(count, cell.capacity(frag.height));
                double top = frag.y + def.padding;
                if (frags.size() == 1) {
                    const double free = frag.height - 2 * def.padding -
                                        static_cast<double>(count) * cell.lineHeight;
                    if (def.valign == VAlign::Middle)
                        top += free / 2;
                    else if (def.valign == VAlign::Bottom)
                        top += free;
                }
                for (std::size_t i = 0; i < count; ++i, ++next) {
                    const std::string& text = cell.lines[next];
                    if (text.empty())
                        continue;
                    const double w = out_.width(text, def.style);
                    const double left = cell.x + def.padding;
                    const double available = cell.width - 2 * def.padding;
                    if (hasMarks(text))
                        out_.pending.push_back(
                            {frag.sheet, sheet.texts.size(), left, available, def.align});
                    sheet.texts.push_back({alignedX(def.align, left, available, w),
                                           top + static_cast<double>(i) * cell.lineHeight, w,
                                           cell.lineHeight, text, def.style});
                }
            }
        }
    }
}

void Composer::placeTable(const TableDef& table, const std::vector<DataSet>& data,
                          const Layout& layout) {
    std::vector<double> columnX{page_.marginLeft + table.x};
    for (double w : table.widths)
        columnX.push_back(columnX.back() + w);

    std::vector<std::string> textLines;
    std::vector<LaidRow> head;
    for (const auto& row : table.head)
        expandRow(row, columnX, nullptr, 0, head, textLines);
    std::vector<LaidRow> body;
    for (const auto& item : table.body) {
        if (const auto* row = std::get_if<RowDef>(&item)) {
            expandRow(*row, columnX, nullptr, 0, body, textLines);
            continue;
        }
        const auto& rows = std::get<RecordRows>(item);
        std::vector<std::string> needed;
        if (rows.where)
            needed.push_back(rows.where->field);
        for (const auto& r : rows.rows) {
            if (r.skipIf)
                needed.push_back(r.skipIf->field);
            for (const auto& c : r.cells)
                for (const auto& p : c.parts)
                    if (p.isField)
                        needed.push_back(p.text);
        }
        const DataSet& ds = checkedData(rows.source, std::move(needed), layout, data);
        const int where = rows.where ? ds.field(rows.where->field) : -1;
        for (std::size_t rec = 0; rec < ds.rows.size(); ++rec) {
            if (where >= 0 && ds.rows[rec][static_cast<std::size_t>(where)] != rows.where->value)
                continue;
            for (const auto& row : rows.rows)
                expandRow(row, columnX, &ds, rec, body, textLines);
        }
    }
    // The cells keep the columns and row spans the reader placed them on;
    // a span never crosses a skipped row, so it counts the rows as printed.

    // Heights: the tallest cell of one row, then the cells that span rows
    // stretch the last row they cover.
    const auto measureRows = [](std::vector<LaidRow>& rows) {
        for (auto& row : rows)
            for (const auto& cell : row.cells)
                if (cell.def->rowspan == 1)
                    row.height = std::max(row.height, cell.contentHeight());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (const auto& cell : rows[r].cells) {
                if (cell.def->rowspan == 1)
                    continue;
                const std::size_t end =
                    std::min(rows.size(), r + static_cast<std::size_t>(cell.def->rowspan));
                double sum = 0;
                for (std::size_t k = r; k < end; ++k)
                    sum += rows[k].height;
                if (sum < cell.contentHeight())
                    rows[end - 1].height += cell.contentHeight() - sum;
            }
    };
    measureRows(head);
    measureRows(body);
    double headHeight = 0;
    for (const auto& row : head)
        headHeight += row.height;

    const auto placeHead = [&] {
        std::vector<std::vector<RowPiece>> pieces(head.size());
        for (std::size_t r = 0; r < head.size(); ++r) {
            pieces[r].push_back({out_.doc.pages.size() - 1, y_, head[r].height});
            y_ += head[r].height;
        }
        emitCells(head, 0, head.size(), pieces);
        if (!head.empty())
            sheetEmpty_ = false;
    };

    for (auto& line : textLines)
        out_.addLine(std::move(line));

    if (body.empty()) {
        if (y_ + headHeight > bottom() + kEpsilon && !sheetEmpty_)
            newSheet();
        placeHead();
        return;
    }

    // Units: rows that go to a sheet together — tied by a cell spanning them
    // or by "keep".
    std::vector<std::pair<std::size_t, std::size_t>> units; // [first, last)
    {
        std::size_t start = 0, reach = 0;
        for (std::size_t r = 0; r < body.size(); ++r) {
            for (const auto& cell : body[r].cells)
                reach = std::max(reach, r + static_cast<std::size_t>(cell.def->rowspan) - 1);
            if (reach <= r && (!body[r].keep || r + 1 == body.size())) {
                units.emplace_back(start, r + 1);
                start = r + 1;
            }
        }
    }

    std::vector<std::vector<RowPiece>> pieces(body.size());
    bool bodyOnSheet = false; // a body row stands on the current sheet under its head
    const auto breakSheet = [&] {
        newSheet();
        placeHead();
        bodyOnSheet = false;
    };
    // The head goes over with the first unit, so it never stands alone.
    {
        double first = 0;
        for (std::size_t r = units[0].first; r < units[0].second; ++r)
            first += body[r].height;
        if (y_ + headHeight + first > bottom() + kEpsilon && !sheetEmpty_)
            newSheet();
        placeHead();
    }
    for (const auto& [first, last] : units) {
        double height = 0;
        for (std::size_t r = first; r < last; ++r)
            height += body[r].height;
        if (y_ + height > bottom() + kEpsilon && bodyOnSheet)
            breakSheet();
        if (y_ + height <= bottom() + kEpsilon) {
            for (std::size_t r = first; r < last; ++r) {
                pieces[r].push_back({out_.doc.pages.size() - 1, y_, body[r].height});
                y_ += body[r].height;
            }
            bodyOnSheet = true;
            continue;
        }
        // Taller than a whole sheet under the head: row by row, and a row
        // taller than that in parts, each holding whole lines of its cells.
        for (std::size_t r = first; r < last; ++r) {
            double rest = body[r].height;
            std::vector<std::size_t> placed(body[r].cells.size(), 0);
            while (true) {
                if (y_ + rest <= bottom() + kEpsilon) {
                    pieces[r].push_back({out_.doc.pages.size() - 1, y_, rest});
                    y_ += rest;
                    bodyOnSheet = true;
                    break;
                }
                if (bodyOnSheet) {
                    breakSheet();
                    continue;
                }
                const double part = bottom() - y_;
                pieces[r].push_back({out_.doc.pages.size() - 1, y_, part});
                y_ += part;
                double need = rest - part;
                for (std::size_t c = 0; c < body[r].cells.size(); ++c) {
                    const LaidCell& cell = body[r].cells[c];
                    if (cell.def->rowspan != 1)
                        continue;
                    placed[c] = std::min(cell.lines.size(), placed[c] + cell.capacity(part));
                    const double left =
                        static_cast<double>(cell.lines.size() - placed[c]) * cell.lineHeight +
                        2 * cell.def->padding;
                    need = std::max(need, placed[c] < cell.lines.size() ? left : 0.0);
                }
                rest = need;
                bodyOnSheet = true;
                if (rest <= kEpsilon)
                    break;
            }
        }
    }
    emitCells(body, 0, body.size(), pieces);
    sheetEmpty_ = false;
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

// The fields a data band and its groups use.
std::vector<std::string> fieldsOf(const DataBand& band) {
    std::vector<std::string> needed;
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
    return needed;
}

} // namespace

Document layoutDocument(const Layout& layout, const std::vector<DataSet>& data,
                        const TextMeasure& measure, const Variables& variables) {
    Document doc;
    const TextSource source(variables);
    Output out{measure, source, doc, {}, {}, {}};
    for (const auto& page : layout.pages) {
        if (page.hidden)
            continue;
        Composer composer(page, out);
        for (const auto& element : page.elements) {
            if (const auto* title = std::get_if<StaticBand>(&element)) {
                Block block;
                composer.addBand(block, title->band, nullptr, 0);
                composer.place(std::move(block));
            } else if (const auto* band = std::get_if<DataBand>(&element)) {
                layoutDataBand(composer, *band,
                               checkedData(band->source, fieldsOf(*band), layout, data));
            } else if (const auto* gap = std::get_if<Gap>(&element)) {
                composer.gap(gap->height);
            } else {
                composer.placeTable(std::get<TableDef>(element), data, layout);
            }
        }
    }
    out.finish();
    return doc;
}

bool setBarcodeText(Layout& layout, std::string_view name, const std::string& text) {
    bool found = false;
    for (auto& page : layout.pages) {
        if (!page.footer)
            continue;
        for (auto& barcode : page.footer->barcodes)
            if (equalsIgnoreAsciiCase(barcode.name, name)) {
                barcode.text = text;
                found = true;
            }
    }
    return found;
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
