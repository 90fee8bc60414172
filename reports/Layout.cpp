/*
 * Turns the text of a layout file into a Layout. The constructor splits the text into statements,
 * one per non-empty line, each a list of tokens. parse() then walks those statements with the
 * cursor pos_, and each block reader consumes statements up to its matching "end". While parse()
 * runs, layout_ points at the layout being built, so that texts are checked against the sources
 * and variables declared above them. The file must begin with "layout 1", then hold source,
 * variable and page statements, with every variable before the first page. Each error throws
 * LayoutError naming the file and the line.
 */
#include "Layout.h"

#include "core/FileText.h"
#include "core/TextConvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lun7::reports {

// Linear scan that compares names without regard to ASCII case, so a source declared with "Name"
// also has the field "NAME".
bool SourceDef::hasField(std::string_view field) const {
    for (const auto& f : fields)
        if (equalsIgnoreAsciiCase(f, field))
            return true;
    return false;
}

// Returns a pointer into the sources vector, which stays valid only while that vector is not
// resized; a case-insensitive match returns the first source of that name.
const SourceDef* Layout::source(std::string_view name) const {
    for (const auto& s : sources)
        if (equalsIgnoreAsciiCase(s.name, name))
            return &s;
    return nullptr;
}

// A prefix declaration matches any name that starts with its text. For example, a declaration
// "err_" with prefix set accepts "ERR_code" but not "er". A plain declaration must match the whole
// name.
bool Layout::declaresVariable(std::string_view name) const {
    for (const auto& v : variables) {
        // The size check comes before substr so that a shorter name is rejected instead of being
        // compared with a truncated prefix.
        if (v.prefix ? name.size() >= v.name.size() &&
                           equalsIgnoreAsciiCase(name.substr(0, v.name.size()), v.name)
                     : equalsIgnoreAsciiCase(name, v.name))
            return true;
    }
    return false;
}

namespace {

// A word of a statement ("bold", "A4"), an option ("size=8", "font=\"Arial\""),
// or a quoted text.
struct Token {
    bool quoted = false; // the value was written in quotes
    std::string key;     // the option's name; empty for a plain word or text
    std::string value;
};

struct Statement {
    // The line in the file, counting blank and comment-only lines too, so that error messages
    // point at the right place.
    int line = 0;
    std::vector<Token> tokens;

    // Safe to call because split keeps only statements with at least one token, and that token is
    // a plain word.
    const std::string& keyword() const { return tokens.front().value; }
};

// Single-use reader: it is built from the text, and parse() is called once; block readers share
// the cursor pos_ and advance it through statements_.
class Parser {
public:
    // Splitting happens here, so quoting and token errors are thrown from the constructor, before
    // any statement is interpreted.
    Parser(std::string_view text, std::string fileName) : fileName_(std::move(fileName)) {
        split(text);
    }

    // Reads the header statement, then dispatches every top-level statement by its keyword until
    // the statements run out.
    Layout parse() {
        Layout layout;
        // Sub-readers reach the layout being built through layout_; it is cleared before the
        // return because the local object is moved out.
        layout_ = &layout;
        if (statements_.empty() || statements_[0].keyword() != "layout" ||
            statements_[0].tokens.size() != 2)
            fail(statements_.empty() ? 1 : statements_[0].line,
                 "файл макета должен начинаться строкой «layout 1»");
        if (statements_[0].tokens[1].value != "1")
            fail(statements_[0].line,
                 "неизвестная версия макета «" + statements_[0].tokens[1].value + "»");
        layout.version = 1;
        pos_ = 1;
        // Each branch advances pos_ past the opening statement first, because the block readers
        // take the next statement as the first line of the block's body.
        while (pos_ < statements_.size()) {
            const Statement& s = statements_[pos_];
            if (s.keyword() == "source") {
                ++pos_;
                layout.sources.push_back(parseSource(s, layout));
            } else if (s.keyword() == "variable") {
                ++pos_;
                // References in page texts are resolved as each page is read, so a variable
                // declared after a page could not be seen by that page.
                if (!layout.pages.empty())
                    fail(s.line, "переменные объявляются до первой страницы");
                parseVariables(s, layout);
            } else if (s.keyword() == "page") {
                ++pos_;
                layout.pages.push_back(parsePage(s, layout));
            } else {
                unexpected(s);
            }
        }
        layout_ = nullptr;
        return layout;
    }

private:
    // Every parse error goes through here, so each message has the form "file, line N: reason".
    [[noreturn]] void fail(int line, const std::string& reason) const {
        throw LayoutError("Ошибка в файле макета " + fileName_ + ", строка " +
                          std::to_string(line) + ": " + reason);
    }

    // A stray "end" gets its own message, since it usually means one block was closed too often.
    [[noreturn]] void unexpected(const Statement& s) const {
        if (s.keyword() == "end")
            fail(s.line, "лишнее слово «end»");
        fail(s.line, "здесь не может стоять «" + s.keyword() + "»");
    }

    // ---- Lines into statements ------------------------------------------------

