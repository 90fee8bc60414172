/*
 * Exports one institution's data and control protocol to a spreadsheet workbook through
 * libxlsxwriter. exportWorkbook reads the form description, the data and the protocol inside one
 * read transaction. WorkbookWriter then writes a sheet per section and form of study: the caption
 * rows from SheetWriter::head, the rows in the form's order with classifier lines and any appendix
 * below, and a last sheet for the protocol. Formats hands out each cell format once per
 * combination. The workbook is built in a temporary file beside the target and renamed over it
 * only when complete, so a failure leaves any earlier file untouched.
 */
#include "WorkbookExport.h"

#include "control/ControlModel.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/ClassifierSections.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

namespace lun7::output {

namespace fs = std::filesystem;

namespace {

// All queries and the protocol use this form id.
constexpr int kForm = schema::kFormId;

// Strips blanks, tabs and line ends from both ends; a text made only of them gives an empty
// string.
std::string trim(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t b = 0;
    while (b < text.size() && blank(text[b]))
        ++b;
    return text.substr(b);
}

// Keeps empty parts, so n separators give n+1 parts: "a||b" splits into "a", "", "b", and an empty
// text gives one empty part.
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

// A title's line breaks as blanks: a merged cell wraps by itself.
std::string oneLine(std::string text) {
    // Carriage returns go and line feeds become blanks, so "a\r\nb" gives "a b".
    std::erase(text, '\r');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// ---- The form as the sheets show it ------------------------------------------

enum class ColumnKind { Name, Number, Code, Value };

// One column of a sheet's table, either read from the form description or added as a descriptive
// column.
struct Column {
    // Decides what a row puts in the cell: the row's name, its displayed number, a classifier
    // code, or a value from the record.
    ColumnKind kind = ColumnKind::Value;
    std::vector<std::string> levels; // the caption from the top level down
    std::string number;              // the form's column number ("4")
    int gr = 0;                      // GRk: k, for value columns
    int gridPosition = 0;            // ID_COLUMN_NUM (the locks name it); 0 for added columns
    double width = 0;                // characters
    std::string format;              // the spreadsheet's number format
};

// A row of the form: its id in the data, the number shown for it, which may be non-numeric, and
// its name.
struct FormRow {
    int id = 0;
    std::string display;
    std::string name;
};

// Everything a section's sheets need from the description, read once and shared by all its forms
// of study.
struct Section {
    int id = 0;
    std::string heading; // "Раздел 2.1.1. …"
    std::vector<Column> columns;
    std::vector<FormRow> rows;
    // Rows of SECTION_TYPE 2, written under the main table with their own columns and caption.
    std::vector<FormRow> appendixRows;
    std::vector<Column> appendixColumns;
    std::string appendixCaption;
    std::set<std::pair<int, int>> locked; // (row, ID_COLUMN_NUM) of T_Cell_ReadOnly
};

// The spreadsheet's format of a column's display format ("0", "0.0"); the
// general one when the description gives none.
std::string numberFormat(std::string displayFormat) {
    displayFormat = trim(displayFormat);
    // Example: " 0.0 " gives "0.0"; blanks alone give "General".
    return displayFormat.empty() ? std::string("General") : displayFormat;
}

// NAME splits at "|" into caption levels, with the column number last: "Top | Sub | 4" gives
// levels Top and Sub and number 4. A NAME without "|" is taken whole as the number and gets one
// empty caption level, so every column has at least one level for head.
Column columnOf(const std::string& name, const std::string& field, int position, int widthPx,
                const std::string& displayFormat) {
    Column c;
    std::vector<std::string> parts = split(name, '|');
    c.number = trim(parts.back());
    parts.pop_back();
    for (std::string& p : parts)
        c.levels.push_back(trim(p));
    if (c.levels.empty())
        c.levels.push_back("");
    c.gridPosition = position;
    // Pixels to characters at seven per character, kept between 6 and 60: 80 px give about 11.4,
    // 20 px give 6, 700 px give 60.
    c.width = std::clamp(widthPx / 7.0, 6.0, 60.0);
    if (field == "ID_ROW_NAME") {
        c.kind = ColumnKind::Name;
    } else if (field == "ID_ROW") {
        c.kind = ColumnKind::Number;
    } else if (const int k = schema::valueColumnOfField(field)) {
        c.gr = k;
        c.format = numberFormat(displayFormat);
        // A value column the description leaves unnumbered is the form's column k.
        if (c.number.empty())
            c.number = std::to_string(k);
    } else {
        throw std::runtime_error("Описание формы: графа " + field + " не является графой данных.");
    }
    return c;
}

// Columns in ID_COLUMN_NUM order. A missing width counts as 80 px and a missing display format as
// the general one. The table name is spliced into the SQL, and the callers pass one of two fixed
// description tables.
std::vector<Column> readColumns(db::Connection& conn, const char* table, int section) {
    db::Statement st(conn, std::string("SELECT NAME, Field, ID_COLUMN_NUM, Width, "
                                       "FieldDisplayFormat FROM ") +
                               table +
                               " WHERE ID_FORM = :F AND ID_SECTION = :S ORDER BY ID_COLUMN_NUM;");
    st.bind(":F", kForm).bind(":S", section);
    std::vector<Column> columns;
    while (st.step())
        columns.push_back(columnOf(st.getText(0), st.getText(1), static_cast<int>(st.getInt(2)),
                                   st.isNull(3) ? 80 : static_cast<int>(st.getInt(3)),
                                   st.isNull(4) ? std::string() : st.getText(4)));
    return columns;
}

// A column the description does not list: no GR number and no grid position, so it never matches a
// locked cell.
Column descriptive(ColumnKind kind, std::string caption, std::string number, double width) {
    Column c;
    c.kind = kind;
    c.levels = {std::move(caption)};
    c.number = std::move(number);
    c.width = width;
    return c;
}

// The descriptive columns of a classifier section's table: the grids show the
// entries on sub-pages of their own, the paper puts them side by side.
std::vector<Column> classifierColumns(int section) {
    std::string code = "Код направления подготовки, специальности по перечню направлений "
                       "подготовки (специальностей)";
    // Sections 5 and 13, and section 14, name other code lists in the code column; every other
    // classifier section keeps the default caption.
    if (section == 5 || section == 13)
        code = "Код направления подготовки, специальности по ОКСО";
    else if (section == 14)
        code = "Код государства по ОКСМ";
    return {descriptive(ColumnKind::Name, "Наименование показателей", "1", 50),
            descriptive(ColumnKind::Number, "№ строки", "2", 7),
            descriptive(ColumnKind::Code, std::move(code), "3", 14)};
}

// Builds a section from the description: the heading, the columns (a classifier section's three
// descriptive ones first), the main and appendix rows, the appendix's columns and caption, and the
// locked cells.
Section readSection(db::Connection& conn, int id) {
    Section s;
    s.id = id;
    {
        db::Statement st(conn, "SELECT NAME_SHORT, CAPTION FROM T_SECTION WHERE ID_FORM = :F AND "
                               "ID_SECTION = :S;");
        st.bind(":F", kForm).bind(":S", id);
        const schema::SectionInfo* info = schema::sectionInfo(id);
        // With no T_SECTION row the heading falls back to the word for section and the schema's
        // code, with nothing after it when the schema does not know the id.
        s.heading = st.step() ? oneLine(trim(st.getText(0)) + ". " + trim(st.getText(1)))
                              : "Раздел " + std::string(info ? info->code : "");
    }
    s.columns = readColumns(conn, "T_FORM_COL", id);
    if (schema::classifierSection(id)) {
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
            // A row of SECTION_TYPE 2 goes to the appendix, any other type to the main table.
            FormRow r{static_cast<int>(st.getInt(0)), st.getText(1), st.getText(2)};
            (st.getInt(3) == 2 ? s.appendixRows : s.rows).push_back(std::move(r));
        }
    }
    if (!s.appendixRows.empty()) {
        // Appendix columns are read only when there are appendix rows.
        s.appendixColumns = readColumns(conn, "T_FORM_COL_Appendix", id);
        db::Statement st(conn, "SELECT CAPTION FROM T_SECTION_Appendix WHERE ID_FORM = :F AND "
                               "ID_SECTION = :S;");
        st.bind(":F", kForm).bind(":S", id);
        if (st.step())
            s.appendixCaption = oneLine(st.getText(0));
        // An appendix described by its value columns alone takes the main
        // table's descriptive columns.
        if (std::none_of(s.appendixColumns.begin(), s.appendixColumns.end(),
                         [](const Column& c) { return c.kind == ColumnKind::Name; })) {
            std::vector<Column> all = {
                descriptive(ColumnKind::Name, "Наименование показателей", "1", 50),
                descriptive(ColumnKind::Number, "№ строки", "2", 7)};
            all.insert(all.end(), s.appendixColumns.begin(), s.appendixColumns.end());
            s.appendixColumns = std::move(all);
        }
    }
    {
        // T_Cell_ReadOnly names cells by row id and ID_COLUMN_NUM; ordinaryShade matches the
        // second against gridPosition.
        db::Statement st(conn, "SELECT ID_Row, ID_Col FROM T_Cell_ReadOnly WHERE ID_Form = :F "
                               "AND ID_Section = :S;");
        st.bind(":F", kForm).bind(":S", id);
        while (st.step())
            s.locked.insert({static_cast<int>(st.getInt(0)), static_cast<int>(st.getInt(1))});
    }
    return s;
}

// ---- Cell rules --------------------------------------------------------------

enum class Shade { None, Locked, Crossed };

// The displayed row number as an int, or 0 for anything not purely digits: "12" gives 12, while
// "12а" or an empty text give 0.
int displayedRow(const std::string& display) {
    int n = 0;
    for (char c : display) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// An ordinary row's value cell as the section's grid treats it: a classifier
// section's totals grid by its rules, a built section by its locked cells.
Shade ordinaryShade(const Section& s, const FormRow& row, const Column& c, bool appendix) {
    // In a classifier section, the appendix and the columns outside the totals grid are never
    // shaded.
    if (const schema::ClassifierSection* cs = schema::classifierSection(s.id)) {
        if (appendix || c.gr < cs->totalsGrid.firstColumn || c.gr > cs->totalsGrid.lastColumn)
            return Shade::None;
        const int shown = displayedRow(row.display);
        // When several listed ranges hold the row, the last one wins.
        const schema::TotalsGridRows* listed = nullptr;
        for (const schema::TotalsGridRows& rows : cs->totalsGrid.rows)
            if (shown >= rows.first && shown <= rows.last)
                listed = &rows;
        const bool filled = cs->totals.rebuilds(shown);
        if (listed && schema::hasColumn(listed->crossed, c.gr))
            return Shade::Crossed;
        // Crossed columns of a listed row come first. Otherwise a row the totals rebuild, or one
        // the grid does not list, is locked, and a listed row that is not rebuilt stays open.
        return filled || !listed ? Shade::Locked : Shade::None;
    }
    // Outside classifier sections only the main table's described columns can be crossed, by their
    // grid position; appendix and added columns never are.
    if (!appendix && c.gridPosition > 0 && s.locked.count({row.id, c.gridPosition}))
        return Shade::Crossed;
    return Shade::None;
}

// A classifier row's value cell: the crossed columns of the sub-page holding its row.
Shade classifierShade(const Section& s, int row, const Column& c) {
    // Crossed only when a sub-page of the section shows this row and lists the column among its
    // crossed ones.
    if (const schema::ClassifierSection* cs = schema::classifierSection(s.id))
        for (const schema::ClassifierPage& p : cs->pages)
            if (p.dataRow == row && schema::hasColumn(p.crossed, c.gr))
                return Shade::Crossed;
    return Shade::None;
}

// ---- The data ----------------------------------------------------------------

struct Entry {
    std::string kod;
    std::string name;
};

// One institution's data, read once for all sheets.
struct Data {
    std::string institutionName;
    // By (section, form of study): the ordinary rows by ID_ROW, the classifier rows in key order.
    std::map<std::pair<int, int>, std::map<int, schema::DataRecord>> ordinary;
    std::map<std::pair<int, int>, std::vector<schema::DataRecord>> classifier;
    std::map<std::int64_t, Entry> entries; // the classifier entries, by ID_DIC
};

// Throws std::invalid_argument when the institution does not exist; a null name becomes empty.
Data readData(db::Connection& conn, std::int64_t institution) {
    Data d;
    {
        db::Statement st(conn, "SELECT NAME FROM T_INSTITUTION WHERE ID = :ID;");
        st.bind(":ID", institution);
        if (!st.step())
            throw std::invalid_argument("нет учреждения с ID " + std::to_string(institution));
        d.institutionName = st.isNull(0) ? std::string() : st.getText(0);
    }
    db::Statement st(conn, "SELECT " + schema::dataColumnList() +
                               " FROM T_DATA WHERE ID = :ID AND ID_FORM = :F ORDER BY " +
                               schema::keyColumnList() + ";");
    st.bind(":ID", institution).bind(":F", kForm);
    while (st.step()) {
        schema::DataRecord r = schema::readDataRecord(st);
        // A record with no classifier value is an ordinary row keyed by its row id, and a second
        // one for the same section, form and row replaces the first. Classifier records keep the
        // query's key order.
        if (r.dicVal == 0)
            d.ordinary[{r.section, r.vo}][r.row] = r;
        else
            d.classifier[{r.section, r.vo}].push_back(r);
    }
    // Every classifier entry is loaded, not only those the institution uses; both the classifier
    // lines and the protocol look codes and names up here.
    db::Statement entries(conn, "SELECT ID_DIC, KOD, NAME FROM Q_DIC_ENTRIES;");
    while (entries.step())
        d.entries[entries.getInt(0)] = {entries.isNull(1) ? std::string() : entries.getText(1),
                                        entries.isNull(2) ? std::string() : entries.getText(2)};
    return d;
}

// ---- Writing -------------------------------------------------------------------

struct WorkbookClose {
    // A function object that closes a non-null workbook, usable as a deleter.
    void operator()(lxw_workbook* wb) const {
        if (wb)
            workbook_close(wb);
    }
};

// Hands out one lxw_format per distinct look. Each is created in the workbook on its first request
// and cached by key afterwards, so equal cells share a format instead of each adding one.
class Formats {
public:
    explicit Formats(lxw_workbook* wb) : wb_(wb) {}

    lxw_format* title() {
        return get("title", [](lxw_format* f) {
            format_set_bold(f);
            format_set_font_size(f, 12);
            format_set_text_wrap(f);
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        });
    }
    lxw_format* plain() {
        return get("plain", [](lxw_format*) {});
    }
    lxw_format* italic() {
        return get("italic", [](lxw_format* f) { format_set_italic(f); });
    }
    lxw_format* heading() {
        return get("heading", [](lxw_format* f) {
            boxed(f);
            format_set_bold(f);
            format_set_text_wrap(f);
            format_set_align(f, LXW_ALIGN_CENTER);
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            format_set_bg_color(f, 0xF2F2F2);
        });
    }
    lxw_format* numbers() {
        return get("numbers", [](lxw_format* f) {
            boxed(f);
            format_set_align(f, LXW_ALIGN_CENTER);
            format_set_italic(f);
            format_set_bg_color(f, 0xF2F2F2);
        });
    }
    // Four variants, keyed "text", "textb", "textc" and "textbc".
    lxw_format* text(bool bold, bool centred) {
        return get(std::string("text") + (bold ? "b" : "") + (centred ? "c" : ""),
                   [bold, centred](lxw_format* f) {
                       boxed(f);
                       format_set_text_wrap(f);
                       format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
                       if (centred)
                           format_set_align(f, LXW_ALIGN_CENTER);
                       if (bold)
                           format_set_bold(f);
                   });
    }
    // Keyed by number format, shade and weight: format "0.0", Crossed and bold give "value0.0|2b".
    lxw_format* value(const std::string& numberFormat, Shade shade, bool bold) {
        const std::string key = "value" + numberFormat + "|" +
                                std::to_string(static_cast<int>(shade)) + (bold ? "b" : "");
        // get calls setup before returning, while numberFormat is still alive.
        return get(key, [&numberFormat, shade, bold](lxw_format* f) {
            boxed(f);
            format_set_num_format(f, numberFormat.c_str());
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            if (bold)
                format_set_bold(f);
            if (shade == Shade::Locked)
                format_set_bg_color(f, 0xE0E0E0);
            // A crossed cell is centred, so the X stands in the middle.
            if (shade == Shade::Crossed) {
                format_set_bg_color(f, 0xC8C8C8);
                format_set_align(f, LXW_ALIGN_CENTER);
                format_set_font_color(f, 0x606060);
            }
        });
    }

private:
    // The base of every table cell: a thin border and 9-point type.
    static void boxed(lxw_format* f) {
        format_set_border(f, LXW_BORDER_THIN);
        format_set_font_size(f, 9);
    }
    // A key seen before returns its format untouched; setup runs only on the first request.
    template <class Setup> lxw_format* get(const std::string& key, Setup setup) {
        auto it = formats_.find(key);
        if (it != formats_.end())
            return it->second;
        lxw_format* f = workbook_add_format(wb_);
        setup(f);
        formats_[key] = f;
        return f;
    }

    lxw_workbook* wb_;
    // The formats belong to the workbook; the map only indexes them.
    std::map<std::string, lxw_format*> formats_;
};

// A thin writer over one worksheet that takes int coordinates and the shared Formats.
class SheetWriter {
public:
    SheetWriter(lxw_worksheet* ws, Formats& formats) : ws_(ws), f_(formats) {}

    void text(int row, int col, const std::string& value, lxw_format* format) {
        worksheet_write_string(ws_, lxw_row_t(row), lxw_col_t(col), value.c_str(), format);
    }
    // A range of a single cell is written as plain text instead of merged.
    void merged(int r0, int c0, int r1, int c1, const std::string& value, lxw_format* format) {
        if (r0 == r1 && c0 == c1)
            text(r0, c0, value, format);
        else
            worksheet_merge_range(ws_, lxw_row_t(r0), lxw_col_t(c0), lxw_row_t(r1), lxw_col_t(c1),
                                  value.c_str(), format);
    }

    // The caption rows of a table from row `top`: a caption shared by
    // neighbouring columns spans them, a column with fewer levels spans the
    // rows below its last one; then the row of the columns' numbers. Returns
    // the row after it.
    int head(int top, const std::vector<Column>& columns) {
        // Example: for columns with levels {A}, {B, x} and {B, y}, depth is 2. On level 0, A spans
        // both caption rows and B spans columns 1 to 2. On level 1, x and y take one cell each.
        // The numbers go in row top+2, and top+3 is returned.
        std::size_t depth = 1;
        for (const Column& c : columns)
            depth = std::max(depth, c.levels.size());
        for (std::size_t level = 0; level < depth; ++level) {
            for (std::size_t i = 0; i < columns.size();) {
                const Column& c = columns[i];
                if (c.levels.size() <= level) {
                    ++i;
                    continue;
                }
                const bool last = level + 1 == c.levels.size();
                std::size_t span = 1;
                // A last level never spans columns. A higher level extends while the next column
                // has a deeper caption with the same levels so far.
                while (!last && i + span < columns.size()) {
                    const Column& d = columns[i + span];
                    if (d.levels.size() <= level + 1 ||
                        !std::equal(c.levels.begin(), c.levels.begin() + level + 1,
                                    d.levels.begin()))
                        break;
                    ++span;
                }
                const int row = top + static_cast<int>(level);
                // The last level of a shallow column reaches down to the deepest caption row.
                const int bottom = last ? top + static_cast<int>(depth) - 1 : row;
                merged(row, static_cast<int>(i), bottom, static_cast<int>(i + span - 1),
                       c.levels[level], f_.heading());
                i += span;
            }
            // The deepest caption row is 48 points high, the others 30.
            worksheet_set_row(ws_, lxw_row_t(top + level), level + 1 == depth ? 48 : 30, nullptr);
        }
        const int numbers = top + static_cast<int>(depth);
        for (std::size_t i = 0; i < columns.size(); ++i)
            text(numbers, static_cast<int>(i), columns[i].number, f_.numbers());
        return numbers + 1;
    }

    // One value cell: the number, "X" in a crossed cell without a value, or
    // an empty box where the database holds nothing.
    void value(int row, int col, const std::optional<double>& v, const Column& c, Shade shade,
               bool bold) {
        lxw_format* format = f_.value(c.format, shade, bold);
        // A crossed cell holding 0 shows X like an empty one; any other value is written as a
        // number.
        if (v && !(shade == Shade::Crossed && *v == 0))
            worksheet_write_number(ws_, lxw_row_t(row), lxw_col_t(col), *v, format);
        else if (shade == Shade::Crossed)
            text(row, col, "X", format);
        else
            worksheet_write_blank(ws_, lxw_row_t(row), lxw_col_t(col), format);
    }

    lxw_worksheet* sheet() const { return ws_; }

private:
    lxw_worksheet* ws_;
    Formats& f_;
};

// The section code plus the study form's caption. Form 0 in a section split by form is marked as
// having no form of study; in an unsplit section the code stands alone.
std::string sheetName(const schema::SectionInfo& info, int vo) {
    std::string name(info.code);
    if (vo != 0)
        name += " " + std::string(schema::studyFormCaption(static_cast<schema::Vo>(vo)));
    else if (info.splitByVo)
        name += " без формы обучения";
    return name;
}

std::string studyFormLine(int vo) {
    std::string text(schema::voLook(vo).text);
    return text.size() > 2 ? text.substr(2) : text; // without the leading ". "
}

// The empty value for a row the database lacks, passed by reference to SheetWriter::value.
const std::optional<double> kNothing;

// Writes the sheets into one workbook from the Data read, adding sheets, data rows and protocol
// entries to the caller's summary as it goes.
class WorkbookWriter {
public:
    WorkbookWriter(lxw_workbook* wb, const Data& data, WorkbookSummary& summary)
        : wb_(wb), formats_(wb), data_(data), summary_(summary) {}

    void section(const Section& s, const schema::SectionInfo& info, int vo) {
        lxw_worksheet* ws = workbook_add_worksheet(wb_, sheetName(info, vo).c_str());
        // A sheet libxlsxwriter does not add stops the export, naming the sheet.
        if (!ws)
            throw WorkbookError("Не удалось добавить лист " + sheetName(info, vo) + ".");
        ++summary_.sheets;
        SheetWriter w(ws, formats_);
        const std::vector<Column>& columns = s.columns;
        const int lastCol = static_cast<int>(columns.size()) - 1;
        for (std::size_t i = 0; i < columns.size(); ++i)
            worksheet_set_column(ws, lxw_col_t(i), lxw_col_t(i), columns[i].width, nullptr);

        // Rows 0 to 2 carry the form and institution, the section heading and the study form; row
        // 3 stays empty and the captions start at row 4.
        w.merged(0, 0, 0, std::max(0, lastCol),
                 std::string(schema::kFormCaption) + " — " + data_.institutionName,
                 formats_.italic());
        w.merged(1, 0, 1, std::max(0, lastCol), s.heading, formats_.title());
        worksheet_set_row(ws, 1, 48, nullptr);
        w.text(2, 0, studyFormLine(vo), formats_.italic());

        const auto key = std::pair{s.id, vo};
        // Static empty containers serve a section and form without data, so rows and entries are
        // always references.
        static const std::map<int, schema::DataRecord> noRows;
        static const std::vector<schema::DataRecord> noEntries;
        const auto found = data_.ordinary.find(key);
        const std::map<int, schema::DataRecord>& rows =
            found == data_.ordinary.end() ? noRows : found->second;
        const auto foundEntries = data_.classifier.find(key);
        const std::vector<schema::DataRecord>& entries =
            foundEntries == data_.classifier.end() ? noEntries : foundEntries->second;

        const int first = w.head(4, columns);
        // Freezes the caption rows and the descriptive columns left of the first value column.
        worksheet_freeze_panes(ws, lxw_row_t(first), firstValueColumn(columns));
        // The caption rows repeat on every printed page.
        worksheet_repeat_rows(ws, 4, lxw_row_t(first - 1));
        worksheet_set_landscape(ws);
        worksheet_set_paper(ws, 9); // A4
        // One page wide, as many pages tall as needed.
        worksheet_fit_to_pages(ws, 1, 0);

        // The rows in the order of the form; rows the description lacks come last,
        // so that nothing the database holds is left off.
        const bool classifier = schema::classifierSection(s.id) != nullptr;
        std::vector<FormRow> mainRows = s.rows;
        std::set<int> known;
        for (const FormRow& row : s.rows)
            known.insert(row.id);
        // Appendix rows count as known too, so their records are not repeated under the main
        // table.
        for (const FormRow& row : s.appendixRows)
            known.insert(row.id);
        std::set<int> undescribed;
        for (const auto& [id, record] : rows)
            if (!known.count(id))
                undescribed.insert(id);
        for (const schema::DataRecord& e : entries)
            if (!known.count(e.row))
                undescribed.insert(e.row);
        // Undescribed rows come in ascending id order, shown by their id with no name.
        for (int id : undescribed)
            mainRows.push_back({id, std::to_string(id), ""});

        int r = first;
        for (const FormRow& row : mainRows) {
            // In a classifier section a row with a sub-page of entries is bold, and its entry
            // lines follow it directly.
            const bool bold = classifier && hasEntryPage(s.id, row.id);
            ordinaryRow(w, r++, s, columns, row, rows, bold, false);
            if (classifier)
                r = entryLines(w, r, s, columns, row, entries);
        }
        if (!s.appendixRows.empty()) {
            // One empty row separates the appendix from the main table.
            r += 1;
            const int lastAppendix = static_cast<int>(s.appendixColumns.size()) - 1;
            if (!s.appendixCaption.empty()) {
                w.merged(r, 0, r, std::max(0, lastAppendix), s.appendixCaption, formats_.title());
                ++r;
            }
            r = w.head(r, s.appendixColumns);
            // Appendix rows take their values from the same ordinary records, by row id.
            for (const FormRow& row : s.appendixRows)
                ordinaryRow(w, r++, s, s.appendixColumns, row, rows, false, true);
        }
    }

    // Writes the control protocol sheet; without data or without entries it holds only the title
    // and one line of explanation.
    void protocol(const control::Protocol& entries, bool hasData,
                  const std::map<std::pair<int, int>, std::string>& sectionNames,
                  const std::map<int, std::string>& voNames) {
        lxw_worksheet* ws = workbook_add_worksheet(wb_, kProtocolSheet);
        ++summary_.sheets;
        SheetWriter w(ws, formats_);
        const double widths[] = {40, 22, 8, 40, 60, 40};
        for (int i = 0; i < 6; ++i)
            worksheet_set_column(ws, lxw_col_t(i), lxw_col_t(i), widths[i], nullptr);
        w.merged(0, 0, 0, 5, "Протокол контроля — " + data_.institutionName, formats_.title());
        worksheet_set_row(ws, 0, 30, nullptr);
        if (!hasData || entries.empty()) {
            std::string message = hasData ? control::kProtocolEmpty : control::kNoDataToCheck;
            std::erase(message, '\r');
            std::replace(message.begin(), message.end(), '\n', ' ');
            w.text(2, 0, message, formats_.plain());
            return;
        }
        const char* captions[] = {"Раздел",        "Форма обучения",          "Строка",
                                  "Классификатор", "Контрольное соотношение", "Значения"};
        for (int i = 0; i < 6; ++i)
            w.text(2, i, captions[i], formats_.heading());
        worksheet_freeze_panes(ws, 3, 0);
        // The filter covers the caption row and one row per entry.
        worksheet_autofilter(ws, 2, 0, lxw_row_t(2 + entries.size()), 5);
        // As the printed protocol groups them: by section, then form of study,
        // in the order found within a group.
        control::Protocol sorted = entries;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::pair(a.section, a.vo) < std::pair(b.section, b.vo);
        });
        int r = 3;
        for (const control::ErrorEntry& e : sorted) {
            // Section names are looked up with form 0, as exportWorkbook stores them.
            const auto section = sectionNames.find({e.section, 0});
            // Section 0 stands for checks across sections; an unknown section falls back to its
            // number.
            w.text(r, 0,
                   e.section == 0 ? std::string("Контроль между разделами")
                   : section != sectionNames.end() ? section->second
                                                   : "Раздел " + std::to_string(e.section),
                   formats_.text(false, false));
            const auto vo = voNames.find(e.vo);
            w.text(r, 1, vo != voNames.end() ? vo->second : std::to_string(e.vo),
                   formats_.text(false, false));
            // Row numbers are written as numbers shown with at least two digits, so 5 shows as 05;
            // a row of 0 or less leaves the cell blank.
            if (e.strk > 0)
                worksheet_write_number(ws, lxw_row_t(r), 2, e.strk,
                                       formats_.value("00", Shade::None, false));
            else
                worksheet_write_blank(ws, lxw_row_t(r), 2, formats_.text(false, true));
            std::string entry;
            // A classifier value is shown as code and name, or as its id when the entry is
            // unknown.
            if (e.dicVal != 0) {
                const auto it = data_.entries.find(e.dicVal);
                entry = it != data_.entries.end() ? trim(it->second.kod + " " + it->second.name)
                                                  : std::to_string(e.dicVal);
            }
            w.text(r, 3, entry, formats_.text(false, false));
            w.text(r, 4, e.name, formats_.text(false, false));
            w.text(r, 5, e.err, formats_.text(false, false));
            ++r;
            ++summary_.protocolEntries;
        }
    }

private:
    // Column 0 when no column holds values, so nothing is frozen sideways.
    static lxw_col_t firstValueColumn(const std::vector<Column>& columns) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].kind == ColumnKind::Value)
                return lxw_col_t(i);
        return 0;
    }

    // True when some sub-page of the classifier section shows this row.
    static bool hasEntryPage(int section, int row) {
        if (const schema::ClassifierSection* cs = schema::classifierSection(section))
            for (const schema::ClassifierPage& p : cs->pages)
                if (p.dataRow == row)
                    return true;
        return false;
    }

    // Writes one form row across all columns. A row without a record still gets its name, number
    // and empty or crossed value cells; only a row with a record counts in dataRows.
    void ordinaryRow(SheetWriter& w, int r, const Section& s, const std::vector<Column>& columns,
                     const FormRow& row, const std::map<int, schema::DataRecord>& rows, bool bold,
                     bool appendix) {
        const auto found = rows.find(row.id);
        const schema::DataRecord* record = found == rows.end() ? nullptr : &found->second;
        if (record)
            ++summary_.dataRows;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            const int col = static_cast<int>(i);
            switch (c.kind) {
            case ColumnKind::Name:
                w.text(r, col, row.name, formats_.text(bold, false));
                break;
            case ColumnKind::Number:
                w.text(r, col, row.display, formats_.text(bold, true));
                break;
            case ColumnKind::Code:
                // An ordinary row has no classifier code; the cell is boxed but empty.
                w.text(r, col, "", formats_.text(bold, true));
                break;
            case ColumnKind::Value:
                // GR numbers start at kFirstValueColumn, so GRk is values[k - kFirstValueColumn].
                w.value(r, col,
                        record ? record->values[std::size_t(c.gr - schema::kFirstValueColumn)]
                               : kNothing,
                        c, ordinaryShade(s, row, c, appendix), bold);
                break;
            }
        }
    }

    // The classifier lines of a row, by code as the printed form lists them.
    int entryLines(SheetWriter& w, int r, const Section& s, const std::vector<Column>& columns,
                   const FormRow& row, const std::vector<schema::DataRecord>& entries) {
        // Picks this row's classifier records and orders them by entry code, then by id for equal
        // codes; returns the row after the last line.
        std::vector<const schema::DataRecord*> lines;
        for (const schema::DataRecord& e : entries)
            if (e.row == row.id)
                lines.push_back(&e);
        auto entryOf = [this](std::int64_t dic) {
            const auto it = data_.entries.find(dic);
            // An entry missing from the list shows its id as the code and no name.
            return it == data_.entries.end() ? Entry{std::to_string(dic), {}} : it->second;
        };
        std::stable_sort(lines.begin(), lines.end(), [&](const auto* a, const auto* b) {
            return std::pair(entryOf(a->dicVal).kod, a->dicVal) <
                   std::pair(entryOf(b->dicVal).kod, b->dicVal);
        });
        for (const schema::DataRecord* e : lines) {
            const Entry entry = entryOf(e->dicVal);
            ++summary_.dataRows;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Column& c = columns[i];
                const int col = static_cast<int>(i);
                switch (c.kind) {
                case ColumnKind::Name:
                    w.text(r, col, entry.name, formats_.text(false, false));
                    break;
                case ColumnKind::Number:
                    // Each line repeats its form row's number.
                    w.text(r, col, row.display, formats_.text(false, true));
                    break;
                case ColumnKind::Code:
                    w.text(r, col, entry.kod, formats_.text(false, true));
                    break;
                case ColumnKind::Value:
                    w.value(r, col, e->values[std::size_t(c.gr - schema::kFirstValueColumn)], c,
                            classifierShade(s, row.id, c), false);
                    break;
                }
            }
            ++r;
        }
        return r;
    }

    lxw_workbook* wb_;
    Formats formats_;
    const Data& data_;
    WorkbookSummary& summary_;
};

