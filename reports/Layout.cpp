#include "Layout.h"

#include "core/FileText.h"
#include "core/TextConvert.h"

#include <charconv>

namespace lun7::reports {

bool SourceDef::hasField(std::string_view field) const {
    for (const auto& f : fields)
        if (equalsIgnoreAsciiCase(f, field))
            return true;
    return false;
}

const SourceDef* Layout::source(std::string_view name) const {
    for (const auto& s : sources)
        if (equalsIgnoreAsciiCase(s.name, name))
            return &s;
    return nullptr;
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
    int line = 0;
    std::vector<Token> tokens;

    const std::string& keyword() const { return tokens.front().value; }
};

class Parser {
public:
    Parser(std::string_view text, std::string fileName) : fileName_(std::move(fileName)) {
        split(text);
    }

    Layout parse() {
        Layout layout;
        if (statements_.empty() || statements_[0].keyword() != "layout" ||
            statements_[0].tokens.size() != 2)
            fail(statements_.empty() ? 1 : statements_[0].line,
                 "файл макета должен начинаться строкой «layout 1»");
        if (statements_[0].tokens[1].value != "1")
            fail(statements_[0].line,
                 "неизвестная версия макета «" + statements_[0].tokens[1].value + "»");
        layout.version = 1;
        pos_ = 1;
        while (pos_ < statements_.size()) {
            const Statement& s = statements_[pos_];
            if (s.keyword() == "source") {
                ++pos_;
                layout.sources.push_back(parseSource(s, layout));
            } else if (s.keyword() == "page") {
                ++pos_;
                layout.pages.push_back(parsePage(s, layout));
            } else {
                unexpected(s);
            }
        }
        return layout;
    }

private:
    [[noreturn]] void fail(int line, const std::string& reason) const {
        throw LayoutError("Ошибка в файле макета " + fileName_ + ", строка " +
                          std::to_string(line) + ": " + reason);
    }

    [[noreturn]] void unexpected(const Statement& s) const {
        if (s.keyword() == "end")
            fail(s.line, "лишнее слово «end»");
        fail(s.line, "здесь не может стоять «" + s.keyword() + "»");
    }

    // ---- Lines into statements ------------------------------------------------

    void split(std::string_view text) {
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        for (int line = 1;; ++line) {
            const auto eol = text.find('\n');
            std::string_view raw = text.substr(0, eol);
            if (raw.ends_with('\r'))
                raw.remove_suffix(1);
            Statement s{line, tokenize(raw, line)};
            if (!s.tokens.empty()) {
                if (s.tokens[0].quoted || !s.tokens[0].key.empty())
                    fail(line, "строка должна начинаться словом");
                statements_.push_back(std::move(s));
            }
            if (eol == std::string_view::npos)
                break;
            text.remove_prefix(eol + 1);
        }
    }