    void split(std::string_view text) {
        // A UTF-8 byte order mark at the start of the file is dropped, so that the first keyword
        // compares equal to "layout".
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        // Lines are numbered from 1 and counted even when they are blank, so a statement's line
        // matches its line in the file.
        for (int line = 1;; ++line) {
            const auto eol = text.find('\n');
            std::string_view raw = text.substr(0, eol);
            // Both "\n" and "\r\n" line ends are accepted by trimming the trailing carriage
            // return.
            if (raw.ends_with('\r'))
                raw.remove_suffix(1);
            Statement s{line, tokenize(raw, line)};
            if (!s.tokens.empty()) {
                // Keywords are plain words, so a line that starts with a quoted text or a
                // key=value option is rejected here.
                if (s.tokens[0].quoted || !s.tokens[0].key.empty())
                    fail(line, "строка должна начинаться словом");
                statements_.push_back(std::move(s));
            }
            if (eol == std::string_view::npos)
                break;
            text.remove_prefix(eol + 1);
        }
    }

    // Blanks are spaces and tabs. Each token is a plain word, a key=value option, or a quoted
    // text.
    std::vector<Token> tokenize(std::string_view raw, int line) const {
        std::vector<Token> tokens;
        std::size_t i = 0;
        const auto blank = [&](std::size_t k) { return raw[k] == ' ' || raw[k] == '\t'; };
        while (true) {
            while (i < raw.size() && blank(i))
                ++i;
            // "#" starts a comment only where a token would begin; inside a word such as a#b it
            // stays part of the word.
            if (i >= raw.size() || raw[i] == '#')
                break;
            Token t;
            if (raw[i] == '"') {
                t.quoted = true;
                t.value = quoted(raw, i, line);
            } else {
                const std::size_t start = i;
                // A word also stops at a double quote. This lets font="Arial" be read as the word
                // font= followed by its quoted value.
                while (i < raw.size() && !blank(i) && raw[i] != '"')
                    ++i;
                std::string word(raw.substr(start, i - start));
                const auto eq = word.find('=');
                // Rejects words such as =8 that have a value but no option name.
                if (eq == 0)
                    fail(line, "перед «=» нет имени параметра");
                // Only the first "=" splits the word, so a=b=c gives the key "a" and the value
                // "b=c".
                if (eq != std::string::npos) {
                    t.key = word.substr(0, eq);
                    t.value = word.substr(eq + 1);
                    // The quoted value is attached only when nothing stands between "=" and the
                    // quote; font= "Arial" with a space in between gives an empty value and a
                    // separate text token.
                    if (t.value.empty() && i < raw.size() && raw[i] == '"') {
                        t.quoted = true;
                        t.value = quoted(raw, i, line);
                    }
                } else {
                    t.value = std::move(word);
                }
            }
            tokens.push_back(std::move(t));
        }
        return tokens;
    }

    // The text in quotes that starts at raw[i]; \" and \\ stand for " and \.
    std::string quoted(std::string_view raw, std::size_t& i, int line) const {
        std::string out;
        // On return, i points just past the closing quote, so tokenize goes on from there.
        for (++i; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
                out += raw[++i];
            } else if (raw[i] == '"') {
                ++i;
                return out;
            } else {
                out += raw[i];
            }
        }
        // Reached when the line ends before a closing quote.
        fail(line, "не закрыты кавычки");
    }

    // ---- Values ---------------------------------------------------------------

    double number(const Statement& s, const Token& t) const {
        // Parses a non-negative decimal number that must fill the whole value. For example, "8"
        // gives 8, while "8mm", "" and "-1" are all rejected with the option's name in the
        // message.
        double v = 0;
        const char* b = t.value.data();
        const char* e = b + t.value.size();
        const auto r = std::from_chars(b, e, v);
        if (t.value.empty() || r.ec != std::errc{} || r.ptr != e || v < 0)
            badValue(s, t);
        return v;
    }

    [[noreturn]] void badValue(const Statement& s, const Token& t) const {
        fail(s.line, "неверное значение «" + t.value + "» параметра «" + t.key + "»");
    }

    // A comma-separated list of numbers.
    std::vector<double> numbers(const Statement& s, const Token& t) const {
        // For example, "10,20,10,20" gives {10, 20, 10, 20}. An empty piece, as in "10,,20" or a
        // trailing comma, fails, and the message shows the whole value.
        std::vector<double> out;
        std::string_view rest = t.value;
        while (true) {
            const auto comma = rest.find(',');
            Token one{false, t.key, std::string(rest.substr(0, comma))};
            // This check is needed because number() would report only the empty piece; testing
            // here names the whole list.
            if (one.value.empty())
                badValue(s, t);
            out.push_back(number(s, one));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        return out;
    }

    // Sets what a style option says; false when the token is not one.
    bool styleOption(const Statement& s, const Token& t, TextStyle& style) const {
        // Lets each block reader try style options first and then handle its own options only when
        // this returns false.
        if (t.key.empty() && !t.quoted) {
            if (t.value == "bold")
                style.bold = true;
            else if (t.value == "italic")
                style.italic = true;
            else if (t.value == "underline")
                style.underline = true;
            else
                return false;
            return true;
        }
        // The font must be named; size must be greater than zero, because number() already accepts
        // 0.
        if (t.key == "font") {
            if (t.value.empty())
                badValue(s, t);
            style.family = t.value;
        } else if (t.key == "size") {
            style.size = number(s, t);
            if (style.size <= 0)
                badValue(s, t);
        } else {
            return false;
        }
        return true;
    }

    // ---- Blocks ---------------------------------------------------------------

    const Statement& next(const Statement& opening) {
        if (pos_ >= statements_.size())
            fail(opening.line, "блок «" + opening.keyword() + "» не закрыт словом end");
        return statements_[pos_++];
    }

    static bool isEnd(const Statement& s) { return s.keyword() == "end"; }

    void noArguments(const Statement& s) const {
        if (s.tokens.size() != 1)
            fail(s.line, "после «" + s.keyword() + "» ничего не пишется");
    }

    const std::string& oneName(const Statement& s, const char* what) const {
        if (s.tokens.size() != 2 || s.tokens[1].quoted || !s.tokens[1].key.empty())
            fail(s.line, std::string("после «") + s.keyword() + "» нужно " + what);
        return s.tokens[1].value;
    }

    // The first word is the source's name and the rest are its field names, all plain words; a
    // field listed twice is an error, comparing without regard to case.
    SourceDef parseSource(const Statement& s, const Layout& layout) const {
        if (s.tokens.size() < 2)
            fail(s.line, "после «source» нужны имя источника данных и его поля");
        SourceDef src;
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (t.quoted || !t.key.empty())
                fail(s.line, "имя источника данных и его полей пишется без кавычек и «=»");
            if (k == 1)
                src.name = t.value;
            else if (src.hasField(t.value))
                fail(s.line, "поле «" + t.value + "» названо дважды");
            else
                src.fields.push_back(t.value);
        }
        // Source names must be unique without regard to case, because lookups by name return the
        // first match.
        if (layout.source(src.name))
            fail(s.line, "источник данных «" + src.name + "» уже описан");
        return src;
    }

