#pragma once

#include "core/ProgramFolder.h"
#include "core/db/Value.h"
#include "reports/Document.h"
#include "schema/Domains.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lun7::db {
class Connection;
}

// The printed form ЛУН-7: what the window "Отчеты" (and lun7cli print) hand
// to the report engine. The layouts "Report.fr3" (one institution, or a head
// institution with its branches) and "Report_empty.fr3" (the blank form) lie
// in the program folder and receive their data through the names below:
//   data sets  frDS_R3, frDS_R4, frDS_R5, frDS_R13, frDS_R14 (classifier rows),
//              frDS_R (ordinary rows), frDS_Titul (title page);
//   variables  R<section>_S<row>_C<column> (a value cell of an ordinary row),
//              every field of frDS_Titul under its own name, N_VO, Report_Type;
//   barcodes   Barcode1 .. Barcode20 (the MD5 of the data hash).
namespace lun7::printing {

// A fault the user is told about: the institution to print is not in the
// database, or the layout lacks a page the plan switches on.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Тип документа": the form of one institution, the consolidated form of a
// head institution with its branches, the blank form.
enum class PrintKind { Report, Consolidated, Blank };

struct PrintChoice {
    PrintKind kind = PrintKind::Report;
    int vo = 1;                   // form-of-study code: 0, 1, 3, 5, 7
    bool titlePage = true;        // "Титульный лист"
    std::int64_t institution = 0; // the institution chosen in the main window
    int form = schema::kFormId;
};

// The items of "Тип документа", in order.
inline constexpr std::array<std::string_view, 3> kKindCaptions = {"Отчет", "Свод", "Пустой бланк"};

// An item of "Форма обучения": its caption (the second ends with a blank, as
// the window has always shown it), its form-of-study code and the text of N_VO.
struct StudyFormItem {
    std::string_view caption;
    int vo;
    std::string_view nVo;
};
inline constexpr std::array<StudyFormItem, 5> kStudyFormItems = {{
    {"Очное обучение", 1, "Очное обучение"},
    {"Очно-заочное (вечернее) обучение ", 3, "Очно-заочное (вечернее) обучение"},
    {"Заочное обучение", 5, "Заочное обучение"},
    {"Экстернат", 7, "Экстернат"},
    {"Сведения об учреждении (без разбивки по формам обучения)", 0,
     "Сведения об учреждении (без разбивки по формам обучения)"},
}};
// The item of that code; nullptr for a code the window does not offer.
const StudyFormItem* studyFormItem(int vo);

// The layout files of the program folder.
inline constexpr const char* kReportLayout = "Report.fr3";
inline constexpr const char* kBlankLayout = "Report_empty.fr3";

// Report_Type of the consolidated form ("Отчет" and the blank form: empty).
inline constexpr const char* kConsolidatedMark = "(СВОД)";

// The layout's barcodes Barcode1 .. Barcode20.
inline constexpr int kBarcodeCount = 20;
std::string barcodeName(int i);

// Pages by index (0: the engine's data page, never printed; 1: the title page).
inline constexpr int kTitlePage = 1;
// The pages switched on for a form-of-study code (the title page as the tick
// says), in ascending order; every other page keeps the layout's state.
//   0:       title, 2, 18-21 (Раздел 1 and Раздел 3)
//   1:       title, 3-17
//   3, 5, 7: title, 3-10, 12, 13, 16, 17 (no table of full-time study only)
std::vector<int> pagePlan(int vo, bool titlePage);

// The cells of the ordinary rows that get a variable R<section>_S<row>_C<k>:
// rows 1..rows, columns GR3..GR<lastColumn> of each section.
struct CellSection {
    int section;
    int rows;
    int lastColumn;
};
inline constexpr int kFirstCellColumn = 3;
inline constexpr std::array<CellSection, schema::kSectionCount> kCellTable = {{
    {1, 5, 3},    {2, 3, 6},    {3, 5, 9},    {4, 8, 9},    {5, 16, 25},  {6, 17, 6},  {7, 16, 13},
    {8, 4, 6},    {9, 5, 7},    {10, 20, 11}, {11, 18, 8},  {12, 2, 7},   {13, 7, 15}, {14, 6, 9},
    {15, 20, 11}, {16, 21, 13}, {17, 11, 13}, {18, 13, 16}, {19, 13, 23},
}};
std::string cellVariableName(int section, int row, int column);

// A value as a cell of the printed form shows it: "-" for 0, a negative
// value, an empty or a missing one; otherwise the number in the general
// format with the comma ("12", "12,5").
std::string cellText(const db::Value& value);

// The data sets and their fields, as the layouts list them.
inline constexpr const char* kOrdinaryRowsSet = "frDS_R";
inline constexpr const char* kTitleSet = "frDS_Titul";
// The classifier sections (2.1.1, 2.1.2, 2.1.3, 2.9, 2.10) in the order their
// data sets frDS_R<n> are read.
inline constexpr std::array<int, 5> kClassifierSetSections = {3, 4, 5, 13, 14};
inline constexpr int kLastPrintedColumn = 25;   // GR3..GR25 reach the layout
std::vector<std::string> ordinaryRowFields();   // RAZDEL_ID, STRK, GR3..GR25
std::vector<std::string> classifierRowFields(); // ROW, STRK, KOD, ENTRY_NAME, GR3..GR25
std::vector<std::string> titleFields();         // the fields of Q_Titul

// The stored queries (parameters :p_id, :p_form, :p_vo; Q_Titul :p_id alone).
std::string classifierQuery(int section, bool consolidated); // Q_R<n>_SPEC[_S]
inline constexpr const char* kOrdinaryRowsQuery = "Q_Report";
inline constexpr const char* kConsolidatedRowsQuery = "Q_Report_S";
inline constexpr const char* kTitleQuery = "Q_Titul";

// Everything one preview needs, read from the database at once.
struct PrintData {
    std::filesystem::path layoutFile;
    std::vector<reports::DataSet> dataSets;
    reports::Variables variables;
    std::vector<int> pagesShown;            // the page indices switched on (pagePlan)
    bool titlePage = true;                  // the title page shown, else hidden
    std::optional<std::string> barcodeText; // none for the blank form
    std::string title;                      // the preview window's caption
};

// Reads the data of the choice:
// - "Отчет": the institution's classifier rows, ordinary rows (the cell
//   variables from them) and title, Report_Type empty, the barcode the MD5 of
//   its data hash;
// - "Свод": the same for its head institution (the institution itself when it
//   is a head, its PARENT_ID when it is a branch; the record of a branch
//   installation, which has no head in the database, stands for itself) with
//   its branches, summed row by row and entry by entry; the title the head's,
//   Report_Type "(СВОД)", the barcode the MD5 of the consolidated data hash;
// - "Пустой бланк": no data (empty data sets with their fields), Report_Type
//   empty, the barcodes as the layout has them.
// Every kind sets N_VO. Throws PrintError for an institution that is not in
// the database (none for the blank form), db::DbError for the database.
PrintData preparePrint(db::Connection& conn, const ProgramFolder& folder,
                       const PrintChoice& choice);

// Loads the layout file anew, switches the planned pages on (and the title
// page on or off), stamps the barcodes and lays the document out. Throws
// reports::LayoutError for a layout that is missing or faulty, PrintError for
// one that lacks a planned page.
reports::Document makePrintDocument(const PrintData& data, const reports::TextMeasure& measure);

} // namespace lun7::printing
