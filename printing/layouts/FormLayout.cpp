/*
 * Generates the text of a report layout for the ЛУН-7 form, filled or blank, from the form
 * description stored in the database. formLayoutText first reads every section into a Section:
 * title, columns, main and appendix rows, and locked cells. A Writer then emits an indented text
 * of nested blocks, each closed by "end". The page order is fixed: a hidden data page 0, the title
 * page 1, then twenty hidden table pages, each with a footer and its own barcode number. The
 * filled and blank kinds differ in whether cells carry [variable] placeholders, whether classifier
 * entry lines are written and whether data sources are declared.
 */
#include "FormLayout.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "schema/ClassifierSections.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace lun7::printing {

namespace {

// The form id bound as :F in every description query and in T_Forms.
constexpr int kForm = 21;
// A4 landscape less the 10 mm margins.
constexpr double kPrintWidth = 277;
// The strip at the foot of every sheet of a table page: the form's name, the
// sheet's number and the barcode of the data.
constexpr double kFooterHeight = 19;
// All sizes are in millimetres. The barcode is a square of this size at the right end of the
// footer.
constexpr double kBarcodeSize = 17;
// The fixed widths of the row-number and code columns.
constexpr double kNumberWidth = 10;
constexpr double kCodeWidth = 24;
// Value columns share the width left after the fixed columns and a minimum name width, but never
// exceed kMaxValueWidth. The name column takes the rest up to kMaxNameWidth.
constexpr double kMaxValueWidth = 24;
constexpr double kMinNameWidth = 55;
constexpr double kMaxNameWidth = 110;

// The variables the program sets: the cells, the title page's fields, the
// form of study and the report type.
constexpr const char* kTitleFields[] = {"NAME",
                                        "NAME_FULL",
                                        "POST",
                                        "OKPO",
                                        "TER",
                                        "OKIN",
                                        "Leader_Fio",
                                        "Leader_Tel",
                                        "Responsible_Position",
                                        "Responsible_Fio",
                                        "Responsible_Tel",
                                        "Data",
                                        "TYPE_OU_NAME",
                                        "REGION_NAME"};

// The classifier sections' data sets, by section.
const std::map<int, std::string> kClassifierData = {
    {3, "frDS_R3"}, {4, "frDS_R4"}, {5, "frDS_R5"}, {13, "frDS_R13"}, {14, "frDS_R14"}};

// Each cell is one line of the layout text, so line breaks become spaces. Quotes and backslashes
// are escaped: a"b becomes "a\"b".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\n' || c == '\r' ? ' ' : c;
    }
    return out + "\"";
}

// General format with six significant digits, so 27.7 prints "27.7" and 277 prints "277".
std::string number(double value) {
    std::ostringstream out;
    out.precision(6);
    out << value;
    return out.str();
}

// Only spaces and tabs count as blank; line breaks are kept.
std::string trim(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t b = 0;
    while (b < text.size() && blank(text[b]))
        ++b;
    return text.substr(b);
}

// Empty parts are kept: "a||b" gives three parts and "" gives one empty part. So back() is always
// defined for callers.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// ---- The form description -------------------------------------------------

enum class ColumnKind { Name, Number, Code, Value };

// One column of a printed table: its caption levels, its printed number and, for value columns,
// the k of its GRk field.
struct Column {
    ColumnKind kind = ColumnKind::Value;
    std::vector<std::string> levels; // the caption from the top level down
    std::string number;              // the form's column number ("4")
    int value = 0;                   // GRk: k, for value columns
};

// id is ID_ROW_NUM, which the cell variables and locks use; display is the row number as printed.
struct Row {
    int id = 0;
    std::string display;
    std::string name;
    bool appendix = false;
};

// The main table and the optional appendix table of one section, plus its locked cells.
struct Section {
    int id = 0;
    std::string code;    // "2.1.1"
    std::string caption; // the title, its lines separated by "\n"
    std::vector<Column> columns;
    std::vector<Row> rows; // main rows
    std::vector<Row> appendixRows;
    std::vector<Column> appendixColumns;
    std::string appendixCaption;
    // Locks are stored by printed column number, which crossed() compares with Column::number.
    std::set<std::pair<int, int>> locked; // (row, form column number) of T_Cell_ReadOnly
};

// NAME is split at '|': the last part is the column number and the earlier parts are captions from
// the top down. "Принято | всего | 4" gives levels {"Принято", "всего"} and number "4". A NAME
// without '|' gets a single empty level. The Field decides the kind; a field that is neither
// descriptive nor a value field throws.
Column columnOf(const std::string& name, const std::string& field) {
    Column c;
    std::vector<std::string> parts = split(name, '|');
    c.number = trim(parts.back());
    parts.pop_back();
    for (std::string& p : parts)
        c.levels.push_back(trim(p));
    if (c.levels.empty())
        c.levels.push_back("");
    if (field == "ID_ROW_NAME")
        c.kind = ColumnKind::Name;
    else if (field == "ID_ROW")
        c.kind = ColumnKind::Number;
    else if (const int k = schema::valueColumnOfField(field))
        c.value = k;
    else
        throw std::runtime_error("нет графы данных " + field);
    return c;
}