    // Reads the page options, checks that the margins leave room, then reads the footer and the
    // elements up to "end".
    PageDef parsePage(const Statement& s, const Layout& layout) {
        PageDef page;
        page.sourceLine = s.line;
        // Empty means the paper keeps the orientation in which its size was written.
        std::optional<bool> landscape; // as the paper is written unless stated
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (styleOption(s, t, page.font))
                continue;
            if (t.key.empty() && t.value == "hidden") {
                page.hidden = true;
            } else if (t.key == "paper") {
                if (t.value == "A4") {
                    page.width = 210, page.height = 297;
                } else if (t.value == "A3") {
                    page.width = 297, page.height = 420;
                } else if (t.value == "A5") {
                    page.width = 148, page.height = 210;
                } else {
                    // A custom size is written as WIDTHxHEIGHT in millimetres. For example,
                    // "100x150" gives width 100 and height 150, while "100x" fails because its
                    // second part is empty.
                    const auto x = t.value.find('x');
                    if (x == std::string::npos)
                        badValue(s, t);
                    page.width = number(s, Token{false, t.key, t.value.substr(0, x)});
                    page.height = number(s, Token{false, t.key, t.value.substr(x + 1)});
                }
            } else if (t.key == "orientation") {
                if (t.value == "portrait")
                    landscape = false;
                else if (t.value == "landscape")
                    landscape = true;
                else
                    badValue(s, t);
            } else if (t.key == "margins") {
                // One value sets all four margins; four values are taken in the order left, top,
                // right, bottom.
                const auto m = numbers(s, t);
                if (m.size() == 1)
                    page.marginLeft = page.marginTop = page.marginRight = page.marginBottom = m[0];
                else if (m.size() == 4)
                    page.marginLeft = m[0], page.marginTop = m[1], page.marginRight = m[2],
                    page.marginBottom = m[3];
                else
                    badValue(s, t);
            } else {
                unknownOption(s, t);
            }
        }
        // Applied after all options, so their order does not matter. For example, A4 with
        // orientation=landscape: 210 > 297 is false, which differs from true, so the sizes swap to
        // 297 × 210.
        if (landscape && *landscape != (page.width > page.height))
            std::swap(page.width, page.height);
        // Checked after the swap, against the final width and height.
        if (page.marginLeft + page.marginRight >= page.width ||
            page.marginTop + page.marginBottom >= page.height)
            fail(s.line, "поля страницы не оставляют места для печати");

