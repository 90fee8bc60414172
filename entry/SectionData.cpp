/*
 * Reads a form's description (sections, columns, rows and read-only cells) and an institution's
 * data rows from the database, and writes cell values back. Every data statement selects the same
 * leading data columns of table alias "d", decodes them with readDataRow and reads any extra
 * columns from kAfterDataColumns on. Loading an ordinary page first seeds missing rows in a
 * transaction, then splits the rows into main and appendix sets by the form's row types.
 * Classifier sub-pages read an entry list through a stored or named query, then the rows with
 * nonzero DIC_VAL. The last sub-page of a classifier section is its totals, loaded as an ordinary
 * page.
 */
#include "SectionData.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"

#include <stdexcept>
#include <unordered_map>

namespace lun7 {

namespace {

// The columns of the data statements, of the table aliased "d" (readDataRow);
// what else a statement selects follows them, from kAfterDataColumns on.
const std::string& dataColumns() {
    // Built once, on first use, and shared by all statements below.
    static const std::string columns = schema::dataColumnList("d.");
    return columns;
}
// The index of the first column after the data columns, i.e. the key columns plus the value
// columns.
constexpr int kAfterDataColumns = int(schema::kDataKeyColumns.size()) + kValueColumnCount;

DataRow readDataRow(const db::Statement& st) {
    // Only row, DIC_VAL and values are taken from the record. The row name and display number are
    // left for the callers to fill.
    schema::DataRecord record = schema::readDataRecord(st);
    DataRow row;
    row.idRow = record.row;
    row.dicVal = record.dicVal;
    row.values = record.values;
    return row;
}

// The parameters :ID, :ID_FORM, :ID_VO and :ID_SECTION of a section's rows.
db::Statement& bindSection(db::Statement& st, const SectionKey& key) {
    // Each bind returns the statement, so callers can chain further parameters onto the result.
    return st.bind(":ID", key.institution)
        .bind(":ID_FORM", key.form)
        .bind(":ID_VO", key.vo)
        .bind(":ID_SECTION", key.section);
}

int intOf(const db::Statement& st, int column, int fallback = 0) {
    auto v = db::toInt(st.value(column));
    // A value db::toInt cannot turn into an integer, such as NULL, gives the fallback.
    return v ? static_cast<int>(*v) : fallback;
}

// Stored query names go into "SELECT * FROM <name>": only identifier characters.
bool isQueryName(const char* name) {
    // A null or empty name is refused. Any character other than an ASCII letter, a digit or '_' is
    // refused too, so the name stays one identifier in the SQL text.
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    }
    return true;
}

} // namespace

// ---- The form description -------------------------------------------------