// The table name is pasted into the SQL text, so it must be one of the two fixed names passed
// here. Columns come back in ID_COLUMN_NUM order.
std::vector<Column> readColumns(db::Connection& conn, const char* table, int section) {
    db::Statement st(conn, std::string("SELECT NAME, Field FROM ") + table +
                               " WHERE ID_FORM = :F AND ID_SECTION = :S ORDER BY ID_COLUMN_NUM;");
    st.bind(":F", kForm).bind(":S", section);
    std::vector<Column> columns;
    while (st.step())
        columns.push_back(columnOf(st.getText(0), st.getText(1)));
    return columns;
}

// The descriptive columns of a classifier section's printed table: the
// grids show them on sub-pages of their own, the paper puts them side by side.
std::vector<Column> classifierColumns(int section) {
    // The code column's caption depends on the classifier: sections 5 and 13 take one wording, 14
    // another, and the rest (3, 4) the default.
    std::string code = "Код направления подготовки, специальности по перечню направлений "
                       "подготовки (специальностей)";
    if (section == 5 || section == 13)
        code = "Код направления подготовки, специальности по ОКСО";
    else if (section == 14)
        code = "Код государства по ОКСМ";
    // Printed numbers 1, 2 and 3 come before the database's own columns.
    return {{ColumnKind::Name, {"Наименование показателей"}, "1", 0},
            {ColumnKind::Number, {"№ строки"}, "2", 0},
            {ColumnKind::Code, {code}, "3", 0}};
}

// Throws when the section row is missing, so the layout is never written with a section absent.
Section readSection(db::Connection& conn, int id) {
    Section s;
    s.id = id;
    {
        db::Statement st(conn, "SELECT NAME_SHORT, CAPTION FROM T_SECTION WHERE ID_FORM = :F AND "
                               "ID_SECTION = :S;");
        st.bind(":F", kForm).bind(":S", id);
        if (!st.step())
            throw std::runtime_error("нет раздела " + std::to_string(id));
        s.code = st.getText(0);
        // "Раздел 2.1.1" is stored as "2.1.1", which headings then join with ". " and the caption.
        if (s.code.rfind("Раздел ", 0) == 0)
            s.code = s.code.substr(std::string("Раздел ").size());
        s.caption = st.getText(1);
    }
    // Classifier sections get their name, number and code columns put in front of the value
    // columns read from T_FORM_COL.
    const bool classifier = schema::classifierSection(id) != nullptr;
    s.columns = readColumns(conn, "T_FORM_COL", id);
    if (classifier) {
        std::vector<Column> all = classifierColumns(id);
        all.insert(all.end(), s.columns.begin(), s.columns.end());
        s.columns = std::move(all);
    }
    {
        db::Statement st(conn, "SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_TAB_ROW, "
                               "SECTION_TYPE FROM T_FORM_ROW WHERE ID_FORM = :F AND "
                               "ID_SECTION = :S ORDER BY ID_ROW_NUM;");
        st.bind(":F", kForm).bind(":S", id);
        while (st.step()) {
            // SECTION_TYPE 2 marks an appendix row. Both lists keep ID_ROW_NUM order.
            Row r{static_cast<int>(st.getInt(0)), st.getText(1), st.getText(2), st.getInt(3) == 2};
            (r.appendix ? s.appendixRows : s.rows).push_back(r);
        }
    }
    // The appendix columns and caption are read only when the section has appendix rows. A missing
    // caption row leaves the caption empty.
    if (!s.appendixRows.empty()) {
        s.appendixColumns = readColumns(conn, "T_FORM_COL_Appendix", id);
        db::Statement st(conn, "SELECT CAPTION FROM T_SECTION_Appendix WHERE ID_FORM = :F AND "
                               "ID_SECTION = :S;");
        st.bind(":F", kForm).bind(":S", id);
        if (st.step())
            s.appendixCaption = st.getText(0);
        // An appendix described by its value column alone takes the main
        // table's descriptive columns.
        if (std::none_of(s.appendixColumns.begin(), s.appendixColumns.end(),
                         [](const Column& c) { return c.kind == ColumnKind::Name; })) {
            std::vector<Column> all = {{ColumnKind::Name, {"Наименование показателей"}, "1", 0},
                                       {ColumnKind::Number, {"№ строки"}, "2", 0}};
            all.insert(all.end(), s.appendixColumns.begin(), s.appendixColumns.end());
            s.appendixColumns = std::move(all);
        }
    }
    {
        // Locks are kept by grid position; the paper names the form's columns.
        db::Statement st(conn, "SELECT l.ID_Row, c.NAME FROM T_Cell_ReadOnly AS l INNER JOIN "
                               "T_FORM_COL AS c ON c.ID_FORM = l.ID_Form AND c.ID_SECTION = "
                               "l.ID_Section AND c.ID_COLUMN_NUM = l.ID_Col WHERE l.ID_Form = :F "
                               "AND l.ID_Section = :S;");
        st.bind(":F", kForm).bind(":S", id);
        while (st.step()) {
            // The printed column number is the last '|' part of the joined column's NAME.
            // std::stoi throws when that part is not a number.
            const std::string number = trim(split(st.getText(1), '|').back());
            s.locked.insert({static_cast<int>(st.getInt(0)), std::stoi(number)});
        }
    }
    return s;
}

