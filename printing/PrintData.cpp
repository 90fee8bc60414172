/*
 * Turns a print choice into what the report engine needs: a layout file, data sets, named
 * variables, a page plan and barcode text. It then lays that layout out as a document.
 * preparePrint reads everything under one read transaction. For the blank kind it returns empty
 * data sets that carry only their field lists. For the report and consolidated kinds it settles on
 * one institution (the head for the consolidated form) and runs the classifier, ordinary-row and
 * title queries for it, then takes the data hash. makePrintDocument takes that PrintData
 * afterwards: it reloads the layout, switches the planned pages on, stamps the barcodes and passes
 * the data sets and variables to the layout engine.
 */
#include "PrintData.h"

#include "core/NumberText.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "exchange/Hash.h"
#include "reports/Layout.h"

#include <map>
#include <utility>

namespace lun7::printing {

namespace {

// Field names "GR3" .. "GR25" (kFirstCellColumn to kLastPrintedColumn), 23 names in ascending
// order.
std::vector<std::string> valueFields() {
    std::vector<std::string> fields;
    for (int k = kFirstCellColumn; k <= kLastPrintedColumn; ++k)
        fields.push_back("GR" + std::to_string(k));
    return fields;
}

// The value fields go after the given descriptive fields, so every field list starts with its own
// names and ends with GR3..GR25.
std::vector<std::string> withValueFields(std::vector<std::string> fields) {
    for (auto& f : valueFields())
        fields.push_back(std::move(f));
    return fields;
}

// Accepts "GR" in either case followed by digits only. "GR12" and "gr3" pass; "GR" fails on length
// and "GR3a" on the digit test.
bool isValueField(std::string_view name) {
    return name.size() > 2 && (name[0] == 'G' || name[0] == 'g') &&
           (name[1] == 'R' || name[1] == 'r') &&
           name.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

// Every stored query gets the same three parameters. For the consolidated form the institution is
// already the head's id.
db::RowSet runQuery(db::Connection& conn, const std::string& name, std::int64_t institution,
                    const PrintChoice& choice) {
    db::Statement st = conn.query(name);
    st.bind(":p_id", institution).bind(":p_form", choice.form).bind(":p_vo", choice.vo);
    return st.fetchAll();
}

// A classifier section's rows with their values as print text (cellText).
reports::DataSet classifierSet(std::string name, const db::RowSet& rows) {
    // The copied rows are overwritten by index, so this relies on dataSetFromRows keeping the rows
    // and columns of the RowSet in order. Only GR columns become cellText; descriptive fields such
    // as KOD keep their copied text.
    reports::DataSet ds = reports::dataSetFromRows(std::move(name), rows);
    for (std::size_t c = 0; c < rows.columns.size(); ++c) {
        if (!isValueField(rows.columns[c]))
            continue;
        for (std::size_t r = 0; r < rows.rows.size(); ++r)
            ds.rows[r][c] = cellText(rows.rows[r][c]);
    }
    return ds;
}

// R<section>_S<row>_C<k> for every cell of the cell table: the value of the
// ordinary row the query returned, "-" for a row it did not return.
void addCellVariables(reports::Variables& variables, const db::RowSet& rows) {
    // A column index below zero means the query has no such field. Both key fields are required
    // before any variable is set.
    const int sectionColumn = rows.column("RAZDEL_ID");
    const int rowColumn = rows.column("STRK");
    if (sectionColumn < 0 || rowColumn < 0)
        throw PrintError("Запрос строк печатной формы не вернул поля RAZDEL_ID и STRK");
    // Rows are keyed by (section, row number), pointing into rows.rows, which outlives the map.
    // emplace keeps the first row for a duplicate key. A row whose section or number does not
    // convert to an integer is left out.
    std::map<std::pair<std::int64_t, std::int64_t>, const std::vector<db::Value>*> byKey;
    for (const auto& row : rows.rows) {
        const auto section = db::toInt(row[std::size_t(sectionColumn)]);
        const auto number = db::toInt(row[std::size_t(rowColumn)]);
        if (section && number)
            byKey.emplace(std::pair{*section, *number}, &row);
    }
    // The GR column indices are looked up once per section. A GR field the query lacks gives -1,
    // and all its cells print "-".
    for (const CellSection& s : kCellTable) {
        std::vector<int> columns;
        for (int k = kFirstCellColumn; k <= s.lastColumn; ++k)
            columns.push_back(rows.column("GR" + std::to_string(k)));
        for (int j = 1; j <= s.rows; ++j) {
            const auto it = byKey.find({s.section, j});
            for (int k = kFirstCellColumn; k <= s.lastColumn; ++k) {
                const int column = columns[std::size_t(k - kFirstCellColumn)];
                // Section 2 has 3 rows and last column 6, so it yields R2_S1_C3 .. R2_S3_C6,
                // twelve variables. Each one is "-" whenever row (2, j) was not returned.
                variables[cellVariableName(s.section, j, k)] =
                    it == byKey.end() || column < 0 ? "-"
                                                    : cellText((*it->second)[std::size_t(column)]);
            }
        }
    }
}

// The title data set and a variable per field of its first record (every
// field empty when the institution has none).
reports::DataSet titleSet(db::Connection& conn, std::int64_t institution,
                          reports::Variables& variables) {
    // Q_Titul takes only :p_id, unlike the other stored queries.
    db::Statement st = conn.query(kTitleQuery);
    st.bind(":p_id", institution);
    reports::DataSet ds = reports::dataSetFromRows(kTitleSet, st.fetchAll());
    // Fields and variables share names, so the layout's [NAME], [POST] and the rest come from the
    // first record only; any further records are ignored for variables.
    for (std::size_t c = 0; c < ds.fields.size(); ++c)
        variables[ds.fields[c]] = ds.rows.empty() ? std::string() : ds.rows.front()[c];
    return ds;
}

// parent stays empty when PARENT_ID is NULL.
struct InstitutionRecord {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent;
};

// An id of 0 gets its own message, because nothing was chosen. Otherwise `what` names the record
// in the error, so the head lookup says "Головное учреждение".
InstitutionRecord institutionRecord(db::Connection& conn, std::int64_t id,
                                    const char* what = "Учреждение") {
    db::Statement st(conn, "SELECT ID, PARENT_ID FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", id);
    if (!st.step())
        throw PrintError(id == 0 ? std::string("Не выбрано учреждение: печатать нечего.")
                                 : what + std::string(" с кодом ") + std::to_string(id) +
                                       " не найдено в базе данных.");
    InstitutionRecord record{st.getInt(0), {}};
    if (!st.isNull(1))
        record.parent = st.getInt(1);
    return record;
}

// Relies on PrintKind's order matching kKindCaptions. Report with vo 1 gives "ЛУН-7. Отчет. Очное
// обучение"; a vo with no item leaves only the kind.
std::string previewTitle(const PrintChoice& choice) {
    std::string title = "ЛУН-7. ";
    title += kKindCaptions[static_cast<std::size_t>(choice.kind)];
    if (const StudyFormItem* item = studyFormItem(choice.vo)) {
        title += ". ";
        title += item->nVo;
    }
    return title;
}

} // namespace

// A linear search over the five items; the first match wins.
const StudyFormItem* studyFormItem(int vo) {
    for (const StudyFormItem& item : kStudyFormItems)
        if (item.vo == vo)
            return &item;
    return nullptr;
}

std::string barcodeName(int i) {
    return "Barcode" + std::to_string(i);
}

// The title page, when asked for, is always first, so the plan stays ascending. A code without a
// case yields only the title page, or an empty plan without it.
std::vector<int> pagePlan(int vo, bool titlePage) {
    std::vector<int> pages;
    if (titlePage)
        pages.push_back(kTitlePage);
    auto range = [&](int from, int to) {
        for (int p = from; p <= to; ++p)
            pages.push_back(p);
    };
    switch (vo) {
    case 0:
        range(2, 2);
        range(18, 21);
        break;
    case 1:
        range(3, 17);
        break;
    case 3:
    case 5:
    case 7:
        range(3, 10);
        range(12, 13);
        range(16, 17);
        break;
    default:
        break;
    }
    return pages;
}

std::string cellVariableName(int section, int row, int column) {
    return "R" + std::to_string(section) + "_S" + std::to_string(row) + "_C" +
           std::to_string(column);
}

// Only the double and int64 alternatives can print a number. Any other alternative prints "-", as
// do zero and negative values.
std::string cellText(const db::Value& value) {
    if (const auto* d = std::get_if<double>(&value))
        return *d > 0 ? numberText(*d) : "-";
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return *i > 0 ? std::to_string(*i) : "-";
    return "-";
}

std::vector<std::string> ordinaryRowFields() {
    return withValueFields({"RAZDEL_ID", "STRK"});
}

std::vector<std::string> classifierRowFields() {
    return withValueFields({"ROW", "STRK", "KOD", "ENTRY_NAME"});
}

std::vector<std::string> titleFields() {
    return {"NAME",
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
}

// Section 5 consolidated gives "Q_R5_SPEC_S"; not consolidated gives "Q_R5_SPEC".
std::string classifierQuery(int section, bool consolidated) {
    return "Q_R" + std::to_string(section) + "_SPEC" + (consolidated ? "_S" : "");
}

// Fields that hold for every kind are set first, so the blank form still gets its title, page
// plan, N_VO and Report_Type.
PrintData preparePrint(db::Connection& conn, const ProgramFolder& folder,
                       const PrintChoice& choice) {
    PrintData data;
    data.title = previewTitle(choice);
    data.pagesShown = pagePlan(choice.vo, choice.titlePage);
    data.titlePage = choice.titlePage;
    const StudyFormItem* item = studyFormItem(choice.vo);
    data.variables["N_VO"] = item ? std::string(item->nVo) : std::string();
    data.variables["Report_Type"] =
        choice.kind == PrintKind::Consolidated ? kConsolidatedMark : std::string();

    // The blank form returns before touching the database, so no transaction is opened and no
    // institution is checked. barcodeText stays empty, which leaves the layout's own barcodes
    // untouched.
    if (choice.kind == PrintKind::Blank) {
        data.layoutFile = folder.file(kBlankLayout);
        for (int section : kClassifierSetSections)
            data.dataSets.push_back(
                {"frDS_R" + std::to_string(section), classifierRowFields(), {}});
        data.dataSets.push_back({kOrdinaryRowsSet, ordinaryRowFields(), {}});
        data.dataSets.push_back({kTitleSet, titleFields(), {}});
        return data;
    }

    data.layoutFile = folder.file(kReportLayout);
    const bool consolidated = choice.kind == PrintKind::Consolidated;
    // One state of the database for the sums, the title and the barcode.
    db::ReadTransaction snapshot(conn);
    // Throws PrintError before any query runs when the chosen institution is absent.
    const InstitutionRecord chosen = institutionRecord(conn, choice.institution);
    // The consolidated form is the head's, whichever of its institutions is
    // chosen: its sums, title and barcode then all tell of the same
    // institutions. A record whose PARENT_ID names no other institution (0 in
    // a branch installation) is its own head.
    std::int64_t institution = chosen.id;
    bool hasBranches = false;
    if (consolidated) {
        InstitutionRecord head = chosen;
        // Chosen id 7 with parent 3 prints for 3 and checks that 3 exists. A parent that is NULL,
        // 0 or 7 itself keeps 7.
        if (chosen.parent && *chosen.parent != 0 && *chosen.parent != chosen.id) {
            institution = *chosen.parent;
            head = institutionRecord(conn, institution, "Головное учреждение");
        }
        // Only a head whose PARENT_ID equals its own id counts as having branches. A head with
        // NULL or 0 there is hashed as standing alone.
        hasBranches = head.parent && *head.parent == head.id;
    }

    // The data sets are appended in kClassifierSetSections order, named frDS_R3, frDS_R4, frDS_R5,
    // frDS_R13 and frDS_R14.
    for (int section : kClassifierSetSections)
        data.dataSets.push_back(classifierSet(
            "frDS_R" + std::to_string(section),
            runQuery(conn, classifierQuery(section, consolidated), institution, choice)));
    // One result serves twice: as the cell variables and as the raw frDS_R data set.
    const db::RowSet ordinary = runQuery(
        conn, consolidated ? kConsolidatedRowsQuery : kOrdinaryRowsQuery, institution, choice);
    addCellVariables(data.variables, ordinary);
    data.dataSets.push_back(reports::dataSetFromRows(kOrdinaryRowsSet, ordinary));
    data.dataSets.push_back(titleSet(conn, institution, data.variables));
    // The consolidated hash sums the institutions whose PARENT_ID is the head;
    // an institution that is its own head only by standing alone has that
    // text in its own hash.
    data.barcodeText = exchange::dataHash(conn, institution, choice.form, hasBranches);
    return data;
}

// Page indices are positions in layout.pages; index 0 is the data page.
reports::Document makePrintDocument(const PrintData& data, const reports::TextMeasure& measure) {
    reports::Layout layout = reports::loadLayout(data.layoutFile);
    const int pageCount = static_cast<int>(layout.pages.size());
    // Only the planned pages are switched on; every other page keeps its hidden flag from the
    // file. An index past the end is reported rather than accessed.
    for (int page : data.pagesShown) {
        if (page >= pageCount)
            throw PrintError("В файле макета " + data.layoutFile.string() + " нет страницы " +
                             std::to_string(page) +
                             " (страниц в нем: " + std::to_string(pageCount) + ").");
        layout.pages[std::size_t(page)].hidden = false;
    }
    // The loop cannot hide anything, so the title page is hidden here when unticked. The bound
    // check keeps a layout without a title page from being indexed out of range.
    if (!data.titlePage && kTitlePage < pageCount)
        layout.pages[std::size_t(kTitlePage)].hidden = true;
    // All twenty barcodes get the same text.
    if (data.barcodeText)
        for (int i = 1; i <= kBarcodeCount; ++i)
            reports::setBarcodeText(layout, barcodeName(i), *data.barcodeText);
    return reports::layoutDocument(layout, data.dataSets, measure, data.variables);
}

} // namespace lun7::printing