        // A footer may stand either before every element or after all of them.
        bool footerLast = false; // the footer stood after elements: nothing may follow it
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
            // Once a footer has followed elements, anything but "end" fails here. This also
            // catches a second footer in that case, before the duplicate check below.
            if (page.footer && footerLast)
                fail(c.line, "подвал страницы (footer) стоит первым или последним в странице");
            if (c.keyword() == "footer") {
                if (page.footer)
                    fail(c.line, "у страницы уже есть подвал (footer)");
                page.footer = parseFooter(c, page);
                // A footer read while the page still has no elements counts as standing first, so
                // elements may follow it.
                footerLast = !page.elements.empty();
                continue;
            }
            // A title band has no record, so skip-if is refused and its references resolve only to
            // variables and page numbers.
            if (c.keyword() == "title") {
                noArguments(c);
                StaticBand title{parseBand(c, page.font)};
                for (auto& l : title.band.lines) {
                    if (l.skipIf)
                        fail(l.sourceLine, "в заголовке нет записи, на поля которой можно "
                                           "сослаться");
                    resolve(l.parts, l.sourceLine, nullptr, Context::Title);
                }
                page.elements.emplace_back(std::move(title));
            } else if (c.keyword() == "group" || c.keyword() == "data") {
                // A "group" statement is read together with its nested groups and its data block
                // into one DataBand; the fields are then checked against the sources declared so
                // far.
                DataBand data;
                parseDataBand(c, page.font, data);
                checkFields(data, layout);
                page.elements.emplace_back(std::move(data));
            } else if (c.keyword() == "gap") {
                // gap takes exactly one plain number, the vertical space in millimetres.
                if (c.tokens.size() != 2 || c.tokens[1].quoted || !c.tokens[1].key.empty())
                    fail(c.line, "после «gap» нужна высота в миллиметрах");
                // The token is copied and given the key "gap", so that a bad value is reported
                // under that name.
                Token t = c.tokens[1];
                t.key = "gap";
                page.elements.emplace_back(Gap{number(c, t)});
            } else if (c.keyword() == "table") {
                page.elements.emplace_back(parseTable(c, page));
            } else {
                unexpected(c);
            }
        }
        return page;
    }

    // ---- Variables and references ---------------------------------------------

    void parseVariables(const Statement& s, Layout& layout) const {
        // A trailing "*" makes the name a prefix. For example, "err_*" declares every name that
        // starts with "err_".
        if (s.tokens.size() < 2)
            fail(s.line, "после «variable» нужны имена переменных");
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (t.quoted || !t.key.empty())
                fail(s.line, "имя переменной пишется без кавычек и «=»");
            VariableDef v{t.value, false};
            if (v.name.ends_with('*')) {
                v.name.pop_back();
                v.prefix = true;
            }
            // Only one trailing "*" is stripped, so "**" leaves "*" and fails, as does an empty
            // name or one containing brackets.
            if (v.name.empty() || v.name.find_first_of("*[]") != std::string::npos)
                fail(s.line, "неверное имя переменной «" + t.value + "»");
            layout.variables.push_back(std::move(v));
        }
    }

    // Says where a text stands: in a title, under a data source's record, or somewhere with no
    // record. This decides the error message for an unknown name.
    enum class Context { Title, Record, NoRecord };

    // Turns every bracketed name of a text into what it names, in this order:
    // a field of the record (src), a declared variable, [PAGE] or [PAGES].
    void resolve(std::vector<TextPart>& parts, int line, const SourceDef* src,
                 Context context) const {
        // Field names take precedence. A source field named PAGE shadows the page number, and so
        // does a declared variable named PAGE.
        for (auto& p : parts) {
            if (!p.isField)
                continue;
            if (src && src->hasField(p.text))
                continue;
            p.isField = false;
            // A name that is not a field keeps isField false and instead records what it refers
            // to.
            if (layout_->declaresVariable(p.text))
                p.reference = Reference::Variable;
            else if (equalsIgnoreAsciiCase(p.text, "PAGE"))
                p.reference = Reference::PageNumber;
            else if (equalsIgnoreAsciiCase(p.text, "PAGES"))
                p.reference = Reference::PageCount;
            else if (context == Context::Record)
                fail(line, "в источнике данных «" + src->name + "» нет поля «" + p.text +
                               "», и переменная «" + p.text + "» не объявлена");
            else if (context == Context::Title)
                fail(line, "в заголовке нет записи, на поля которой можно сослаться, "
                           "а переменная «" +
                               p.text + "» не объявлена");
            else
                fail(line, "здесь нет записи, на поля которой можно сослаться, а переменная «" +
                               p.text + "» не объявлена");
        }
    }

    // ---- Tables ---------------------------------------------------------------

    // The text of a statement: its one quoted argument.
    static bool isText(const Token& t) { return t.quoted && t.key.empty(); }

    // A whole number of at least 1, used for span and rowspan.
    int count(const Statement& s, const Token& t) const {
        int v = 0;
        const char* b = t.value.data();
        const char* e = b + t.value.size();
        const auto r = std::from_chars(b, e, v);
        if (t.value.empty() || r.ec != std::errc{} || r.ptr != e || v < 1)
            badValue(s, t);
        return v;
    }

    // Reads the table options, checks that the table fits the printable width, reads head, row and
    // rows blocks, then places the cells of each run of rows.
    TableDef parseTable(const Statement& s, const PageDef& page) {
        TableDef table;
        table.sourceLine = s.line;
        TextStyle style = page.font;
        // Table text defaults to size 8 in the page's font, unless size= or font= on the table
        // statement override it.
        style.size = 8;
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            // underline is rejected for tables, rows being read the same way below; styleOption
            // would otherwise accept it.
            if (t.key.empty() && t.value == "underline")
                unknownOption(s, t);
            if (styleOption(s, t, style))
                continue;
            if (t.key == "widths") {
                table.widths = numbers(s, t);
                for (double w : table.widths)
                    if (w <= 0)
                        badValue(s, t);
            } else if (t.key == "x") {
                table.x = number(s, t);
            } else {
                unknownOption(s, t);
            }
        }
        if (table.widths.empty())
            fail(s.line, "у таблицы не указаны ширины столбцов (widths=)");
        // For example, on A4 with 20 mm margins the printable width is 170. A table with x=10 and
        // widths=40,60,70 spans 180 mm and fails. The 0.01 tolerance lets widths that add up to
        // 170.004 pass.
        double width = table.x;
        for (double w : table.widths)
            width += w;
        const double printable = page.width - page.marginLeft - page.marginRight;
        if (width > printable + 0.01)
            fail(s.line, "таблица шире печатной области страницы: " + mmText(width) +
                             " мм при ширине " + mmText(printable) + " мм");

        // head must come first and only once, so it is refused once a body row has been read.
        bool head = false, body = false;
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
            if (c.keyword() == "head") {
                if (head || body)
                    fail(c.line, "«head» стоит в таблице один раз и первым");
                noArguments(c);
                head = true;
                while (true) {
                    const Statement& r = next(c);
                    if (isEnd(r)) {
                        noArguments(r);
                        break;
                    }
                    if (r.keyword() != "row")
                        unexpected(r);
                    // Head rows have no record, so their cells may name only variables and page
                    // numbers.
                    table.head.push_back(parseRow(r, style, nullptr));
                }
                // The head rows form one run of their own, so a rowspan in the head cannot reach
                // into the body.
                placeCells(table.head, table, c.line);
            } else if (c.keyword() == "row") {
                body = true;
                // Plain body rows are stored unplaced for now; their placement depends on the
                // plain rows next to them, which are not yet read.
                table.body.emplace_back(parseRow(c, style, nullptr)); // placed run by run below
            } else if (c.keyword() == "rows") {
                body = true;
                // A rows block places its own rows, so a cell spanning rows never crosses into or
                // out of the block.
                table.body.emplace_back(parseRecordRows(c, style, table));
            } else {
                unexpected(c);
            }
        }
        // Consecutive plain rows form one run for the cells that span rows.
        std::vector<RowDef> current;
        // For each row in current, its index in table.body, so that placed rows can go back to
        // where they came from.
        std::vector<std::size_t> where;
        // Places the collected run as one unit, so rowspans reach across consecutive plain rows,
        // then moves each row back to its slot.
        const auto flush = [&] {
            if (current.empty())
                return;
            placeCells(current, table, current.front().sourceLine);
            for (std::size_t i = 0; i < current.size(); ++i)
                table.body[where[i]] = std::move(current[i]);
            current.clear();
            where.clear();
        };
        // A rows block ends the current run. A rowspan that would reach past it therefore fails in
        // placeCells as reaching beyond its block.
        for (std::size_t i = 0; i < table.body.size(); ++i) {
            if (auto* row = std::get_if<RowDef>(&table.body[i])) {
                current.push_back(std::move(*row));
                where.push_back(i);
            } else {
                flush();
            }
        }
        flush();
        return table;
    }

    // Rounds to hundredths and prints without trailing zeros. For example, 170.004 prints as "170"
    // and 180.5 as "180.5".
    static std::string mmText(double mm) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", std::round(mm * 100) / 100);
        return buf;
    }

    // Reads "rows SOURCE", optionally followed by where FIELD="text", and its row blocks; cells
    // resolve against the fields of that source.
    RecordRows parseRecordRows(const Statement& s, const TextStyle& style, const TableDef& table) {
        RecordRows rows;
        rows.sourceLine = s.line;
        if (s.tokens.size() < 2 || s.tokens[1].quoted || !s.tokens[1].key.empty())
            fail(s.line, "после «rows» нужно имя источника данных");
        rows.source = s.tokens[1].value;
        const SourceDef* src = layout_->source(rows.source);
        if (!src)
            fail(s.line, "источник данных «" + rows.source + "» не описан строкой source выше");
        if (s.tokens.size() > 2) {
            // The condition must be exactly two more tokens: the plain word where, then an option
            // whose key is the field name.
            if (s.tokens.size() != 4 || s.tokens[2].quoted || s.tokens[2].value != "where" ||
                s.tokens[3].key.empty())
                fail(s.line, "после имени источника может стоять только условие "
                             "where ПОЛЕ=\"текст\"");
            rows.where = SkipCondition{s.tokens[3].key, s.tokens[3].value};
            if (!src->hasField(rows.where->field))
                fail(s.line,
                     "в источнике данных «" + src->name + "» нет поля «" + rows.where->field + "»");
        }
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
            if (c.keyword() != "row")
                unexpected(c);
            rows.rows.push_back(parseRow(c, style, src));
        }
        // An empty rows block is rejected, because it would have no row to place cells in.
        if (rows.rows.empty())
            fail(s.line, "в блоке rows нет ни одной строки row");
        // The rows of this block are placed as one run of their own, against the table's columns.
        placeCells(rows.rows, table, s.line);
        return rows;
    }

    // style is taken by value. A row's style options change only this copy, and the row's cells
    // start from it.
    RowDef parseRow(const Statement& s, TextStyle style, const SourceDef* src) {
        RowDef row;
        row.sourceLine = s.line;
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (t.key.empty() && t.value == "underline")
                unknownOption(s, t);
            // font= is not taken on a row, so it falls through to the unknown-option error; other
            // style words still apply.
            if (t.key != "font" && styleOption(s, t, style))
                continue;
            if (t.key == "height") {
                row.minHeight = number(s, t);
            } else if (t.key.empty() && !t.quoted && t.value == "keep") {
                row.keep = true;
            } else if (t.key.empty() && !t.quoted && t.value == "skip-if") {
                // The condition must follow skip-if directly as FIELD="text". Its presence is
                // checked before whether the row lies in a rows block.
                if (k + 1 >= s.tokens.size() || s.tokens[k + 1].key.empty())
                    fail(s.line, "после «skip-if» нужно условие ПОЛЕ=\"текст\"");
                const Token& cond = s.tokens[++k];
                // skip-if needs a record to test, which only a rows block supplies.
                if (!src)
                    fail(s.line, "skip-if у строки таблицы возможен только в блоке rows");
                if (!src->hasField(cond.key))
                    fail(s.line,
                         "в источнике данных «" + src->name + "» нет поля «" + cond.key + "»");
                row.skipIf = SkipCondition{cond.key, cond.value};
            } else {
                unknownOption(s, t);
            }
        }
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
            if (c.keyword() != "cell")
                unexpected(c);
            row.cells.push_back(parseCell(c, style, src));
        }
        return row;
    }

    // The cell's style starts from its row's style, and unlike rows and tables, a cell accepts
    // underline and font.
    CellDef parseCell(const Statement& s, const TextStyle& style, const SourceDef* src) const {
        CellDef cell;
        cell.sourceLine = s.line;
        cell.style = style;
        bool hasText = false;
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (styleOption(s, t, cell.style))
                continue;
            // Only the first quoted text is taken; a second one falls through to unknownOption and
            // is reported as an extra text.
            if (isText(t) && !hasText) {
                hasText = true;
                cell.parts = textParts(s, t.value);
            } else if (t.key == "align") {
                cell.align = alignOf(s, t);
            } else if (t.key == "valign") {
                if (t.value == "top")
                    cell.valign = VAlign::Top;
                else if (t.value == "middle")
                    cell.valign = VAlign::Middle;
                else if (t.value == "bottom")
                    cell.valign = VAlign::Bottom;
                else
                    badValue(s, t);
            } else if (t.key == "span") {
                cell.span = count(s, t);
            } else if (t.key == "rowspan") {
                cell.rowspan = count(s, t);
            } else if (t.key.empty() && !t.quoted && t.value == "shade") {
                // The plain word "shade" gives a light grey of 0.85; shade=LEVEL takes any value
                // from 0 to 1, since number() already rejects negative values.
                cell.shade = 0.85;
            } else if (t.key == "shade") {
                const double level = number(s, t);
                if (level > 1)
                    badValue(s, t);
                cell.shade = level;
            } else if (t.key == "frame") {
                if (t.value == "all")
                    cell.frame = true;
                else if (t.value == "none")
                    cell.frame = false;
                else
                    badValue(s, t);
            } else if (t.key == "padding") {
                cell.padding = number(s, t);
            } else {
                unknownOption(s, t);
            }
        }
        if (!hasText)
            fail(s.line, "у ячейки нет текста в кавычках");
        // A cell with a record resolves names against that record's fields first; without one, a
        // name must be a variable, PAGE or PAGES.
        resolve(cell.parts, s.line, src, src ? Context::Record : Context::NoRecord);
        return cell;
    }

    // Places the cells of a run of rows column by column as an HTML table
    // does: from left to right, past the columns that a cell of a row above
    // still covers. Every row must cover exactly the table's columns.
    void placeCells(std::vector<RowDef>& rows, const TableDef& table, int runLine) const {
        // Worked example with 3 columns. Row 1 holds A (rowspan=2) and B (span=2, rowspan=1), so
        // covered becomes [2,1,1], then [1,0,0] at the row's end. In row 2, column 0 is filled, so
        // its first cell starts at column 1.
        const int columns = static_cast<int>(table.widths.size());
        // covered[c] counts the rows, this one included, that the last cell over column c still
        // reaches. coverLine keeps that cell's line for the final error.
        std::vector<int> covered(static_cast<std::size_t>(columns), 0); // rows still covered
        std::vector<int> coverLine(static_cast<std::size_t>(columns), runLine);
        for (auto& row : rows) {
            const bool fromAbove =
                std::any_of(covered.begin(), covered.end(), [](int n) { return n > 0; });
            // A row that may be skipped cannot sit under a rowspan, nor have one itself; this
            // keeps spanning cells away from rows that may disappear.
            if (row.skipIf && fromAbove)
                fail(row.sourceLine, "строка с skip-if не может лежать под ячейкой с rowspan");
            std::vector<bool> filled(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c)
                filled[static_cast<std::size_t>(c)] = covered[static_cast<std::size_t>(c)] > 0;
            int col = 0;
            for (auto& cell : row.cells) {
                // Each cell starts at the first column that no rowspan from above and no earlier
                // cell of this row has filled.
                while (col < columns && filled[static_cast<std::size_t>(col)])
                    ++col;
                // Fails when the cell's span runs past the last column.
                if (col + cell.span > columns)
                    fail(cell.sourceLine, "ячейка выходит за последний столбец таблицы (их " +
                                              std::to_string(columns) + ")");
                // Fails when a column inside the span is already filled by a rowspan from above.
                for (int c = col; c < col + cell.span; ++c)
                    if (filled[static_cast<std::size_t>(c)])
                        fail(cell.sourceLine, "ячейка ложится на столбец " + std::to_string(c + 1) +
                                                  ", занятый ячейкой строки выше");
                if (row.skipIf && cell.rowspan > 1)
                    fail(cell.sourceLine, "в строке с skip-if ячейка не может занимать "
                                          "несколько строк (rowspan)");
                cell.column = col;
                for (int c = col; c < col + cell.span; ++c) {
                    filled[static_cast<std::size_t>(c)] = true;
                    // covered is set to the cell's own rowspan, which counts this row; the
                    // decrement at the row's end leaves the number of rows still to come.
                    covered[static_cast<std::size_t>(c)] = cell.rowspan;
                    coverLine[static_cast<std::size_t>(c)] = cell.sourceLine;
                }
                col += cell.span;
            }
            // Every row must fill all the columns, counting cells from rows above. Too few cells
            // fail here, and too many fail at the span check.
            const auto used = std::count(filled.begin(), filled.end(), true);
            if (used != columns)
                fail(row.sourceLine, "ячейки строки занимают " + std::to_string(used) +
                                         " столбцов из " + std::to_string(columns));
            for (auto& n : covered)
                n = std::max(0, n - 1);
        }
        // A rowspan still open after the last row of the run is reported at the line of the cell
        // that opened it.
        for (int c = 0; c < columns; ++c)
            if (covered[static_cast<std::size_t>(c)] > 0)
                fail(coverLine[static_cast<std::size_t>(c)],
                     "rowspan ячейки выходит за последнюю строку своего блока");
    }

    // ---- Footer and barcodes --------------------------------------------------

    FooterDef parseFooter(const Statement& s, const PageDef& page) {
        // A footer needs a positive height that is smaller than the page's printable height. Its
        // lines and barcodes have no record to refer to.
        FooterDef footer;
        footer.sourceLine = s.line;
        bool height = false;
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (t.key == "height") {
                footer.height = number(s, t);
                height = true;
            } else {
                unknownOption(s, t);
            }
        }
        if (!height || footer.height <= 0)
            fail(s.line, "у подвала страницы нужна высота height=");
        // The barcode check below treats x as measured across the printable width and y down the
        // footer's height.
        const double printableWidth = page.width - page.marginLeft - page.marginRight;
        if (footer.height >= page.height - page.marginTop - page.marginBottom)
            fail(s.line, "подвал не оставляет на странице места для печати");
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
            if (c.keyword() == "line") {
                footer.lines.push_back(parseLine(c, page.font));
                LineDef& l = footer.lines.back();
                if (l.skipIf)
                    fail(l.sourceLine, "в подвале нет записи, на поля которой можно сослаться");
                resolve(l.parts, l.sourceLine, nullptr, Context::NoRecord);
            } else if (c.keyword() == "barcode") {
                BarcodeDef b = parseBarcode(c);
                // Each barcode's square must fit inside the footer, with the same 0.01 mm
                // tolerance used for tables.
                if (b.x + b.size > printableWidth + 0.01 || b.y + b.size > footer.height + 0.01)
                    fail(c.line, "штрихкод «" + b.name + "» не помещается в подвал страницы");
                footer.barcodes.push_back(std::move(b));
            } else {
                unexpected(c);
            }
        }
        return footer;
    }

    // The name must directly follow "barcode" as a plain word; the first quoted text is the
    // barcode's text, and size must be greater than zero.
    BarcodeDef parseBarcode(const Statement& s) const {
        BarcodeDef b;
        b.sourceLine = s.line;
        if (s.tokens.size() < 2 || s.tokens[1].quoted || !s.tokens[1].key.empty())
            fail(s.line, "после «barcode» нужно имя штрихкода");
        b.name = s.tokens[1].value;
        bool hasText = false;
        for (std::size_t k = 2; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (isText(t) && !hasText) {
                hasText = true;
                b.text = t.value;
            } else if (t.key == "x") {
                b.x = number(s, t);
            } else if (t.key == "y") {
                b.y = number(s, t);
            } else if (t.key == "size") {
                b.size = number(s, t);
                if (b.size <= 0)
                    badValue(s, t);
            } else {
                unknownOption(s, t);
            }
        }
        if (!hasText)
            fail(s.line, "у штрихкода нет текста в кавычках");
        return b;
    }

    // Only the words left, center and right are accepted; any other value throws.
    Align alignOf(const Statement& s, const Token& t) const {
        if (t.value == "left")
            return Align::Left;
        if (t.value == "center")
            return Align::Center;
        if (t.value == "right")
            return Align::Right;
        badValue(s, t);
    }

    // A quoted text is reported as extra text, and anything else under its key, or under the word
    // itself when it has no key.
    [[noreturn]] void unknownOption(const Statement& s, const Token& t) const {
        if (t.quoted && t.key.empty())
            fail(s.line, "лишний текст в кавычках «" + t.value + "»");
        fail(s.line, "неизвестный параметр «" + (t.key.empty() ? t.value : t.key) + "»");
    }

    // "group FIELD" ... "end" around further groups and one "data SOURCE"
    // block, or that data block alone; the groups go into data.groups from
    // the outermost.
    void parseDataBand(const Statement& s, const TextStyle& font, DataBand& data) {
        // Recursive: each group reads its header, then exactly one nested group or data block,
        // then its footer. For example, "group A" holding a header, "group B" with "data S", and a
        // footer gives groups [A, B] and a record band from S.
        if (s.keyword() == "data") {
            data.sourceLine = s.line;
            data.source = oneName(s, "имя источника данных");
            data.record = parseBand(s, font);
            return;
        }
        GroupDef group;
        group.sourceLine = s.line;
        group.field = oneName(s, "имя поля группы");
        // The group is referred to by index, not by reference, because the recursive call pushes
        // more groups and can reallocate the vector.
        const std::size_t level = data.groups.size();
        data.groups.push_back(group);
        bool inner = false, header = false, footer = false;
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
            // The order is enforced through the flags: a header only before the nested block, and
            // a footer only after it.
            if (c.keyword() == "header" && !header && !inner) {
                noArguments(c);
                header = true;
                data.groups[level].header = parseBand(c, font);
            } else if (c.keyword() == "footer" && !footer && inner) {
                noArguments(c);
                footer = true;
                data.groups[level].footer = parseBand(c, font);
            } else if ((c.keyword() == "group" || c.keyword() == "data") && !inner) {
                inner = true;
                parseDataBand(c, font, data);
            } else if (c.keyword() == "header" || c.keyword() == "footer") {
                fail(c.line, "«" + c.keyword() + "» группы стоит " +
                                 (c.keyword() == "header" ? "один раз перед" : "один раз после") +
                                 " вложенной группы или блока data");
            } else if (c.keyword() == "group" || c.keyword() == "data") {
                fail(c.line, "в группе может быть только одна вложенная группа или блок data");
            } else {
                unexpected(c);
            }
        }
        // A group must contain a nested group or a data block, or there would be no records to
        // group.
        if (!inner)
            fail(s.line, "в группе нет блока data");
    }

    // The "line" statements of a band up to its "end".
    Band parseBand(const Statement& s, const TextStyle& font) {
        // Only "line" statements may appear; the band is returned as soon as its "end" is read.
        Band band;
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                return band;
            }
            if (c.keyword() != "line")
                unexpected(c);
            band.lines.push_back(parseLine(c, font));
        }
    }

    // A line starts with the band's font. Its skip-if field is not checked here; checkFields does
    // that for data bands, and title and footer reject skip-if outright.
    LineDef parseLine(const Statement& s, const TextStyle& font) const {
        LineDef line;
        line.sourceLine = s.line;
        line.style = font;
        bool hasText = false;
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (styleOption(s, t, line.style))
                continue;
            // Only the first quoted text becomes the line's text; a second one falls through and
            // is reported as extra text.
            if (t.quoted && t.key.empty() && !hasText) {
                hasText = true;
                line.parts = textParts(s, t.value);
            } else if (t.key == "align") {
                line.align = alignOf(s, t);
            } else if (t.key.empty() && !t.quoted && t.value == "skip-if") {
                if (k + 1 >= s.tokens.size() || s.tokens[k + 1].key.empty())
                    fail(s.line, "после «skip-if» нужно условие ПОЛЕ=\"текст\"");
                const Token& cond = s.tokens[++k];
                line.skipIf = SkipCondition{cond.key, cond.value};
            } else {
                unknownOption(s, t);
            }
        }
        if (!hasText)
            fail(s.line, "у строки нет текста в кавычках");
        return line;
    }

    // "Формула: [err_name]" → the literal and the field; "[[" writes "[".
    std::vector<TextPart> textParts(const Statement& s, const std::string& text) const {
        // For example, "Total: [ sum ] of [[n]" gives the literal "Total: ", the field "sum" with
        // its blanks trimmed, and the literal " of [n]". A lone "]" stays literal text.
        std::vector<TextPart> parts;
        std::string literal;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '[') {
                literal += text[i];
                continue;
            }
            // Two opening brackets write one literal "[" and do not start a reference.
            if (i + 1 < text.size() && text[i + 1] == '[') {
                literal += '[';
                ++i;
                continue;
            }
            const auto close = text.find(']', i);
            if (close == std::string::npos)
                fail(s.line, "не закрыта скобка «[» ссылки на поле");
            const std::string name =
                trimBlanks(std::string_view(text).substr(i + 1, close - i - 1));
            if (name.empty())
                fail(s.line, "в скобках «[]» нет имени поля");
            if (!literal.empty())
                parts.push_back({false, std::move(literal)});
            // The literal is cleared after being moved from, so that it is empty in a defined way
            // before collecting more text.
            literal.clear();
            parts.push_back({true, name});
            i = close;
        }
        // An empty text still yields one empty literal part, so the returned list is never empty.
        if (!literal.empty() || parts.empty())
            parts.push_back({false, std::move(literal)});
        return parts;
    }

    // Every field a data band and its groups name is a field of its source;
    // other names in its texts are variables or the sheet numbers.
    void checkFields(DataBand& data, const Layout& layout) const {
        // Checks the source, which must be declared above, then the group fields, then resolves
        // the texts of every header, footer and the record band against that source.
        const SourceDef* src = layout.source(data.source);
        if (!src)
            fail(data.sourceLine,
                 "источник данных «" + data.source + "» не описан строкой source выше");
        const auto field = [&](int line, const std::string& name) {
            if (!src->hasField(name))
                fail(line, "в источнике данных «" + src->name + "» нет поля «" + name + "»");
        };
        const auto band = [&](Band& b) {
            for (auto& l : b.lines) {
                resolve(l.parts, l.sourceLine, src, Context::Record);
                if (l.skipIf)
                    field(l.sourceLine, l.skipIf->field);
            }
        };
        // Every group's field, header and footer is checked against the data block's single
        // source.
        for (auto& g : data.groups) {
            field(g.sourceLine, g.field);
            band(g.header);
            band(g.footer);
        }
        band(data.record);
    }

    std::string fileName_;
    const Layout* layout_ = nullptr; // the layout being read: its sources and variables
    // The statements of the file in order, with empty and comment-only lines left out.
    std::vector<Statement> statements_;
    // Index of the next statement to read; next() advances it and fails when the text ends before
    // a block's "end".
    std::size_t pos_ = 0;
};

} // namespace

// The file name appears only in error messages.
Layout parseLayout(std::string_view text, const std::string& fileName) {
    return Parser(text, fileName).parse();
}

// Missing and unreadable files are reported separately, and both throw LayoutError before any
// parsing starts.
Layout loadLayout(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code overload is used so that a failing file system check yields false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(file, ec))
        throw LayoutError("Не найден файл макета " + file.string());
    const auto text = readWholeFile(file);
    if (!text)
        throw LayoutError("Не удалось прочитать файл макета " + file.string());
    return parseLayout(*text, file.string());
}

} // namespace lun7::reports