// The crossed cells of the classifier sections' printed tables: the total
// lines by row, the classifier lines by the row they belong to.
struct Crossing {
    // Applies to rows firstRow..lastRow of the section, in the listed printed column numbers.
    int section;
    int firstRow, lastRow;
    bool entries; // the classifier lines under the rows, else the total lines
    std::vector<int> columns;
};
// Appends from..to after the given numbers: range(14, 25, {10, 11, 12}) gives 10, 11, 12, 14, ...,
// 25.
std::vector<int> range(int from, int to, std::vector<int> more = {}) {
    for (int k = from; k <= to; ++k)
        more.push_back(k);
    return more;
}
// Built once on first call.
const std::vector<Crossing>& classifierCrossings() {
    static const std::vector<Crossing> table = {
        {4, 5, 5, false, {4, 5}},
        {4, 6, 8, false, {7, 8, 9}},
        {5, 1, 2, false, {7, 8}},
        {5, 1, 2, true, {7, 8, 13}},
        {5, 3, 4, true, {13}},
        {5, 5, 5, false, {5, 6, 7, 8, 14, 16}},
        {5, 5, 5, true, {5, 6, 7, 8, 13, 14, 16}},
        {5, 6, 6, false, range(4, 8)},
        {5, 7, 7, false, range(14, 25, {7, 8, 10, 11, 12})},
        {5, 8, 8, false, range(14, 25, {10, 11, 12})},
        {5, 9, 9, false, range(14, 25, {5, 6, 7, 8, 10, 11, 12})},
    };
    return table;
}

// Only value columns with a printed number can be crossed. Database locks apply only to the rows
// themselves, never to their entry lines. Section 5, row 7, column 14 is crossed by the table, as
// is section 4, row 6, column 7.
bool crossed(const Section& s, int row, const Column& c, bool entries) {
    if (c.kind != ColumnKind::Value || c.number.empty())
        return false;
    const int number = std::stoi(c.number);
    if (!entries && s.locked.count({row, number}))
        return true;
    for (const Crossing& x : classifierCrossings())
        if (x.section == s.id && x.entries == entries && row >= x.firstRow && row <= x.lastRow &&
            std::find(x.columns.begin(), x.columns.end(), number) != x.columns.end())
            return true;
    return false;
}

// ---- Writing the layout ----------------------------------------------------

class Writer {
public:
    // kind_ decides whether cells get placeholders; see filled().
    explicit Writer(FormLayoutKind kind) : kind_(kind) {}
    bool filled() const { return kind_ == FormLayoutKind::Filled; }

    // Each nesting level indents two spaces.
    void line(const std::string& text) { out_ << std::string(indent_ * 2, ' ') << text << "\n"; }
    void open(const std::string& text) {
        line(text);
        ++indent_;
    }
    // Every open needs one close, because the "end" lines are what close blocks in the layout
    // text.
    void close() {
        --indent_;
        line("end");
    }
    std::string text() const { return out_.str(); }

private:
    FormLayoutKind kind_;
    std::ostringstream out_;
    int indent_ = 0;
};

// "widths=10,24,17" with values in number()'s format.
std::string widthsOption(const std::vector<double>& widths) {
    std::string out = "widths=";
    for (std::size_t i = 0; i < widths.size(); ++i)
        out += (i ? "," : "") + number(widths[i]);
    return out;
}

// Column widths filling at most the printable width: the row number and
// code at their own, the value columns equal up to a limit, the name column
// the rest up to its own limit.
std::vector<double> columnWidths(const std::vector<Column>& columns) {
    // Three fixed columns and eleven value columns: fixed is 10 + 24 = 34, value is min(24, 188 /
    // 11) = 17.09 and name is min(110, 243 - 188) = 55. After truncation to tenths this gives 17.0
    // and 55.0. With few value columns the name stops at 110 and the table is narrower than the
    // page.
    double fixed = 0;
    int values = 0;
    for (const Column& c : columns) {
        if (c.kind == ColumnKind::Number)
            fixed += kNumberWidth;
        else if (c.kind == ColumnKind::Code)
            fixed += kCodeWidth;
        else if (c.kind == ColumnKind::Value)
            ++values;
    }
    // A table without value columns gives value width 0, and the name takes what is left up to its
    // limit.
    const double value =
        values ? std::min(kMaxValueWidth, (kPrintWidth - fixed - kMinNameWidth) / values) : 0;
    const double name = std::min(kMaxNameWidth, kPrintWidth - fixed - values * value);
    std::vector<double> widths;
    for (const Column& c : columns)
        widths.push_back(c.kind == ColumnKind::Name     ? name
                         : c.kind == ColumnKind::Number ? kNumberWidth
                         : c.kind == ColumnKind::Code   ? kCodeWidth
                                                        : value);
    // Rounded to tenths so that the file reads well; the sum stays within the page.
    for (double& w : widths)
        w = static_cast<int>(w * 10) / 10.0;
    // Truncation toward zero rather than rounding is what keeps the sum from growing.
    return widths;
}

