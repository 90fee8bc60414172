// lun7cli set: one value typed into one cell of a section, as the grid takes
// it: the same conversion of the typed text by the column's edit format, the
// same locked cells refused, and the same one-column UPDATE in autocommit.
#include "CliOptions.h"
#include "core/NumberText.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "entry/CellRules.h"
#include "entry/SectionData.h"
#include "institution/Installation.h"
#include "schema/ClassifierSections.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <algorithm>
#include <optional>
#include <ostream>

namespace lun7::cli {

namespace {

// The edit format of the classifier grids' whole-number columns; the others
// keep every decimal typed.
constexpr const char* kClassifierEditFormat = "0";

// Removes every carriage return, so a conversion error that breaks its lines with CR LF prints
// with bare LF; for example, "a\r\nb" becomes "a\nb".
std::string plain(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The resolved address of one cell: the section key (institution, form, section, study form), the
// row number, the classifier entry and the value column.
struct CellTarget {
    SectionKey key;
    int row = 0;
    // This stays 0 unless --entry is given. editFormatOf and cmdSet both treat 0 as "not a
    // classifier entry row", so --entry 0 behaves exactly like leaving --entry out.
    std::int64_t dicVal = 0;
    int gr = 0;
};

// Reads and checks the options in a fixed order; the first bad one throws UsageError naming that
// option. The form is always schema::kFormId and is never taken from the command line.
CellTarget cellOptions(const Options& opts) {
    CellTarget t;
    t.key.institution = integerOption(opts, "institution");
    t.key.form = schema::kFormId;
    const std::int64_t section = integerOption(opts, "section");
    // This range check must come before sectionInfo below, because that result is dereferenced
    // without a null test.
    if (section < 1 || section > schema::kSectionCount)
        throw UsageError("--section: нет раздела " + std::to_string(section) + " (1.." +
                         std::to_string(schema::kSectionCount) + ")");
    t.key.section = static_cast<int>(section);
    const schema::SectionInfo& info = *schema::sectionInfo(t.key.section);
    const std::int64_t vo = integerOption(opts, "vo");
    const auto vos = schema::studyFormsOf(info);
    // The study form must be one of studyFormsOf(section). On failure the message lists the
    // allowed forms, joined with ", ", for example "(1, 2)".
    if (std::none_of(vos.begin(), vos.end(), [&](schema::Vo v) { return int(v) == vo; })) {
        std::string allowed;
        for (schema::Vo v : vos)
            allowed += (allowed.empty() ? "" : ", ") + std::to_string(int(v));
        throw UsageError("--vo: в разделе " + std::string(info.code) + " нет формы обучения " +
                         std::to_string(vo) + " (" + allowed + ")");
    }
    t.key.vo = static_cast<int>(vo);
    const std::int64_t row = integerOption(opts, "row");
    // The row is bounded here, before the narrowing cast to int, so a large 64-bit value cannot
    // wrap.
    if (row < 1 || row > 100000)
        throw UsageError("--row: нет строки " + std::to_string(row));
    t.row = static_cast<int>(row);
    if (opts.has("entry"))
        t.dicVal = integerOption(opts, "entry");
    const std::int64_t column = integerOption(opts, "column");
    // The column is checked against kFirstValueColumn..kLastValueColumn. A column inside that
    // range may still be missing from a particular table; editFormatOf catches that case later.
    if (column < schema::kFirstValueColumn || column > schema::kLastValueColumn)
        throw UsageError("--column: нет графы " + std::to_string(column) + " (" +
                         std::to_string(schema::kFirstValueColumn) + ".." +
                         std::to_string(schema::kLastValueColumn) + ")");
    t.gr = static_cast<int>(column);
    return t;
}

// The cell as the section's page shows it: its edit format, or the refusal of
// a cell that takes no typing.
std::string editFormatOf(db::Connection& conn, const CellTarget& t) {
    // A readable cell label (section code, row, column) shared by the lock refusal and the
    // missing-column message.
    const std::string cell = "раздел " + std::string(schema::sectionInfo(t.key.section)->code) +
                             ", строка " + std::to_string(t.row) + ", графа " +
                             std::to_string(t.gr);
    const std::string locked = "ячейка не заполняется (" + cell + ")";
    const ClassifierSection* classifier = classifierSection(t.key.section);
    // Entry path: the row must equal the dataRow of one of the classifier's pages. The first
    // matching page's index selects the cell rule; if no page matches, this is a usage error.
    if (t.dicVal != 0) {
        if (!classifier)
            throw UsageError("--entry: в разделе " +
                             std::string(schema::sectionInfo(t.key.section)->code) +
                             " нет строк классификатора");
        for (std::size_t page = 0; page < classifier->pages.size(); ++page) {
            if (classifier->pages[page].dataRow != t.row)
                continue;
            if (classifierCellRule(t.key.section, int(page), t.gr).locked)
                throw Refused(locked);
            // Columns up to kLastWholeNumberClassifierColumn get the whole-number format "0";
            // later columns get an empty format, so every typed decimal is kept.
            return t.gr <= schema::kLastWholeNumberClassifierColumn ? kClassifierEditFormat : "";
        }
        throw UsageError("--row: в разделе " +
                         std::string(schema::sectionInfo(t.key.section)->code) +
                         " нет строки классификатора " + std::to_string(t.row));
    }
    // Non-entry path: the row is looked up by number in the section's form description.
    const std::vector<RowDescription> rows = formRows(conn, t.key.form, t.key.section);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const RowDescription& r) { return r.number == t.row; });
    if (row == rows.end())
        throw UsageError("--row: в разделе " +
                         std::string(schema::sectionInfo(t.key.section)->code) + " нет строки " +
                         std::to_string(t.row));
    const RowSplit split = rowSplit(conn, t.key.form, t.key.section);
    // A row is in the appendix only when the section has a firstAppendix and the row number is at
    // or past it. The appendix changes which column set is searched below.
    const bool appendix = split.firstAppendix && t.row >= *split.firstAppendix;
    const std::vector<ColumnDescription> columns =
        formColumns(conn, t.key.form, t.key.section, appendix);
    // The matching column is the one whose typeCol is 2 and whose field maps to the requested
    // value column number.
    const auto column = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
        return c.typeCol == 2 && valueColumnOfField(c.field) == t.gr;
    });
    if (column == columns.end())
        throw UsageError("--column: графы " + std::to_string(t.gr) + " нет в таблице (" + cell +
                         ")");
    // The lock check depends on the section kind. Classifier sections use totalsCellRule keyed by
    // the row's display. Other sections use the readOnlyCells list of (row, column number) pairs.
    // Appendix rows of non-classifier sections skip the lock check.
    if (classifier) {
        if (totalsCellRule(t.key.section, row->display, t.gr).locked)
            throw Refused(locked);
    } else if (!appendix) {
        const auto crossed = readOnlyCells(conn, t.key.form, t.key.section);
        // The pair uses the column description's number, not t.gr; the two numberings need not
        // match.
        if (std::find(crossed.begin(), crossed.end(), std::pair{t.row, column->number}) !=
            crossed.end())
            throw Refused(locked);
    }
    return column->editFormat;
}

