#pragma once

#include "schema/ClassifierSections.h"
#include "schema/DataTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lun7::db {
class Connection;
}

// The data of the page on screen: which T_DATA rows a section shows, the
// seeding of its ordinary rows, the classifier list of a classifier row, and
// the writing of one confirmed cell. Plain data in, plain data out: the
// windows put it into their grids, lun7cli prints it.
namespace lun7 {

// Whose data and which part of the form: institution ID, form, form of study
// (ID_VO) and section.
struct SectionKey {
    std::int64_t institution = 0;
    int form = 0;
    int vo = 0;
    int section = 0;
};

// The value columns of T_DATA (schema/DataTable.h).
using schema::kFirstValueColumn;
using schema::kLastValueColumn;
using schema::kValueColumnCount;
using schema::valueColumnOfField;

// One T_DATA record as the grids show it.
struct DataRow {
    int idRow = 0;
    std::int64_t dicVal = 0;
    schema::DataValues values{}; // NULL kept
    // Ordinary rows: NAME_TAB_ROW of the row's description (ID_ROW_NAME).
    // Classifier rows: KOD_NAME of the entry in the classifier list (Dic_Val_Name).
    std::string rowName;
    // Ordinary rows: ID_ROW_NUM_Display of the row's description.
    std::string rowDisplay;

    std::optional<double>& value(int grColumn) {
        return values[std::size_t(grColumn - kFirstValueColumn)];
    }
    const std::optional<double>& value(int grColumn) const {
        return values[std::size_t(grColumn - kFirstValueColumn)];
    }
};

// ---- The form description -------------------------------------------------

// One record of T_FORM_COL or T_FORM_COL_Appendix.
struct ColumnDescription {
    int number = 0;   // ID_COLUMN_NUM, 1-based grid position
    int typeCol = 0;  // ID_Type_Col: 1 descriptive, 2 value
    std::string name; // title, "|" between heading levels
    int width = 0;
    std::string field; // ID_ROW_NAME, ID_ROW or GRk
    int alignment = 0; // 1 left, 2 centred, 3 right
    std::string displayFormat;
    std::string editFormat;
};

// One record of T_FORM_ROW.
struct RowDescription {
    int number = 0;      // ID_ROW_NUM
    std::string display; // ID_ROW_NUM_Display
    std::string name;    // NAME_TAB_ROW
    int sectionType = 0; // 1 main row, 2 appendix row
};

struct AppendixDescription {
    std::string caption;
    std::string okei;
};

// One record of T_SECTION.
struct SectionDescription {
    int section = 0;
    int type = 0; // ID_TYPE: 2 built from the description
    std::string name;
    std::string nameShort;
    std::string caption;
    bool inRep = false;
    std::optional<AppendixDescription> appendix; // T_SECTION_Appendix, if any
};

// Every section of a form, by ID_SECTION.
std::vector<SectionDescription> formSections(db::Connection& conn, int form);
// The columns of a section's main grid (appendix = false) or appendix grid,
// by ID_COLUMN_NUM.
std::vector<ColumnDescription> formColumns(db::Connection& conn, int form, int section,
                                           bool appendix);
// The described rows of a section, by ID_ROW_NUM.
std::vector<RowDescription> formRows(db::Connection& conn, int form, int section);

// The cells of a section that do not apply, from T_Cell_ReadOnly (the
// description's list of read-only cells): (row, grid column) pairs in table order.
std::vector<std::pair<int, int>> readOnlyCells(db::Connection& conn, int form, int section);

// ---- Section data ------------------------------------------------------------

// Seeds the missing ordinary rows of a section (main and appendix rows, every
// value 0) through the stored queries Q_Count_Primary_Add and Q_Primary_Add.
// Returns the number of rows inserted.
int seedMissingRows(db::Connection& conn, const SectionKey& key);

// The last main row and the first appendix row of a section; empty when the
// section has no row of that kind.
struct RowSplit {
    std::optional<int> lastMain;
    std::optional<int> firstAppendix;
};
RowSplit rowSplit(db::Connection& conn, int form, int section);

// The ordinary rows of a page, split into the main grid's rows (ID_ROW not
// above the last main row) and the appendix grid's rows (not below the first
// appendix row; all ordinary rows when the section has none), each ordered
// by ID_ROW, with their row names and displayed numbers.
struct OrdinaryRows {
    std::vector<DataRow> main;
    std::vector<DataRow> appendix;
};
// Seeds first (seedMissingRows), then reads.
OrdinaryRows loadSectionPage(db::Connection& conn, const SectionKey& key);

// ---- Classifier sections -----------------------------------------------------

// One entry of a classifier list (a row of a Q_DIC_* or Q_Republic_Str_* query).
struct ClassifierEntry {
    std::int64_t id = 0; // ID_DIC
    std::string kod;
    std::string name;
    std::string kodName; // "code name", what the grids show
};
using ClassifierList = std::vector<ClassifierEntry>;

// The classifier sections and their sub-pages (schema/ClassifierSections.h).
using schema::ClassifierPage;
using schema::ClassifierSection;
using schema::classifierSection;

// Opens a classifier list by its stored query; a list of a dependent row
// (parentRow > 0) is restricted to the entries the institution holds in the
// parent row for the same form, form of study and section.
ClassifierList openClassifierList(db::Connection& conn, const ClassifierPage& page,
                                  const SectionKey& key);

// The classifier rows (DIC_VAL <> 0) of one row of a page, ordered by DIC_VAL,
// each named by the KOD_NAME of its entry in the list (empty when the list
// does not hold it).
std::vector<DataRow> classifierRows(db::Connection& conn, const SectionKey& key, int row,
                                    const ClassifierList& list);

// What a classifier section's sub-page shows (loadClassifierPage): on the totals
// sub-page the ordinary rows (as loadSectionPage, seeding included); on any other the
// classifier list and the classifier rows of the sub-page's row. Seeds nothing
// on a classifier sub-page.
struct ClassifierPageData {
    bool totals = false;
    OrdinaryRows ordinary;           // totals sub-page
    ClassifierList list;             // classifier sub-page
    std::vector<DataRow> classifier; // classifier sub-page
    int dataRow = 0;                 // classifier sub-page: ID_ROW of its rows
};
ClassifierPageData loadClassifierPage(db::Connection& conn, const SectionKey& key, int page);

// ---- Writing ---------------------------------------------------------------

// Writes one confirmed cell: one UPDATE of the value column GRk of the row
// with that key, row and classifier value. Empty writes NULL. Throws
// db::DbError when the row does not exist (nothing was written).
void writeCell(db::Connection& conn, const SectionKey& key, int idRow, std::int64_t dicVal,
               int grColumn, std::optional<double> value);

// One value of a row of the section, for writing several at once.
struct CellWrite {
    int idRow = 0;
    std::int64_t dicVal = 0;
    int gr = 0;
    std::optional<double> value;
};

// Writes the values together (a paste, a cleared selection, an undone step):
// one transaction, so either every value is stored or, when one row is
// missing or the engine refuses, none is and the error is thrown.
void writeCells(db::Connection& conn, const SectionKey& key, const std::vector<CellWrite>& cells);

// Every T_DATA row of an institution, optionally of one section and one form
// of study, ordered by the six key columns (lun7cli dump).
using DumpRow = schema::DataRecord;
std::vector<DumpRow> dumpRows(db::Connection& conn, std::int64_t institution,
                              std::optional<int> section, std::optional<int> vo);

} // namespace lun7