// The caption rows of a table: a caption shared by neighbouring columns
// spans them, a column with fewer levels spans the rows below its last one;
// then the row of the columns' numbers.
void writeHead(Writer& w, const std::vector<Column>& columns, double valueWidth) {
    // Narrow columns take their captions a little smaller, so that words
    // are not broken inside.
    const std::string style = valueWidth < 18 ? "row size=6.5" : "row size=7";
    // The head has one caption row per level of the deepest column.
    std::size_t depth = 1;
    for (const Column& c : columns)
        depth = std::max(depth, c.levels.size());
    w.open("head");
    for (std::size_t level = 0; level < depth; ++level) {
        w.open(style);
        // i advances by the span of each written cell, so merged columns are written once.
        for (std::size_t i = 0; i < columns.size();) {
            const Column& c = columns[i];
            // A column with fewer levels was already covered by its rowspan from the row of its
            // last level.
            if (c.levels.size() <= level) {
                ++i;
                continue;
            }
            // Columns merge at a level only when neither caption ends there and both share every
            // caption down to that level. {"Принято","всего"} and {"Принято","женщины"} give one
            // "Принято" cell spanning two columns, then two cells below.
            const bool last = level + 1 == c.levels.size();
            std::size_t span = 1;
            while (i + span < columns.size()) {
                const Column& d = columns[i + span];
                if (d.levels.size() <= level || (level + 1 == d.levels.size()) != last ||
                    (last && d.levels.size() != c.levels.size()) ||
                    !std::equal(c.levels.begin(), c.levels.begin() + level + 1, d.levels.begin()))
                    break;
                // Two last-level captions side by side are two columns.
                if (last)
                    break;
                ++span;
            }
            std::string cell = "cell align=center";
            if (span > 1)
                cell += " span=" + std::to_string(span);
            // With depth 2, "№ строки" has one level and gets rowspan=2, reaching down to the
            // numbers row.
            if (last && depth - level > 1)
                cell += " rowspan=" + std::to_string(depth - level);
            w.line(cell + " " + quoted(c.levels[level]));
            i += span;
        }
        w.close();
    }
    // The last head row holds the columns' printed numbers.
    w.open("row size=7");
    for (const Column& c : columns)
        w.line("cell align=center " + quoted(c.number));
    w.close();
    w.close();
}

// Gives "[R2_S1_C3]", the bracketed form of the name the print code sets.
std::string cellVariable(int section, int row, int value) {
    return "[R" + std::to_string(section) + "_S" + std::to_string(row) + "_C" +
           std::to_string(value) + "]";
}

// One line of the table for an ordinary row.
void writeRow(Writer& w, const Section& s, const std::vector<Column>& columns, const Row& r,
              bool total) {
    // A row followed by entry lines is bold and kept with them.
    w.open(total ? "row bold keep" : "row");
    for (const Column& c : columns) {
        switch (c.kind) {
        case ColumnKind::Name:
            w.line("cell size=7 " + quoted(r.name));
            break;
        case ColumnKind::Number:
            w.line("cell align=center " + quoted(r.display));
            break;
        case ColumnKind::Code:
            // Ordinary rows print "0" in the code column.
            w.line("cell align=center \"0\"");
            break;
        case ColumnKind::Value:
            // Crossed cells print "X" in both kinds. Otherwise the filled form gets the cell
            // variable and the blank form an empty cell.
            w.line("cell align=center " + quoted(crossed(s, r.id, c, false) ? "X"
                                                 : w.filled() && !c.number.empty()
                                                     ? cellVariable(s.id, r.id, c.value)
                                                     : ""));
            break;
        }
    }
    w.close();
}

// The classifier lines under a total line: one per entry of the section's
// data set that belongs to the row.
void writeEntries(Writer& w, const Section& s, const std::vector<Column>& columns, const Row& r) {
    // The blank form has no entries, so only the row itself is printed.
    if (!w.filled())
        return;
    // Repeats the inner row once per record of the section's data set whose ROW equals this row's
    // id, e.g. rows frDS_R5 where ROW="7". map::at throws for a section without a data set.
    w.open("rows " + kClassifierData.at(s.id) + " where ROW=\"" + std::to_string(r.id) + "\"");
    w.open("row");
    for (const Column& c : columns) {
        switch (c.kind) {
        case ColumnKind::Name:
            w.line("cell size=7 \"[ENTRY_NAME]\"");
            break;
        case ColumnKind::Number:
            w.line("cell align=center \"[STRK]\"");
            break;
        case ColumnKind::Code:
            w.line("cell align=center \"[KOD]\"");
            break;
        case ColumnKind::Value:
            // Entry values come from the record's own GR fields. Only the table's entry crossings
            // apply here, not the database locks.
            w.line("cell align=center " +
                   quoted(crossed(s, r.id, c, true) ? "X" : "[GR" + std::to_string(c.value) + "]"));
            break;
        }
    }
    w.close();
    w.close();
}