// All options are parsed and checkAllUsed is called before the installation is opened, so a usage
// error never touches the database.
int cmdSet(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const CellTarget t = cellOptions(opts);
    const std::string text = opts.text("value");
    opts.checkAllUsed();
    // The grids built from the form description drop the keys they do not
    // take, so such a text cannot be typed there.
    if (!classifierSection(t.key.section) || t.dicVal == 0)
        for (char ch : text)
            if (static_cast<unsigned char>(ch) < 0x80 && ch != ' ' &&
                filterBuiltGridKey(t.key.section, char32_t(ch)) == 0)
                throw Refused(std::string("символ \"") + ch + "\" в эту графу не вводится");

    Installation installation(folder);
    installation.reconnect();
    db::Connection& conn = installation.connection();
    // The institution is confirmed before editFormatOf reads the form description for the cell.
    checkInstitution(conn, t.key.institution);
    const std::string format = editFormatOf(conn, t);
    const TypedValue typed = convertTypedText(text, format);
    // A failed conversion leaves value empty, and error is printed with its carriage returns
    // removed.
    if (!typed.value)
        throw Refused(plain(typed.error));
    // Opening the page seeds its missing rows before anything is typed.
    if (t.dicVal == 0)
        seedMissingRows(conn, t.key);
    // The cell is written with the converted value, not the typed text. The printed line is the
    // column name and the number, separated by a tab.
    writeCell(conn, t.key, t.row, t.dicVal, t.gr, typed.value);
    out << schema::valueColumnName(t.gr) << "\t" << numberText(*typed.value) << "\n";
    return 0;
}

} // namespace

// Registers "set" with its usage line, its help text and cmdSet as the handler.
void addCellCommands(CommandTable& table) {
    table.insert(
        {"set",
         {"set --institution ID --vo VO --section S --row R [--entry DIC_VAL] --column K "
          "--value ТЕКСТ",
          "ввести ТЕКСТ в ячейку графы K (3..28) строки R раздела S (1..19), как при вводе в "
          "таблицу: то же преобразование по формату графы, закрытые ячейки не заполняются, "
          "пустой текст - 0; --entry - строка классификатора; записывает сразу, печатает графу и "
          "записанное значение; неверный текст или закрытая ячейка - код 1",
          cmdSet}});
}

} // namespace lun7::cli
