#pragma once

#include "schema/DataTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lun7::db {
class Connection;
}

// The control of the form: the ratios between its cells, run over one
// institution's rows, each violation one entry of the protocol T_ERROR.
namespace lun7::control {

// The value columns GR3..GR28 (schema/DataTable.h).
inline constexpr int kFirstColumn = schema::kFirstValueColumn;
inline constexpr int kLastColumn = schema::kLastValueColumn;

// One row of a load: an ordinary row (DIC_VAL 0) or a classifier row.
struct LoadRow : schema::DataRecord {
    // The value of column GRc; an empty (NULL) cell of an existing row counts as 0.
    double value(int column) const;
};

// The ordinary rows (DIC_VAL = 0) of one institution and form, read once per
// run, with an index by (form of study, section, row).
class OrdinaryLoad {
public:
    static OrdinaryLoad read(db::Connection& conn, std::int64_t institution, int form);
    // For tests and benchmarks: rows given directly (any order).
    static OrdinaryLoad fromRows(std::int64_t institution, int form, std::vector<LoadRow> rows);

    std::int64_t institution() const { return institution_; }
    int form() const { return form_; }
    // The row, or nullptr when the institution has none.
    const LoadRow* find(int vo, int section, int row) const;
    // cell(vo, section, row, column): the value, 0 for a missing row.
    double cell(int vo, int section, int row, int column) const;
    const std::vector<LoadRow>& rows() const { return rows_; }

private:
    std::int64_t institution_ = 0;
    int form_ = 0;
    std::vector<LoadRow> rows_; // ordered by vo, section, row
    std::vector<int> index_;    // see find()
};

// The classifier rows (DIC_VAL <> 0) of one institution and form, ordered by
// form of study, section, row and classifier value.
class ClassifierLoad {
public:
    static ClassifierLoad read(db::Connection& conn, std::int64_t institution, int form);
    static ClassifierLoad fromRows(std::int64_t institution, int form, std::vector<LoadRow> rows);

    std::int64_t institution() const { return institution_; }
    int form() const { return form_; }
    const std::vector<LoadRow>& rows() const { return rows_; }

private:
    std::int64_t institution_ = 0;
    int form_ = 0;
    std::vector<LoadRow> rows_;
};

// Both loads of one institution and form, read from one state of the database
// (one read transaction): a value another program changes meanwhile is in
// both or in neither, so the ratios between ordinary and classifier rows never
// compare two states. betweenLoads, when given, runs after the first read
// (the tests try a write there).
struct InstitutionLoads {
    OrdinaryLoad ordinary;
    ClassifierLoad classifier;
};
InstitutionLoads readLoads(db::Connection& conn, std::int64_t institution, int form,
                           const std::function<void()>& betweenLoads = {});

// One protocol entry: a row of T_ERROR.
struct ErrorEntry {
    std::int64_t id = 0; // institution
    int form = 0;
    int vo = 0;
    int section = 0; // 0 for a ratio between sections
    int strk = 0;    // the row for a check along rows; 0 otherwise; the classifier row's ID_ROW
    std::int64_t dicVal = 0;
    std::string name; // the ratio as text
    std::string err;  // the values of both sides

    // The two sides as the ratio compared them, each rounded to tenths (a = b
    // = c: the first two that differ). Not part of T_ERROR: the window shows
    // them when it leads the clerk to the entry's cell.
    double leftSide = 0;
    double rightSide = 0;