// The rows of a classifier section that hold classifier entries.
std::set<int> entryRows(int section) {
    // Empty for a section with no classifier, so no row gets entries.
    std::set<int> rows;
    if (const schema::ClassifierSection* cs = schema::classifierSection(section))
        for (const schema::ClassifierPage& p : cs->pages)
            rows.insert(p.dataRow);
    return rows;
}

enum class Body { Rows, WithEntries };

// Centres the table, writes its head and then each row, with entry lines under the rows that hold
// entries.
void writeTable(Writer& w, const Section& s, const std::vector<Column>& columns,
                const std::vector<Row>& rows, Body body) {
    const std::vector<double> widths = columnWidths(columns);
    double total = 0;
    for (double x : widths)
        total += x;
    // Width 250 gives x 13.5. A table wider than the page starts at 0.
    const double x = std::max(0.0, static_cast<int>((kPrintWidth - total) / 2 * 10) / 10.0);
    w.open("table " + widthsOption(widths) + " x=" + number(x) + " size=8");
    // All value columns share one width, so any one of them gives it; a table without value
    // columns keeps kMaxValueWidth for the caption size.
    double valueWidth = kMaxValueWidth;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].kind == ColumnKind::Value)
            valueWidth = widths[i];
    writeHead(w, columns, valueWidth);
    // Only with entries do rows become bold totals followed by their entry lines; otherwise every
    // row is plain.
    const std::set<int> withEntries = body == Body::WithEntries ? entryRows(s.id) : std::set<int>{};
    for (const Row& r : rows) {
        const bool entries = withEntries.count(r.id) != 0;
        writeRow(w, s, columns, r, entries);
        if (entries)
            writeEntries(w, s, columns, r);
    }
    w.close();
}

// Keeps every descriptive column and the value columns GRfrom..GRto. This is how section 5 is
// split over two sheets.
std::vector<Column> pick(const std::vector<Column>& columns, int fromValue, int toValue) {
    std::vector<Column> out;
    for (const Column& c : columns)
        if (c.kind != ColumnKind::Value || (c.value >= fromValue && c.value <= toValue))
            out.push_back(c);
    return out;
}

// The part heading comes first. The section's own caption is printed one line per stored line,
// unless an explicit heading replaces it.
void writeHeading(Writer& w, const Section& s, const std::string& part,
                  const std::string& heading = {}) {
    w.open("title");
    if (!part.empty())
        w.line("line bold size=10 align=center " + quoted(part));
    if (heading.empty()) {
        for (const std::string& piece : split(s.code + ". " + s.caption, '\n'))
            w.line("line bold size=10 align=center " + quoted(trim(piece)));
    } else {
        w.line("line bold size=10 align=center " + quoted(heading));
    }
    // Section 2 shows a different unit code from all other sections.
    w.line(std::string("line size=8 align=right ") +
           quoted(s.id == 2 ? "Код по ОКЕИ: единица - 642" : "Код по ОКЕИ: человек – 792"));
    w.close();
}

// Nothing is written without appendix rows. A table without a caption still follows the gap.
void writeAppendix(Writer& w, const Section& s) {
    if (s.appendixRows.empty())
        return;
    w.line("gap 4");
    if (!s.appendixCaption.empty()) {
        w.open("title");
        w.line("line bold size=8 align=center " + quoted(s.appendixCaption));
        w.line("line size=8 align=right \"Код по ОКЕИ: человек – 792\"");
        w.close();
    }
    // Appendix rows never get entry lines.
    writeTable(w, s, s.appendixColumns, s.appendixRows, Body::Rows);
}

// Each footer's barcode has its own name, Barcode1, Barcode2 and so on. The print code finds it by
// that name and replaces the placeholder text.
void writeFooter(Writer& w, int barcode) {
    w.open("footer height=" + number(kFooterHeight));
    w.line(std::string("line size=7 ") +
           quoted(w.filled() ? "Форма № ЛУН-7 [Report_Type]   [N_VO]   [NAME]" : "Форма № ЛУН-7"));
    w.line("line size=7 \"Лист [PAGE] из [PAGES]\"");
    w.line("barcode Barcode" + std::to_string(barcode) +
           " x=" + number(kPrintWidth - kBarcodeSize) + " y=1 size=" + number(kBarcodeSize) +
           " \"00000000000000000000000000000000\"");
    w.close();
}

// Table pages are written hidden, so the print code's page plan decides which of them print.
std::string pageOptions(bool hidden) {
    return std::string("page paper=A4 orientation=landscape margins=10 font=\"Arial\" size=8") +
           (hidden ? " hidden" : "");
}

// ---- The title page --------------------------------------------------------