// The C library's message for an errno value.
std::string systemText(int error) {
    return std::strerror(error);
}

} // namespace

WorkbookSummary exportWorkbook(db::Connection& conn, std::int64_t institution,
                               const fs::path& file) {
    const std::string shown = "«" + file.string() + "»";
    // A bare file name is written in the current folder.
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw WorkbookError("Файл " + shown + " не записан: папки " + folder.string() + " нет.");
    // The target may be missing; only a folder of that name is refused.
    if (fs::is_directory(file, ec))
        throw WorkbookError(shown + " - это папка; укажите имя файла.");

    // Everything from one state of the database.
    std::vector<Section> sections;
    Data data;
    control::Protocol protocol;
    bool hasData = false;
    std::map<std::pair<int, int>, std::string> sectionNames;
    std::map<int, std::string> voNames;
    {
        // One read transaction, so the data, the description and the protocol all come from the
        // same state of the database.
        db::ReadTransaction snapshot(conn);
        data = readData(conn, institution);
        for (const schema::SectionInfo& info : schema::kSections)
            sections.push_back(readSection(conn, info.id));
        hasData = control::hasData(conn, institution, kForm);
        if (hasData) {
            const control::InstitutionLoads loads = control::readLoads(conn, institution, kForm);
            // The control runs only with data; otherwise the protocol sheet says there is nothing
            // to check.
            control::runPasses(loads.ordinary, loads.classifier, protocol);
        }
        for (const Section& s : sections)
            sectionNames[{s.id, 0}] = s.heading;
        db::Statement vo(conn, "SELECT VO, NAME FROM T_VO;");
        while (vo.step())
            voNames[static_cast<int>(vo.getInt(0))] = vo.getText(1);
    }

    // Built under a name of its own beside the file, renamed over it when complete.
    std::string pattern = (folder / (".lun7-" + file.filename().string() + "-XXXXXX")).string();
    // mkstemp replaces the six X with a unique suffix and creates the file. It sits in the
    // target's folder, so the final rename stays on one file system.
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw WorkbookError("Файл " + shown + " не записан: " + systemText(errno) + ".");
    // The permissions a file created anew gets, not mkstemp's owner-only ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // With a umask of 022 the chmod above gives 0644. The descriptor is closed, and libxlsxwriter
    // writes the file by its name.
    const fs::path temporary = pattern;
    // Removes the temporary file on every exit unless the rename has succeeded and set keep.
    struct Cleanup {
        fs::path path;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
        }
    } cleanup{temporary};

    WorkbookSummary summary;
    {
        lxw_workbook_options options{};
        // No working folder of its own for libxlsxwriter, so the library uses its default place.
        options.tmpdir = nullptr;
        lxw_workbook* wb = workbook_new_opt(temporary.c_str(), &options);
        if (!wb)
            throw WorkbookError("Файл " + shown + " не записан: недостаточно памяти.");
        lxw_doc_properties properties{};
        std::string title = std::string(schema::kFormCaption) + " — " + data.institutionName;
        std::string author = "ЛУН-7";
        // The property strings live in this block, until after workbook_close.
        properties.title = title.data();
        properties.author = author.data();
        workbook_set_properties(wb, &properties);
        try {
            WorkbookWriter writer(wb, data, summary);
            for (const Section& s : sections) {
                const schema::SectionInfo& info = *schema::sectionInfo(s.id);
                // Forms of study are written in ascending order: the section's own ones merged
                // with any that the data holds.
                std::set<int> vos;
                for (schema::Vo vo : schema::studyFormsOf(info))
                    vos.insert(static_cast<int>(vo));
                // A form of study the section is not meant to hold but does still shows.
                for (const auto& [key, rows] : data.ordinary)
                    if (key.first == s.id)
                        vos.insert(key.second);
                for (const auto& [key, rows] : data.classifier)
                    if (key.first == s.id)
                        vos.insert(key.second);
                for (int vo : vos)
                    writer.section(s, info, vo);
            }
            writer.protocol(protocol, hasData, sectionNames, voNames);
        } catch (...) {
            // Closing frees the workbook before the exception leaves; Cleanup then removes the
            // half-written file.
            workbook_close(wb);
            throw;
        }
        const lxw_error closed = workbook_close(wb);
        if (closed != LXW_NO_ERROR) {
            // errno is taken at once, before building the message could change it.
            const int error = errno;
            std::string why = lxw_strerror(closed);
            // For file, zip and temporary-file failures the system's reason is given when errno
            // has one; other errors keep the library's text.
            if (closed == LXW_ERROR_CREATING_XLSX_FILE || closed == LXW_ERROR_ZIP_FILE_OPERATION ||
                closed == LXW_ERROR_CREATING_TMPFILE)
                why = error ? systemText(error) : why;
            throw WorkbookError("Файл " + shown + " не записан: " + why + ".");
        }
    }
    {
        // The finished file is flushed to disk before it replaces the target; a failed open skips
        // the flush.
        const int f = ::open(temporary.c_str(), O_RDONLY);
        if (f >= 0) {
            ::fsync(f);
            ::close(f);
        }
    }
    // rename replaces an existing target in one step.
    fs::rename(temporary, file, ec);
    if (ec)
        throw WorkbookError("Файл " + shown + " не записан: " + ec.message() + ".");
    // Only now is the temporary file kept, under its new name.
    cleanup.keep = true;
    return summary;
}

} // namespace lun7::output