    // Entries are the same when their T_ERROR fields are.
    bool operator==(const ErrorEntry& other) const {
        return id == other.id && form == other.form && vo == other.vo && section == other.section &&
               strk == other.strk && dicVal == other.dicVal && name == other.name &&
               err == other.err;
    }
};

// The entries of a run, in the order they were found.
using Protocol = std::vector<ErrorEntry>;

// ---- Evaluation -------------------------------------------------------------

// x rounded to tenths, x × 10 formed exactly from the double and an exact
// half going to the even integer (10.25 → 10.2, 10.75 → 10.8, the stored
// 10.05 → 10.1). Each side of a ratio is compared so.
double roundToTenths(double x);
// The same under its short name, which the ratio tables' code still uses.
inline double R(double x) {
    return roundToTenths(x);
}
// A value in the protocol's texts: a whole number by the format "0" (half away
// from zero, a minus sign for negative values, no grouping).
std::string valueText(double x);
// A row number with two digits: "01", "10".
std::string rowText(int row);

// The forms of study a section pass runs for: those the section holds
// (schema::studyFormsOf: {0} for 1.2 and 3.1.1-3.3, {1} for 2.4, 2.5 and 2.9,
// {1, 3, 5, 7} for the others); {} for a section of yes/no answers (1.1),
// which has no ratio, and for any number that is no section.
std::vector<int> passForms(int section);

// ---- The passes ----------------------------------------------------------------

// Pass errSection of the ordinary-row checks: 0 the between-section ratios not
// tied to a section pass, 2..19 the ratios of that section (pass 5 ends with
// three between-section ratios); any other value nothing.
void checkOrdinaryPass(const OrdinaryLoad& load, int errSection, Protocol& out);
// The classifier-row checks of a section (3, 4, 5, 13, 14; others none).
void checkClassifierPass(const ClassifierLoad& load, int errSection, Protocol& out);

// The tables behind the passes, each in its own file.
// Within one section (pass n = 2..19), the fixed-cell ratios of 2.1.3 included.
void checkSectionRatios(const OrdinaryLoad& load, int section, Protocol& out);
// The same under one form of study only (nothing when the section's pass does
// not run under it): the ratios of the page on screen.
void checkSectionRatios(const OrdinaryLoad& load, int section, int vo, Protocol& out);
// Between sections: the ratios of pass 0, and the three that end pass 5.
void checkBetweenSections(const OrdinaryLoad& load, Protocol& out);
void checkBetweenSectionsOf213(const OrdinaryLoad& load, Protocol& out);
// Inside the classifier rows of a section.
void checkClassifierRows(const ClassifierLoad& load, int section, Protocol& out);

// Every pass of a run over one institution's loads, in the run's order:
// checkOrdinaryPass 0..19 over the ordinary rows, then checkClassifierPass 1..19 over the
// classifier rows.
void runPasses(const OrdinaryLoad& ordinary, const ClassifierLoad& classifier, Protocol& out);

// ---- Suggestions ---------------------------------------------------------------

// A cell the clerk wrote since the last control run (typed, pasted, cleared or
// undone): whose, under which form of study, where (classifier value 0 for an
// ordinary row) and which column GRk.
struct TypedCell {
    std::int64_t institution = 0;
    int vo = 0;
    int section = 0;
    int row = 0;
    std::int64_t dicVal = 0;
    int column = 0;

    auto operator<=>(const TypedCell&) const = default;
};
using TypedCells = std::set<TypedCell>;

// ---- A control run ------------------------------------------------------------

// Whether the institution has data: an ordinary row whose values add up to
// more than 0 (schema::valueSum: an empty cell makes the sum empty).
bool hasData(db::Connection& conn, std::int64_t institution, int form);

// Empties T_ERROR and, when the institution has data, runs passes 0..19 and the
// classifier passes 1..19 over it and writes the entries to T_ERROR in their
// order (one transaction). Returns false, with T_ERROR empty, when it has no data.
bool runControl(db::Connection& conn, std::int64_t institution, int form);
// The same, naming in the entries the value that would satisfy a ratio of
// which the clerk wrote exactly one cell since the last run (addSuggestions).
bool runControl(db::Connection& conn, std::int64_t institution, int form, const TypedCells& typed);

// The institutions of T_INSTITUTION with a row of the form (classifier rows
// included) whose values add up to more than 0, in ID order
// (schema::institutionsWithData): those the output preconditions check.
std::vector<std::int64_t> institutionsWithData(db::Connection& conn, int form);

// Empties T_ERROR and runs the control of every institution that has data
// (institutionsWithData), in ID order, into one protocol (one transaction).
// Returns the institutions checked.
std::vector<std::int64_t> runControlForAll(db::Connection& conn, int form);

// Told before the control of each institution of a run over all of them:
// its place in the run (0 for the first), how many there are and its ID.
// Returning false cancels the run. A run over a large installation takes
// seconds, so the window shows this and lets the user stop it.
using ControlProgress =
    std::function<bool(std::size_t index, std::size_t count, std::int64_t institution)>;

// A run over all institutions: the institutions with data, in ID order, the
// run's list; cancelled: nothing of the run was written and T_ERROR holds
// what it held before.
struct ControlForAll {
    std::vector<std::int64_t> institutions;
    bool cancelled = false;
};

// runControlForAll with progress (empty: never cancelled): a cancel rolls the
// run's transaction back, the old protocol included.
ControlForAll runControlForAll(db::Connection& conn, int form, const ControlProgress& progress);

// The entries of T_ERROR in the order they were written.
Protocol readProtocol(db::Connection& conn);
// The entries of T_ERROR in the order the protocol prints them (Q_Err_Rep:
// by institution, section, form of study, then as written): of one
// institution, or of all of them when institution is empty (Q_Err_Rep_All_OU).
Protocol readPrintedProtocol(db::Connection& conn, std::optional<std::int64_t> institution,
                             int form);

// The message when the chosen institution has no data to check.
inline constexpr const char* kNoDataToCheck =
    "Невозможно провести проверку по формулам контроля, т.к.\r\n"
    "отсутствуют данные по выбранному образовательному учреждению.";
inline constexpr const char* kProtocolEmpty = "Ошибки в протоколе контроля отсутствуют.";

} // namespace lun7::control