void writeTitlePage(Writer& w, db::Connection& conn) {
    // OKUD and YEAR come from T_Forms and are printed in both kinds; a missing form row throws.
    std::string okud;
    int year = 0;
    {
        db::Statement st(conn, "SELECT OKUD, YEAR FROM T_Forms WHERE ID = :F;");
        st.bind(":F", kForm);
        if (!st.step())
            throw std::runtime_error("нет формы 21 в T_Forms");
        okud = st.getText(0);
        year = static_cast<int>(st.getInt(1));
    }
    // Gives a placeholder in the filled form and an empty text in the blank one.
    const auto v = [&](const char* name) {
        return w.filled() ? std::string("[") + name + "]" : "";
    };
    // The title page is the only page written visible.
    w.open(pageOptions(false));
    w.open("title");
    w.line("line bold size=10 align=center \"ФЕДЕРАЛЬНОЕ СТАТИСТИЧЕСКОЕ НАБЛЮДЕНИЕ\"");
    w.close();
    w.line("gap 2");
    // (277 - 200) / 2 = 38.5 centres the 200 mm table.
    w.open("table widths=200 x=38.5 size=9");
    w.open("row height=7");
    w.line("cell align=center \"КОНФИДЕНЦИАЛЬНОСТЬ ГАРАНТИРУЕТСЯ ПОЛУЧАТЕЛЕМ ИНФОРМАЦИИ\"");
    w.close();
    w.close();
    w.line("gap 2");
    w.open("table widths=200 x=38.5 size=8");
    w.open("row");
    w.line("cell shade align=center padding=1.5 \"Нарушение порядка предоставления статистической "
           "информации, а равно предоставление недостоверной статистической информации влечет "
           "ответственность, установленную статьей 13.19 Кодекса Российской Федерации об "
           "административных правонарушениях от 30.12.2001 № 195-ФЗ, а также статьей 3 Закона "
           "Российской Федерации от 13.05.92 № 2761-1 «Об ответственности за нарушение порядка "
           "представления государственной статистической отчетности»\"");
    w.close();
    w.close();
    w.line("gap 1");
    w.open("title");
    w.line("line size=8 align=center \"ВОЗМОЖНО ПРЕДОСТАВЛЕНИЕ В ЭЛЕКТРОННОМ ВИДЕ\"");
    w.close();
    w.line("gap 2");
    w.open("table widths=200 x=38.5 size=9");
    w.open("row bold");
    // YEAR Y prints as Y/Y+1 and as the date of the count. The filled form appends the report
    // type.
    w.line("cell shade align=center padding=1.5 \"СВЕДЕНИЯ ОБ ОБРАЗОВАТЕЛЬНОМ УЧРЕЖДЕНИИ, "
           "РЕАЛИЗУЮЩЕМ ПРОГРАММЫ ВЫСШЕГО ПРОФЕССИОНАЛЬНОГО ОБРАЗОВАНИЯ на начало " +
           std::to_string(year) + "/" + std::to_string(year + 1) +
           " учебного года по состоянию на 1 октября " + std::to_string(year) + " г. " +
           v("Report_Type") + "\"");
    w.close();
    w.open("row height=6");
    w.line("cell shade=0.9 align=center size=9 bold " + quoted(v("N_VO")));
    w.close();
    w.open("row");
    w.line("cell align=center size=7 \"Обучение: очное, очно - заочное, заочное, экстернат "
           "(указать)\"");
    w.close();
    w.close();
    w.line("gap 3");

    // Who submits, to whom and when; beside it the form's number, the order
    // approving it and the frequency.
    w.open("table widths=120,35,12,88 x=11");
    // The table is 120 + 35 + 12 + 88 = 255 mm wide, so x=11 centres it.
    w.open("row bold");
    w.line("cell align=center \"Предоставляют:\"");
    w.line("cell align=center \"Сроки предоставления\"");
    // An unframed spacer spanning all three rows separates the submission terms from the form's
    // box.
    w.line("cell frame=none rowspan=3 \"\"");
    w.line("cell shade align=center size=10 \"Форма № ЛУН-7\"");
    w.close();
    w.open("row");
    w.line("cell rowspan=2 padding=1.5 \"юридические лица – образовательные учреждения, "
           "реализующие программы высшего профессионального образования (включая филиалы): – "
           "территориальному органу Росстата в субъекте Российской Федерации по установленному "
           "им адресу\"");
    w.line("cell rowspan=2 align=center \"5 октября\"");
    w.line("cell align=center padding=1.5 \"Приказ Росстата: Об утверждении формы от ____________ "
           "№ ____ О внесении изменений (при наличии) от ____________ № ____ от ____________ № "
           "____\"");
    w.close();
    w.open("row bold");
    w.line("cell shade align=center size=9 \"1 раз в год\"");
    w.close();
    w.close();
    w.line("gap 3");

    // 70 + 207 is the full printable width, so no x is needed.
    w.open("table widths=70,207");
    w.open("row height=7");
    w.line("cell bold \"Наименование отчитывающейся организации \"");
    w.line("cell " + quoted(v("NAME")));
    w.close();
    w.open("row height=7");
    w.line("cell bold \"Почтовый адрес\"");
    w.line("cell " + quoted(v("POST")));
    w.close();
    w.close();
    w.line("gap 3");

    // The five columns total 240 mm and x=18.5 centres them. The last two columns stay empty in
    // both kinds.
    w.open("table widths=40,60,60,40,40 x=18.5");
    w.open("head");
    w.open("row");
    w.line("cell span=5 shade align=center bold \"Код\"");
    w.close();
    w.open("row size=7");
    w.line("cell align=center \"Код формы по ОКУД\"");
    w.line("cell align=center \"отчитывающейся организации по ОКПО\"");
    w.line("cell align=center \"формы обучения по ОКИН фасет 33\"");
    w.line("cell \"\"");
    w.line("cell \"\"");
    w.close();
    w.open("row size=7");
    for (int k = 1; k <= 5; ++k)
        w.line("cell align=center \"" + std::to_string(k) + "\"");
    w.close();
    w.close();
    w.open("row height=7");
    // The OKUD code is taken from the database when the layout is generated, not from a variable.
    w.line("cell align=center " + quoted(okud));
    w.line("cell align=center " + quoted(v("OKPO")));
    w.line("cell align=center " + quoted(v("OKIN")));
    w.line("cell \"\"");
    w.line("cell \"\"");
    w.close();
    w.close();
    w.close(); // page
}