    std::vector<Token> tokenize(std::string_view raw, int line) const {
        std::vector<Token> tokens;
        std::size_t i = 0;
        const auto blank = [&](std::size_t k) { return raw[k] == ' ' || raw[k] == '\t'; };
        while (true) {
            while (i < raw.size() && blank(i))
                ++i;
            if (i >= raw.size() || raw[i] == '#')
                break;
            Token t;
            if (raw[i] == '"') {
                t.quoted = true;
                t.value = quoted(raw, i, line);
            } else {
                const std::size_t start = i;
                while (i < raw.size() && !blank(i) && raw[i] != '"')
                    ++i;
                std::string word(raw.substr(start, i - start));
                const auto eq = word.find('=');
                if (eq == 0)
                    fail(line, "перед «=» нет имени параметра");
                if (eq != std::string::npos) {
                    t.key = word.substr(0, eq);
                    t.value = word.substr(eq + 1);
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
        fail(line, "не закрыты кавычки");
    }

    // ---- Values ---------------------------------------------------------------

    double number(const Statement& s, const Token& t) const {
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
        std::vector<double> out;
        std::string_view rest = t.value;
        while (true) {
            const auto comma = rest.find(',');
            Token one{false, t.key, std::string(rest.substr(0, comma))};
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
        if (layout.source(src.name))
            fail(s.line, "источник данных «" + src.name + "» уже описан");
        return src;
    }

    PageDef parsePage(const Statement& s, const Layout& layout) {
        PageDef page;
        page.sourceLine = s.line;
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
        if (landscape && *landscape != (page.width > page.height))
            std::swap(page.width, page.height);
        if (page.marginLeft + page.marginRight >= page.width ||
            page.marginTop + page.marginBottom >= page.height)
            fail(s.line, "поля страницы не оставляют места для печати");

        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
            if (c.keyword() == "title") {
                noArguments(c);
                StaticBand title{parseBand(c, page.font)};
                for (const auto& l : title.band.lines)
                    for (const auto& p : l.parts)
                        if (p.isField || l.skipIf)
                            fail(l.sourceLine, "в заголовке нет записи, на поля которой можно "
                                               "сослаться");
                page.elements.emplace_back(std::move(title));
            } else if (c.keyword() == "group" || c.keyword() == "data") {
                DataBand data;
                parseDataBand(c, page.font, data);
                checkFields(data, layout);
                page.elements.emplace_back(std::move(data));
            } else {
                unexpected(c);
            }
        }
        return page;
    }

    [[noreturn]] void unknownOption(const Statement& s, const Token& t) const {
        if (t.quoted && t.key.empty())
            fail(s.line, "лишний текст в кавычках «" + t.value + "»");
        fail(s.line, "неизвестный параметр «" + (t.key.empty() ? t.value : t.key) + "»");
    }

    // "group FIELD" ... "end" around further groups and one "data SOURCE"
    // block, or that data block alone; the groups go into data.groups from
    // the outermost.
    void parseDataBand(const Statement& s, const TextStyle& font, DataBand& data) {
        if (s.keyword() == "data") {
            data.sourceLine = s.line;
            data.source = oneName(s, "имя источника данных");
            data.record = parseBand(s, font);
            return;
        }
        GroupDef group;
        group.sourceLine = s.line;
        group.field = oneName(s, "имя поля группы");
        const std::size_t level = data.groups.size();
        data.groups.push_back(group);
        bool inner = false, header = false, footer = false;
        while (true) {
            const Statement& c = next(s);
            if (isEnd(c)) {
                noArguments(c);
                break;
            }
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
        if (!inner)
            fail(s.line, "в группе нет блока data");
    }

    // The "line" statements of a band up to its "end".
    Band parseBand(const Statement& s, const TextStyle& font) {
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

    LineDef parseLine(const Statement& s, const TextStyle& font) const {
        LineDef line;
        line.sourceLine = s.line;
        line.style = font;
        bool hasText = false;
        for (std::size_t k = 1; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (styleOption(s, t, line.style))
                continue;
            if (t.quoted && t.key.empty() && !hasText) {
                hasText = true;
                line.parts = textParts(s, t.value);
            } else if (t.key == "align") {
                if (t.value == "left")
                    line.align = Align::Left;
                else if (t.value == "center")
                    line.align = Align::Center;
                else if (t.value == "right")
                    line.align = Align::Right;
                else
                    badValue(s, t);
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
        std::vector<TextPart> parts;
        std::string literal;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '[') {
                literal += text[i];
                continue;
            }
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
            literal.clear();
            parts.push_back({true, name});
            i = close;
        }
        if (!literal.empty() || parts.empty())
            parts.push_back({false, std::move(literal)});
        return parts;
    }

    // Every field a data band and its groups name is a field of its source.
    void checkFields(const DataBand& data, const Layout& layout) const {
        const SourceDef* src = layout.source(data.source);
        if (!src)
            fail(data.sourceLine,
                 "источник данных «" + data.source + "» не описан строкой source выше");
        const auto field = [&](int line, const std::string& name) {
            if (!src->hasField(name))
                fail(line, "в источнике данных «" + src->name + "» нет поля «" + name + "»");
        };
        const auto band = [&](const Band& b) {
            for (const auto& l : b.lines) {
                for (const auto& p : l.parts)
                    if (p.isField)
                        field(l.sourceLine, p.text);
                if (l.skipIf)
                    field(l.sourceLine, l.skipIf->field);
            }
        };
        for (const auto& g : data.groups) {
            field(g.sourceLine, g.field);
            band(g.header);
            band(g.footer);
        }
        band(data.record);
    }

    std::string fileName_;
    std::vector<Statement> statements_;
    std::size_t pos_ = 0;
};

} // namespace

Layout parseLayout(std::string_view text, const std::string& fileName) {
    return Parser(text, fileName).parse();
}

Layout loadLayout(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw LayoutError("Не найден файл макета " + file.string());
    const auto text = readWholeFile(file);
    if (!text)
        throw LayoutError("Не удалось прочитать файл макета " + file.string());
    return parseLayout(*text, file.string());
}

} // namespace lun7::reports