std::vector<SectionDescription> formSections(db::Connection& conn, int form) {
    // The LEFT JOIN keeps sections without an appendix. Whether one exists is judged by the joined
    // a.ID_SECTION, because the caption or OKEI of a real appendix may themselves be NULL.
    db::Statement st(conn, "SELECT s.ID_SECTION, s.ID_TYPE, s.NAME, s.NAME_SHORT, s.CAPTION, "
                           "s.InRep, a.ID_SECTION, a.CAPTION, a.OKEI\n"
                           "FROM T_SECTION AS s\n"
                           "LEFT JOIN T_SECTION_Appendix AS a\n"
                           "  ON a.ID_FORM = s.ID_FORM AND a.ID_SECTION = s.ID_SECTION "
                           "AND a.ID_TYPE = 2\n"
                           "WHERE s.ID_FORM = :ID_FORM\n"
                           "ORDER BY s.ID_SECTION;");
    st.bind(":ID_FORM", form);
    std::vector<SectionDescription> out;
    while (st.step()) {
        SectionDescription s;
        s.section = intOf(st, 0);
        s.type = intOf(st, 1);
        s.name = st.getText(2);
        s.nameShort = st.getText(3);
        s.caption = st.getText(4);
        s.inRep = intOf(st, 5) != 0;
        if (!st.isNull(6))
            s.appendix = AppendixDescription{st.getText(7), st.getText(8)};
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<ColumnDescription> formColumns(db::Connection& conn, int form, int section,
                                           bool appendix) {
    // The table name is one of two literals picked by the flag; nothing from the caller enters the
    // SQL text.
    db::Statement st(conn, std::string("SELECT ID_COLUMN_NUM, ID_Type_Col, NAME, Width, Field, "
                                       "Alignment, FieldDisplayFormat, FieldEditFormat\nFROM ") +
                               (appendix ? "T_FORM_COL_Appendix" : "T_FORM_COL") +
                               "\nWHERE ID_FORM = :ID_FORM AND ID_SECTION = :ID_SECTION\n"
                               "ORDER BY ID_COLUMN_NUM;");
    st.bind(":ID_FORM", form).bind(":ID_SECTION", section);
    std::vector<ColumnDescription> out;
    while (st.step()) {
        ColumnDescription c;
        c.number = intOf(st, 0);
        c.typeCol = intOf(st, 1);
        c.name = st.getText(2);
        c.width = intOf(st, 3);
        c.field = st.getText(4);
        c.alignment = intOf(st, 5); // stored as text: "1", "2", "3"
        c.displayFormat = st.getText(6);
        c.editFormat = st.getText(7);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<RowDescription> formRows(db::Connection& conn, int form, int section) {
    db::Statement st(conn, "SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_TAB_ROW, SECTION_TYPE\n"
                           "FROM T_FORM_ROW\n"
                           "WHERE ID_FORM = :ID_FORM AND ID_SECTION = :ID_SECTION\n"
                           "ORDER BY ID_ROW_NUM;");
    st.bind(":ID_FORM", form).bind(":ID_SECTION", section);
    std::vector<RowDescription> out;
    while (st.step())
        out.push_back({intOf(st, 0), st.getText(1), st.getText(2), intOf(st, 3)});
    return out;
}

std::vector<std::pair<int, int>> readOnlyCells(db::Connection& conn, int form, int section) {
    // Table order is the order in which the description was loaded.
    db::Statement st(conn, "SELECT ID_Row, ID_Col FROM T_Cell_ReadOnly\n"
                           "WHERE ID_Form = :ID_Form AND ID_Section = :ID_Section\n"
                           "ORDER BY rowid;");
    st.bind(":ID_Form", form).bind(":ID_Section", section);
    std::vector<std::pair<int, int>> out;
    while (st.step())
        out.emplace_back(intOf(st, 0), intOf(st, 1));
    return out;
}

// ---- Section data ------------------------------------------------------------

int seedMissingRows(db::Connection& conn, const SectionKey& key) {
    // The count and the insert are committed together. The inner block ends both statements before
    // the commit.
    db::Transaction tx(conn);
    int added = 0;
    {
        db::Statement count = conn.query("Q_Count_Primary_Add");
        bindSection(count, key);
        // The insert runs only when the count query yields a row. added is then the number of rows
        // the insert changed, and 0 otherwise.
        if (count.step()) {
            db::Statement insert = conn.query("Q_Primary_Add");
            bindSection(insert, key);
            added = insert.exec();
        }
    }
    tx.commit();
    return added;
}

RowSplit rowSplit(db::Connection& conn, int form, int section) {
    // The result is the last main row (type 1) and the first appendix row (type 2). Each is NULL
    // when the section has no row of that type, and then stays an empty optional.
    db::Statement st(conn, "SELECT max(CASE WHEN SECTION_TYPE = 1 THEN ID_ROW_NUM END) AS Num,\n"
                           "       min(CASE WHEN SECTION_TYPE = 2 THEN ID_ROW_NUM END) "
                           "AS Num_Appendix\n"
                           "FROM T_FORM_ROW\n"
                           "WHERE ID_FORM = :ID_FORM AND ID_SECTION = :ID_SECTION;");
    st.bind(":ID_FORM", form).bind(":ID_SECTION", section);
    RowSplit split;
    if (st.step()) {
        if (!st.isNull(0))
            split.lastMain = intOf(st, 0);
        if (!st.isNull(1))
            split.firstAppendix = intOf(st, 1);
    }
    return split;
}

OrdinaryRows loadSectionPage(db::Connection& conn, const SectionKey& key) {
    seedMissingRows(conn, key);
    const RowSplit split = rowSplit(conn, key.form, key.section);
    // A section without main rows shows none (ID_ROW <= 0); one without
    // appendix rows has every ordinary row in its appendix set (ID_ROW >= 0),
    // which no grid shows.
    const int lastMain = split.lastMain.value_or(0);
    const int firstAppendix = split.firstAppendix.value_or(0);

    // One statement for both sets: the row names come with the rows.
    static const std::string sql = "SELECT " + dataColumns() +
                                   ", r.NAME_TAB_ROW, r.ID_ROW_NUM_Display\n"
                                   "FROM T_DATA AS d\n"
                                   "LEFT JOIN T_FORM_ROW AS r\n"
                                   "  ON r.ID_FORM = d.ID_FORM AND r.ID_SECTION = d.ID_SECTION "
                                   "AND r.ID_ROW_NUM = d.ID_ROW\n"
                                   "WHERE d.ID = :ID AND d.ID_FORM = :ID_FORM AND "
                                   "d.ID_VO = :ID_VO AND d.ID_SECTION = :ID_SECTION AND "
                                   "d.DIC_VAL = 0\n"
                                   "ORDER BY d.ID_ROW;";
    db::Statement st(conn, sql);
    bindSection(st, key);
    OrdinaryRows out;
    while (st.step()) {
        DataRow row = readDataRow(st);
        row.rowName = st.getText(kAfterDataColumns);
        row.rowDisplay = st.getText(kAfterDataColumns + 1);
        // With lastMain 10 and firstAppendix 11, row 5 goes to main only and row 12 to the
        // appendix only. With both bounds 0, row 0 falls into both sets.
        const bool inMain = row.idRow <= lastMain;
        const bool inAppendix = row.idRow >= firstAppendix;
        // A row in both sets is copied into main first and moved into the appendix after, because
        // moving it first would leave main an emptied row.
        if (inMain && inAppendix)
            out.main.push_back(row);
        else if (inMain)
            out.main.push_back(std::move(row));
        if (inAppendix)
            out.appendix.push_back(std::move(row));
    }
    return out;
}

// ---- Classifier sections -----------------------------------------------------

ClassifierList openClassifierList(db::Connection& conn, const ClassifierPage& page,
                                  const SectionKey& key) {
    // The name is checked before it is placed in SQL text. A null name shows as empty in the
    // message.
    if (!isQueryName(page.query))
        throw std::invalid_argument(std::string("неверное имя запроса классификатора: ") +
                                    (page.query ? page.query : ""));
    // A list under a parent row runs the stored query, bound to the section key and :ID_ROW.
    // Otherwise the named table or view is read whole.
    db::Statement st = page.parentRow > 0
                           ? conn.query(page.query)
                           : db::Statement(conn, std::string("SELECT * FROM ") + page.query);
    if (page.parentRow > 0)
        bindSection(st, key).bind(":ID_ROW", page.parentRow);
    // Columns are looked up by name, since SELECT * fixes no column order.
    const int id = st.columnIndex("ID_DIC");
    const int kod = st.columnIndex("KOD");
    const int name = st.columnIndex("NAME");
    const int kodName = st.columnIndex("KOD_NAME");
    ClassifierList out;
    while (st.step())
        out.push_back({st.getInt(id), st.getText(kod), st.getText(name), st.getText(kodName)});
    return out;
}

std::vector<DataRow> classifierRows(db::Connection& conn, const SectionKey& key, int row,
                                    const ClassifierList& list) {
    // The map points into the list's kodName strings, which outlive this call. For a duplicate ID,
    // emplace keeps the first entry.
    std::unordered_map<std::int64_t, const std::string*> names;
    names.reserve(list.size());
    for (const auto& e : list)
        names.emplace(e.id, &e.kodName);

    // Built once. Only classifier rows (DIC_VAL <> 0) of the one row are read, in DIC_VAL order.
    static const std::string sql = "SELECT " + dataColumns() +
                                   "\nFROM T_DATA AS d\n"
                                   "WHERE d.ID = :ID AND d.ID_FORM = :ID_FORM AND "
                                   "d.ID_VO = :ID_VO AND d.ID_SECTION = :ID_SECTION AND "
                                   "d.ID_ROW = :ID_Row AND d.DIC_VAL <> 0\n"
                                   "ORDER BY d.DIC_VAL;";
    db::Statement st(conn, sql);
    bindSection(st, key).bind(":ID_Row", row);
    std::vector<DataRow> out;
    while (st.step()) {
        DataRow r = readDataRow(st);
        // A row whose DIC_VAL is not in the list gets no name from it.
        if (auto it = names.find(r.dicVal); it != names.end())
            r.rowName = *it->second;
        out.push_back(std::move(r));
    }
    return out;
}

ClassifierPageData loadClassifierPage(db::Connection& conn, const SectionKey& key, int page) {
    const ClassifierSection* section = classifierSection(key.section);
    if (!section)
        throw std::invalid_argument("раздел " + std::to_string(key.section) +
                                    " не содержит строк классификатора");
    // Valid sub-pages run from 0 to totalsPage(), and the totals page is the last of them.
    if (page < 0 || page > section->totalsPage())
        throw std::invalid_argument("нет подстраницы " + std::to_string(page) + " в разделе " +
                                    std::to_string(key.section));
    ClassifierPageData out;
    if (page == section->totalsPage()) {
        out.totals = true;
        out.ordinary = loadSectionPage(conn, key);
        return out;
    }
    // Pages below totalsPage() index the section's classifier pages directly.
    const ClassifierPage& p = section->pages[std::size_t(page)];
    out.dataRow = p.dataRow;
    out.list = openClassifierList(conn, p, key);
    out.classifier = classifierRows(conn, key, p.dataRow, out.list);
    return out;
}

// ---- Writing ---------------------------------------------------------------

void writeCell(db::Connection& conn, const SectionKey& key, int idRow, std::int64_t dicVal,
               int grColumn, std::optional<double> value) {
    // The range check comes before the column name is built into the SQL text.
    if (grColumn < kFirstValueColumn || grColumn > kLastValueColumn)
        throw std::invalid_argument("нет графы " + schema::valueColumnName(grColumn));
    db::Statement st(conn, "UPDATE T_DATA SET " + schema::valueColumnName(grColumn) +
                               " = :VALUE\nWHERE " + schema::keyCondition() + ";");
    // An empty optional stores NULL, clearing the cell.
    if (value)
        st.bind(":VALUE", *value);
    else
        st.bindNull(":VALUE");
    schema::bindKey(st, key.institution, key.form, key.vo, key.section, idRow, dicVal);
    // An update that matches no row means the key has no data row. It is reported as an error with
    // the full key, not ignored.
    if (st.exec() == 0)
        throw db::DbError("значение не записано: нет строки " + std::to_string(idRow) +
                          " (DIC_VAL " + std::to_string(dicVal) + ") в разделе " +
                          std::to_string(key.section) + " учреждения " +
                          std::to_string(key.institution) + ", форма " + std::to_string(key.form) +
                          ", форма обучения " + std::to_string(key.vo));
}

void writeCells(db::Connection& conn, const SectionKey& key, const std::vector<CellWrite>& cells) {
    // The commit is reached only after every write succeeded, since a failing writeCell throws out
    // of the loop first.
    db::Transaction transaction(conn);
    for (const CellWrite& c : cells)
        writeCell(conn, key, c.idRow, c.dicVal, c.gr, c.value);
    transaction.commit();
}

std::vector<DumpRow> dumpRows(db::Connection& conn, std::int64_t institution,
                              std::optional<int> section, std::optional<int> vo) {
    // The section and form-of-study filters are added only when given and bound to match. Rows
    // come back ordered by the full key.
    std::string sql = "SELECT " + dataColumns() + "\nFROM T_DATA AS d\nWHERE d.ID = :ID";
    if (section)
        sql += " AND d.ID_SECTION = :ID_SECTION";
    if (vo)
        sql += " AND d.ID_VO = :ID_VO";
    sql += "\nORDER BY d.ID, d.ID_FORM, d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL;";
    db::Statement st(conn, sql);
    st.bind(":ID", institution);
    if (section)
        st.bind(":ID_SECTION", *section);
    if (vo)
        st.bind(":ID_VO", *vo);
    std::vector<DumpRow> out;
    while (st.step())
        out.push_back(schema::readDataRecord(st));
    return out;
}

} // namespace lun7