// A frameless table of six columns: a label, then value cells above underscore lines and their
// captions.
void writeSignatures(Writer& w) {
    const auto v = [&](const char* name) {
        return w.filled() ? std::string("[") + name + "]" : "";
    };
    // The widths add up to exactly 277 mm.
    const std::vector<double> widths = {62, 45, 45, 35, 50, 40};
    // About one underscore per 1.6 mm after 4 mm of room: a 45 mm column gets 25.
    const auto rule = [](double width) {
        return std::string(static_cast<std::size_t>((width - 4) / 1.6), '_');
    };
    w.line("gap 6");
    w.open("table " + widthsOption(widths) + " size=8");
    const auto values = [&](const std::string& label, const std::vector<std::string>& texts) {
        w.open("row");
        w.line("cell frame=none " + quoted(label));
        for (const std::string& t : texts)
            w.line("cell frame=none align=center valign=bottom " + quoted(t));
        w.close();
    };
    // used[i] and captions[i] belong to column i + 1, since column 0 holds the label.
    const auto rules = [&](const std::vector<bool>& used,
                           const std::vector<std::string>& captions) {
        w.open("row");
        w.line("cell frame=none \"\"");
        for (std::size_t i = 0; i < used.size(); ++i)
            w.line("cell frame=none align=center " + quoted(used[i] ? rule(widths[i + 1]) : ""));
        w.close();
        w.open("row size=7");
        w.line("cell frame=none \"\"");
        for (const std::string& c : captions)
            w.line("cell frame=none align=center " + quoted(c));
        w.close();
    };
    // The leader's line has no position and no date, so those cells stay empty and get no rule.
    values("Руководитель организации", {"", v("Leader_Fio"), "", v("Leader_Tel"), ""});
    rules({false, true, true, true, false},
          {"", "(Ф.И.О.)", "(подпись)", "(номер контактного телефона)", ""});
    // An empty spacer row with one cell per column keeps the table's grid whole.
    w.open("row height=4");
    for (std::size_t i = 0; i < widths.size(); ++i)
        w.line("cell frame=none \"\"");
    w.close();
    values("Должностное лицо, ответственное за составление формы",
           {v("Responsible_Position"), v("Responsible_Fio"), "", v("Responsible_Tel"), v("Data")});
    rules({true, true, true, true, true},
          {"(должность)", "(Ф.И.О.)", "(подпись)", "(номер контактного телефона)",
           "(дата составления документа)"});
    w.close();
    w.open("title");
    w.line("line size=8 \"м.п.\"");
    w.close();
}

} // namespace

// Every section is read before anything is written, so a missing section or faulty description
// throws before any text exists. The s helper throws for an id outside 1..kSectionCount.
std::string formLayoutText(db::Connection& conn, FormLayoutKind kind) {
    Writer w(kind);
    std::map<int, Section> sections;
    for (int id = 1; id <= schema::kSectionCount; ++id)
        sections.emplace(id, readSection(conn, id));
    const auto& s = [&](int id) -> const Section& { return sections.at(id); };

    w.line("layout 1");
    w.line(kind == FormLayoutKind::Filled
               ? "# The printed form ЛУН-7 filled with the data of an institution (or of a head"
               : "# The blank printed form ЛУН-7: the pages, headings and crossed cells of the");
    w.line(kind == FormLayoutKind::Filled
               ? "# with its branches). Generated from the form description of the database."
               : "# filled form without values. Generated from the form description.");
    w.line("# Pages by index: 0 data (never printed), 1 title, 2 section 1, 3-17 section 2,");
    w.line("# 18-21 section 3. The program switches pages on by the form of study.");
    w.line("");
    // Declares the variables the print code sets, with R* covering every cell variable. The
    // classifier data sets are declared as sources with the same fields as the print code's
    // classifier rows.
    if (w.filled()) {
        std::string variables = "variable R* N_VO Report_Type";
        for (const char* f : kTitleFields)
            variables += std::string(" ") + f;
        w.line(variables);
        std::string fields = "ROW STRK KOD ENTRY_NAME";
        for (int k = 3; k <= 25; ++k)
            fields += " GR" + std::to_string(k);
        for (const auto& [section, name] : kClassifierData)
            w.line("source " + name + " " + fields);
    }
    w.line("");

    // 0: the data page of earlier versions, kept so that the pages keep their indices.
    w.open(pageOptions(true));
    w.close();
    // 1: the title page.
    writeTitlePage(w, conn);

    // Each table page takes the next number, so the twenty table pages, indices 2 to 21, carry
    // Barcode1 to Barcode20.
    int barcode = 0;
    // The footer is written before the page's body, as the first block of each table page.
    const auto tablePage = [&](auto body) {
        w.open(pageOptions(true));
        writeFooter(w, ++barcode);
        body();
        w.close();
    };
    const std::string part1 = "Раздел 1. Общие сведения об образовательном учреждении";
    const std::string part2 =
        "Раздел 2. Сведения о приеме, численности студентов и выпуске специалистов";
    const std::string part3 = "Раздел 3. Сведения о персонале учреждения";
    // A section's main table and its appendix. withEntries adds entry lines but no appendix;
    // totals prints the main rows without entries under a "Итоговые строки" heading.
    const auto plain = [&](int id, const std::string& part = {}) {
        writeHeading(w, s(id), part);
        writeTable(w, s(id), s(id).columns, s(id).rows, Body::Rows);
        writeAppendix(w, s(id));
    };
    const auto withEntries = [&](int id, const std::string& part = {}) {
        writeHeading(w, s(id), part);
        writeTable(w, s(id), s(id).columns, s(id).rows, Body::WithEntries);
    };
    const auto totals = [&](int id) {
        writeHeading(w, s(id), {}, s(id).code + ". Итоговые строки");
        writeTable(w, s(id), s(id).columns, s(id).rows, Body::Rows);
    };

    // 2: section 1.
    tablePage([&] {
        plain(1, part1);
        w.line("gap 4");
        plain(2);
    });
    // 3-6: the classifier sections 2.1.1-2.1.3 with their entries; 2.1.3 in two parts.
    tablePage([&] {
        withEntries(3, part2);
        w.open("title");
        w.line(
            "line size=7 \"* Без учета численности принятых в счет пополнения старших курсов.\"");
        w.close();
    });
    tablePage([&] { withEntries(4); });
    tablePage([&] {
        // Section 5 is too wide for one sheet: GR3..GR13 here and GR14..GR25 on the next page,
        // both with entries.
        writeHeading(w, s(5), {});
        writeTable(w, s(5), pick(s(5).columns, 3, 13), s(5).rows, Body::WithEntries);
    });
    tablePage([&] {
        writeHeading(w, s(5), {}, "Продолжение подраздела 2.1.3");
        writeTable(w, s(5), pick(s(5).columns, 14, 25), s(5).rows, Body::WithEntries);
    });
    // 7-9: the totals of 2.1.1, 2.1.2 and 2.1.3 (with 2.1.3's appendix rows).
    tablePage([&] { totals(3); });
    tablePage([&] { totals(4); });
    tablePage([&] {
        // The totals page of 2.1.3 ends with its appendix table.
        totals(5);
        w.line("gap 4");
        writeHeading(w, s(5), {}, "Продолжение подраздела 2.1.3. Итоговые строки");
        writeTable(w, s(5), pick(s(5).columns, 14, 25), s(5).rows, Body::Rows);
        writeAppendix(w, s(5));
    });
    // 10: 2.2 and 2.3; 11: 2.4 with 2.5 (full-time study only); 12: 2.6;
    // 13: 2.7 with 2.8; 14, 15: 2.9 (full-time only); 16: 2.10; 17: 2.11.
    tablePage([&] {
        plain(6);
        w.line("gap 4");
        plain(7);
    });
    tablePage([&] {
        plain(8);
        w.line("gap 4");
        plain(9);
    });
    tablePage([&] { plain(10); });
    tablePage([&] {
        plain(11);
        w.line("gap 4");
        plain(12);
    });
    tablePage([&] { withEntries(13); });
    tablePage([&] { totals(13); });
    tablePage([&] { withEntries(14); });
    tablePage([&] { plain(15); });
    // 18-21: section 3, the signatures after its last table.
    tablePage([&] { plain(16, part3); });
    tablePage([&] { plain(17); });
    tablePage([&] { plain(18); });
    // The signatures follow the last table of section 3 on the same page.
    tablePage([&] {
        plain(19);
        writeSignatures(w);
    });
    // The whole layout comes back as one text; nothing is written to a file here.
    return w.text();
}

} // namespace lun7::printing
