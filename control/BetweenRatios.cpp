// The control ratios between sections: the staff sections 3.1.1 to 3.3 with
// each other (form of study 0), and the student sections with the intake and
// enrolment sections 2.1.1 to 2.1.3 (each form of study). They read the
// ordinary rows only, so in 2.1.1 to 2.1.3 they compare the total rows.
//
// A side of a ratio is compared in whole tenths: R() of each value it is made
// of, times ten, so that the two separately rounded cells of a sum (5.0 + 5.0)
// add up exactly and compare exactly with the other side's tenths.
#include "ControlModel.h"
#include "RatioCatalogue.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace lun7::control {

namespace {

// Sections by their code.
constexpr int k2_1_1 = 3;
constexpr int k2_1_2 = 4;
constexpr int k2_1_3 = 5;
constexpr int k2_2 = 6;
constexpr int k2_3 = 7;
constexpr int k2_6 = 10;
constexpr int k2_7 = 11;
constexpr int k2_8 = 12;
constexpr int k2_9 = 13;
constexpr int k2_10 = 14;
constexpr int k2_11 = 15;
// The staff sections 3.1.1 to 3.3 are read under form of study 0 only (checkStaff), while the
// student sections above are read once under each form in kStudyForms.
constexpr int k3_1_1 = 16;
constexpr int k3_1_2 = 17;
constexpr int k3_2 = 18;
constexpr int k3_3 = 19;

// The forms of study that groups B and C loop over, in this order. The catalogue lists the same
// forms for each such ratio, so the two must change together. Form 0 is not among them; it belongs
// to the staff group.
constexpr std::array<int, 4> kStudyForms = {1, 3, 5, 7};
// A rule marked fullTimeOnly is checked under this form alone, in checkBetweenSections, and
// catalogued with it alone, in catalogueRules.
constexpr int kFullTime = 1;

// x rounded to tenths, counted in tenths (a whole number).
double tenths(double x) {
    // R() gives a double that is only close to a tenth, so times ten it can sit a hair off a whole
    // number. std::round makes the result exact, so two equal tenths compare equal under != and <,
    // and the parts of a sum add up without drift.
    return std::round(R(x) * 10.0);
}

// One side of a ratio.
struct Side {
    // The kinds differ only in where the rounding falls. RowTerms adds the raw values and rounds
    // once; TwoCells rounds each cell and then adds. With 5.04 and 5.04, RowTerms gives 10.08,
    // which is 101 tenths; TwoCells gives 50 + 50 = 100 tenths.
    enum class Kind {
        Cell,     // R(s/rr/c)
        RowTerms, // R(s/rr/a + s/rr/b - ...): raw values of one row, rounded once
        TwoCells  // R(x) + R(y): two cells found and rounded one by one
    };
    Kind kind = Kind::Cell;
    int section = 0;
    int row = 0;
    // Five slots bound a RowTerms list. The longest list used, {5,6,9,10,13}, fills all five and
    // leaves no 0, so the reading loops then stop at the array's end.
    std::array<int, 5> columns{}; // Cell, TwoCells: [0]; RowTerms: signed, 0 ends the list
    int section2 = 0;             // TwoCells: the second cell
    int row2 = 0;
    int column2 = 0;
};

// A single cell. It is also the base that row() and pair() start from, so any field they do not
// set stays 0.
constexpr Side one(int section, int row, int column) {
    Side s;
    s.section = section;
    s.row = row;
    s.columns[0] = column;
    return s;
}

// Columns of one row, added; a negative number is a column subtracted.
constexpr Side row(int section, int row, std::initializer_list<int> columns) {
    // columns[0] is set to 0 here and then overwritten by the first listed column.
    Side s = one(section, row, 0);
    s.kind = Side::Kind::RowTerms;
    std::size_t i = 0;
    for (int c : columns)
        s.columns[i++] = c;
    return s;
}

// The two cells may lie in different sections and rows. Each is looked up on its own, so a missing
// one counts as 0 without affecting the other.
constexpr Side pair(int section, int row, int column, int section2, int row2, int column2) {
    Side s = one(section, row, column);
    s.kind = Side::Kind::TwoCells;
    s.section2 = section2;
    s.row2 = row2;
    s.column2 = column2;
    return s;
}

// Eq fails when the two sides' tenths differ. Ge fails only when the left side is below the right
// side.
enum class Op { Eq, Ge };

struct Rule {
    const char* name;
    Side left;
    Op op;
    Side right;
    // When true, the rule is skipped for forms 3, 5 and 7 and catalogued for form 1 only.
    bool fullTimeOnly;
};

// A side as compared (whole tenths), with the raw values it shows.
struct SideValue {
    // These are whole numbers produced by std::round, so check compares them exactly. For TwoCells
    // this is the sum of the two cells' tenths.
    double tenths = 0;
    double first = 0;  // the cell, the one row's sum or difference, or the first cell
    double second = 0; // TwoCells: the second cell
};

// Reads a side's cells from the ordinary rows of form vo and returns both the tenths that are
// compared and the raw values the protocol prints. A missing row counts as 0 in every kind.
SideValue evaluate(const OrdinaryLoad& load, int vo, const Side& side) {
    switch (side.kind) {
    case Side::Kind::Cell: {
        // load.cell yields 0 when the row is missing or the column lies outside the row's range.
        const double v = load.cell(vo, side.section, side.row, side.columns[0]);
        return {tenths(v), v, 0};
    }
    case Side::Kind::RowTerms: {
        // When the row is missing, r is null and every term adds 0, so the side is 0.
        const LoadRow* r = load.find(vo, side.section, side.row);
        double sum = 0;
        for (int c : side.columns) {
            if (c == 0)
                break;
            // The sign picks addition or subtraction, and the absolute value names the column. For
            // {17, -19} with 10.04 and 3.02, the sum is 7.02, which gives 70 tenths.
            const double v = r ? r->value(std::abs(c)) : 0.0;
            sum += c > 0 ? v : -v;
        }
        return {tenths(sum), sum, 0};
    }
    case Side::Kind::TwoCells: {
        const double x = load.cell(vo, side.section, side.row, side.columns[0]);
        const double y = load.cell(vo, side.section2, side.row2, side.column2);
        // Each cell is rounded before adding, matching how the form shows two separately rounded
        // cells.
        return {tenths(x) + tenths(y), x, y};
    }
    }
    // Reached only for a kind outside the three above; it yields a side of 0 tenths.
    return {};
}

// The values of a side in the protocol: one value, or the two cells of a sum
// of separately rounded cells.
std::string sideText(const Side& side, const SideValue& value) {
    // valueText prints whole numbers while the comparison works in tenths. Sides of 5.3 and 5.0
    // therefore fail Eq yet print as "5 = 5".
    if (side.kind == Side::Kind::TwoCells)
        return valueText(value.first) + " + " + valueText(value.second);
    return valueText(value.first);
}

// left and right: the two sides compared, in tenths.
void record(const OrdinaryLoad& load, int vo, std::string name, std::string err, double left,
            double right, Protocol& out) {
    // A between-sections entry spans several sections and rows, so section, row and classifier
    // value are left at 0. Only the institution, form and study form place it.
    ErrorEntry e;
    e.id = load.institution();
    e.form = load.form();
    e.vo = vo;
    e.section = 0;
    e.strk = 0;
    e.dicVal = 0;
    e.name = std::move(name);
    e.err = std::move(err);
    // Tenths are turned back into values. The T_ERROR insert in ControlModel.cpp writes neither
    // side, so these live only in the in-memory Protocol.
    e.leftSide = left / 10.0;
    e.rightSide = right / 10.0;
    out.push_back(std::move(e));
}

// Appends at most one entry per rule and form. The error text joins both sides' printed values
// with the operator, for example "12 = 11" or "3 >= 4".
void check(const OrdinaryLoad& load, int vo, const Rule& rule, Protocol& out) {
    const SideValue left = evaluate(load, vo, rule.left);
    const SideValue right = evaluate(load, vo, rule.right);
    // Ge is violated only when left < right; equal tenths pass.
    const bool violated =
        rule.op == Op::Eq ? left.tenths != right.tenths : left.tenths < right.tenths;
    if (violated)
        record(load, vo, rule.name,
               sideText(rule.left, left) + (rule.op == Op::Eq ? " = " : " >= ") +
                   sideText(rule.right, right),
               left.tenths, right.tenths, out);
}

// ---- Group A: the staff sections (form of study 0) ----------------------------

// a = b = c: column 3 of a row of 3.1.1 (or 3.1.2), and of the same row of
// 3.2 and of 3.3.
struct StaffRule {
    const char* name;
    int section; // 3.1.1 or 3.1.2
    int row;
    int staffRow; // the row of 3.2 and 3.3
};

// Rows 03 to 14 of 3.1.1 pair with rows 01 to 12 of 3.2 and 3.3, always two lower. The last rule
// takes 3.1.2 row 02 to row 13. The names double as catalogue names.
constexpr StaffRule kStaffRules[] = {
    {"Раздел 3.1.1 Графа 3 строка 03 = Раздел 3.2 Графа 3 строка 01 = Раздел 3.3 Графа 3 строка 01",
     k3_1_1, 3, 1},
    {"Раздел 3.1.1 Графа 3 строка 04 = Раздел 3.2 Графа 3 строка 02 = Раздел 3.3 Графа 3 строка 02",
     k3_1_1, 4, 2},
    {"Раздел 3.1.1 Графа 3 строка 05 = Раздел 3.2 Графа 3 строка 03 = Раздел 3.3 Графа 3 строка 03",
     k3_1_1, 5, 3},
    {"Раздел 3.1.1 Графа 3 строка 06 = Раздел 3.2 Графа 3 строка 04 = Раздел 3.3 Графа 3 строка 04",
     k3_1_1, 6, 4},
    {"Раздел 3.1.1 Графа 3 строка 07 = Раздел 3.2 Графа 3 строка 05 = Раздел 3.3 Графа 3 строка 05",
     k3_1_1, 7, 5},
    {"Раздел 3.1.1 Графа 3 строка 08 = Раздел 3.2 Графа 3 строка 06 = Раздел 3.3 Графа 3 строка 06",
     k3_1_1, 8, 6},
    {"Раздел 3.1.1 Графа 3 строка 09 = Раздел 3.2 Графа 3 строка 07 = Раздел 3.3 Графа 3 строка 07",
     k3_1_1, 9, 7},
    {"Раздел 3.1.1 Графа 3 строка 10 = Раздел 3.2 Графа 3 строка 08 = Раздел 3.3 Графа 3 строка 08",
     k3_1_1, 10, 8},
    {"Раздел 3.1.1 Графа 3 строка 11 = Раздел 3.2 Графа 3 строка 09 = Раздел 3.3 Графа 3 строка 09",
     k3_1_1, 11, 9},
    {"Раздел 3.1.1 Графа 3 строка 12 = Раздел 3.2 Графа 3 строка 10 = Раздел 3.3 Графа 3 строка 10",
     k3_1_1, 12, 10},
    {"Раздел 3.1.1 Графа 3 строка 13 = Раздел 3.2 Графа 3 строка 11 = Раздел 3.3 Графа 3 строка 11",
     k3_1_1, 13, 11},
    {"Раздел 3.1.1 Графа 3 строка 14 = Раздел 3.2 Графа 3 строка 12 = Раздел 3.3 Графа 3 строка 12",
     k3_1_1, 14, 12},
    {"Раздел 3.1.2 Графа 3 строка 02 = Раздел 3.2 Графа 3 строка 13 = Раздел 3.3 Графа 3 строка 13",
     k3_1_2, 2, 13},
};

// Column 12 of 3.1.1 rows 03..14 against the sum of the odd columns 5..23 of
// 3.3 rows 01..12.
constexpr std::array<int, 10> kStaffSumColumns = {5, 7, 9, 11, 13, 15, 17, 19, 21, 23};

// The text of the women's ratio of row r of 3.3 (row r + 2 of 3.1.1).
std::string staffWomenName(int r) {
    // For r = 1 the text reads row 03 of 3.1.1 and row 01 of 3.3, printed with two digits by
    // rowText.
    return "Раздел 3.1.1 Графа 12 строка " + rowText(r + 2) +
           " =  Раздел 3.3 Сумме граф (5+7+9+11+13+15+17+19+21+23) строки " + rowText(r);
}
constexpr int kStaffWomenRows = 12;

// Runs once per load, not per form, because the staff sections carry only form 0. The three-way
// ratios come first, then the twelve women's ratios.
void checkStaff(const OrdinaryLoad& load, Protocol& out) {
    constexpr int vo = 0;
    for (const StaffRule& rule : kStaffRules) {
        const double a = load.cell(vo, rule.section, rule.row, 3);
        const double b = load.cell(vo, k3_2, rule.staffRow, 3);
        const double c = load.cell(vo, k3_3, rule.staffRow, 3);
        // Only the first unequal pair is recorded, so one rule gives at most one entry. With a =
        // 5, b = 5 and c = 4 the second branch fires, with sides 5 and 4, while the text still
        // shows "5 = 5 = 4".
        if (tenths(a) != tenths(b))
            record(load, vo, rule.name, valueText(a) + " = " + valueText(b) + " = " + valueText(c),
                   tenths(a), tenths(b), out);
        else if (tenths(b) != tenths(c))
            record(load, vo, rule.name, valueText(a) + " = " + valueText(b) + " = " + valueText(c),
                   tenths(b), tenths(c), out);
    }
    for (int r = 1; r <= kStaffWomenRows; ++r) {
        // A missing row shows as an empty text here, not as 0.
        const LoadRow* staff = load.find(vo, k3_1_1, r + 2);
        const LoadRow* women = load.find(vo, k3_3, r);
        // A missing 3.1.1 row counts as 0 in the comparison but prints as nothing before " = ".
        const double left = staff ? staff->value(12) : 0.0;
        double right = 0;
        std::string terms;
        if (women) {
            // The ten raw values are added and rounded once, not cell by cell as in TwoCells. A
            // missing 3.3 row leaves the sum 0 and the term text empty.
            for (int c : kStaffSumColumns) {
                right += women->value(c);
                if (!terms.empty())
                    terms += "+";
                terms += valueText(women->value(c));
            }
        }
        // Both sides are rounded to tenths here as well. So a difference of less than half a tenth
        // after rounding, such as 4.02 against 4.0, passes.
        if (tenths(left) != tenths(right))
            record(load, vo, staffWomenName(r),
                   (staff ? valueText(left) : std::string()) + " = " + terms, tenths(left),
                   tenths(right), out);
    }
}

// ---- Group B: student sections against 2.1.1 to 2.1.3 (each form of study) ----

constexpr Rule kStudentRules[] = {
    {"Раздел 2.3 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 строка 01", one(k2_3, 1, 3), Op::Eq,
     one(k2_1_1, 1, 5), false},
    {"Раздел 2.3 Графа 7 строка 01 = Раздел 2.1.1 Графа 5 строка 03", one(k2_3, 1, 7), Op::Eq,
     one(k2_1_1, 3, 5), false},
    {"Раздел 2.3 Графа 11 строка 01 = Раздел 2.1.1 Графа 5 строка 04", one(k2_3, 1, 11), Op::Eq,
     one(k2_1_1, 4, 5), false},
    {"Раздел 2.3 Графа 4 строка 01 = Раздел 2.1.3 Графа 13 строка 01", one(k2_3, 1, 4), Op::Eq,
     one(k2_1_3, 1, 13), false},
    {"Раздел 2.3 Графа 5 строка 01 = Раздел 2.1.3 Графа 14 строка 01", one(k2_3, 1, 5), Op::Eq,
     one(k2_1_3, 1, 14), false},
    {"Раздел 2.3 Графа 6 строка 01 = Раздел 2.1.3 Графа 15 строка 01", one(k2_3, 1, 6), Op::Eq,
     one(k2_1_3, 1, 15), false},
    {"Раздел 2.3 Графа 8 строка 01 = Раздел 2.1.3 Графа 13 строка 03", one(k2_3, 1, 8), Op::Eq,
     one(k2_1_3, 3, 13), false},
    {"Раздел 2.3 Графа 9 строка 01 = Раздел 2.1.3 Графа 14 строка 03", one(k2_3, 1, 9), Op::Eq,
     one(k2_1_3, 3, 14), false},
    {"Раздел 2.3 Графа 10 строка 01 = Раздел 2.1.3 Графа 15 строка 03", one(k2_3, 1, 10), Op::Eq,
     one(k2_1_3, 3, 15), false},
    {"Раздел 2.3 Графа 12 строка 01 = Раздел 2.1.3 Графа 13 строка 05", one(k2_3, 1, 12), Op::Eq,
     one(k2_1_3, 5, 13), false},
    {"Раздел 2.3 Графа 13 строка 01 = Раздел 2.1.3 Графа 17 строка 05", one(k2_3, 1, 13), Op::Eq,
     one(k2_1_3, 5, 17), false},
    {"Раздел 2.3 Графа 3 строка 02 = Раздел 2.1.1 Графа 6 строка 01", one(k2_3, 2, 3), Op::Eq,
     one(k2_1_1, 1, 6), false},
    {"Раздел 2.3 Графа 3 строка 03 = Раздел 2.1.1 Графа 7 строка 01", one(k2_3, 3, 3), Op::Eq,
     one(k2_1_1, 1, 7), false},
    {"Раздел 2.3 Графа 3 строка 04 = Раздел 2.1.1 Графа 8 строка 01", one(k2_3, 4, 3), Op::Eq,
     one(k2_1_1, 1, 8), false},
    {"Раздел 2.3 Графа 3 строка 05 = Раздел 2.1.1 Графа 9 строка 01", one(k2_3, 5, 3), Op::Eq,
     one(k2_1_1, 1, 9), false},
    {"Раздел 2.3 Графа 7 строка 02 = Раздел 2.1.1 Графа 6 строка 03", one(k2_3, 2, 7), Op::Eq,
     one(k2_1_1, 3, 6), false},
    {"Раздел 2.3 Графа 7 строка 03 = Раздел 2.1.1 Графа 7 строка 03", one(k2_3, 3, 7), Op::Eq,
     one(k2_1_1, 3, 7), false},
    {"Раздел 2.3 Графа 7 строка 04 = Раздел 2.1.1 Графа 8 строка 03", one(k2_3, 4, 7), Op::Eq,
     one(k2_1_1, 3, 8), false},
    {"Раздел 2.3 Графа 7 строка 05 = Раздел 2.1.1 Графа 9 строка 03", one(k2_3, 5, 7), Op::Eq,
     one(k2_1_1, 3, 9), false},
    {"Раздел 2.3 Графа 11 строка 02 = Раздел 2.1.1 Графа 6 строка 04", one(k2_3, 2, 11), Op::Eq,
     one(k2_1_1, 4, 6), false},
    {"Раздел 2.3 Графа 11 строка 03 = Раздел 2.1.1 Графа 7 строка 04", one(k2_3, 3, 11), Op::Eq,
     one(k2_1_1, 4, 7), false},
    {"Раздел 2.3 Графа 11 строка 04 = Раздел 2.1.1 Графа 8 строка 04", one(k2_3, 4, 11), Op::Eq,
     one(k2_1_1, 4, 8), false},
    {"Раздел 2.3 Графа 11 строка 05 = Раздел 2.1.1 Графа 9 строка 04", one(k2_3, 5, 11), Op::Eq,
     one(k2_1_1, 4, 9), false},
    {"Раздел 2.3 Графа 4 строка 05 = Раздел 2.1.2 Графа 8 строка 01 + Раздел 2.1.3 Графа 11 строка "
     "01",
     one(k2_3, 5, 4), Op::Eq, pair(k2_1_2, 1, 8, k2_1_3, 1, 11), false},
    {"Раздел 2.3 Графа 8 строка 05 = Раздел 2.1.2 Графа 8 строка 03 + Раздел 2.1.3 Графа 11 строка "
     "03",
     one(k2_3, 5, 8), Op::Eq, pair(k2_1_2, 3, 8, k2_1_3, 3, 11), false},
    {"Раздел 2.3 Графа 12 строка 05 = Раздел 2.1.2 Графа 8 строка 04 + Раздел 2.1.3 Графа 11 "
     "строка 05",
     one(k2_3, 5, 12), Op::Eq, pair(k2_1_2, 4, 8, k2_1_3, 5, 11), false},
    {"Раздел 2.3 Графа 5 строка 05 + Раздел 2.3 Графа 6 строка 05 = Раздел 2.1.3 Графа 19 строка "
     "01",
     pair(k2_3, 5, 5, k2_3, 5, 6), Op::Eq, one(k2_1_3, 1, 19), false},
    {"Раздел 2.3 Графа 9 строка 05 + Раздел 2.3 Графа 10 строка 05 = Раздел 2.1.3 Графа 19 строка "
     "03",
     pair(k2_3, 5, 9, k2_3, 5, 10), Op::Eq, one(k2_1_3, 3, 19), false},
    {"Раздел 2.3 Графа 13 строка 05 = Раздел 2.1.3 Графа 19 строка 05", one(k2_3, 5, 13), Op::Eq,
     one(k2_1_3, 5, 19), false},
    {"Раздел 2.6 Графа 3 строка 01 = Раздел 2.1.1 Графа 4 строка 01", one(k2_6, 1, 3), Op::Eq,
     one(k2_1_1, 1, 4), false},
    {"Раздел 2.6 Графа 4 строка 01 = Раздел 2.1.1 Графа 5 строка 01", one(k2_6, 1, 4), Op::Eq,
     one(k2_1_1, 1, 5), false},
    {"Раздел 2.6 Графа 5 строка 01 = Раздел 2.1.1 Графа 9 строка 01", one(k2_6, 1, 5), Op::Eq,
     one(k2_1_1, 1, 9), false},
    {"Раздел 2.6 Графа 6 строка 01 = Раздел 2.1.1 Графа 4 строка 03", one(k2_6, 1, 6), Op::Eq,
     one(k2_1_1, 3, 4), false},
    {"Раздел 2.6 Графа 7 строка 01 = Раздел 2.1.1 Графа 5 строка 03", one(k2_6, 1, 7), Op::Eq,
     one(k2_1_1, 3, 5), false},
    {"Раздел 2.6 Графа 8 строка 01 = Раздел 2.1.1 Графа 9 строка 03", one(k2_6, 1, 8), Op::Eq,
     one(k2_1_1, 3, 9), false},
    {"Раздел 2.6 Графа 9 строка 01 = Раздел 2.1.1 Графа 4 строка 04", one(k2_6, 1, 9), Op::Eq,
     one(k2_1_1, 4, 4), false},
    {"Раздел 2.6 Графа 10 строка 01 = Раздел 2.1.1 Графа 5 строка 04", one(k2_6, 1, 10), Op::Eq,
     one(k2_1_1, 4, 5), false},
    {"Раздел 2.6 Графа 11 строка 01 = Раздел 2.1.1 Графа 9 строка 04", one(k2_6, 1, 11), Op::Eq,
     one(k2_1_1, 4, 9), false},
    {"Раздел 2.3 Графа 3 строка 09 >= Раздел 2.7 Графа 4 строка 15", one(k2_3, 9, 3), Op::Ge,
     one(k2_7, 15, 4), false},
    {"Раздел 2.3 Графа 7 строка 09 >= Раздел 2.7 Графа 7 строка 15", one(k2_3, 9, 7), Op::Ge,
     one(k2_7, 15, 7), false},
    {"Раздел 2.3 Графа 3 строка 13 = Раздел 2.7 Графа 4 строка 17", one(k2_3, 13, 3), Op::Eq,
     one(k2_7, 17, 4), false},
    {"Раздел 2.3 Графа 7 строка 13 = Раздел 2.7 Графа 7 строка 17", one(k2_3, 13, 7), Op::Eq,
     one(k2_7, 17, 7), false},
    {"Раздел 2.3 Графа 3 строка 14 = Раздел 2.7 Графа 5 строка 17", one(k2_3, 14, 3), Op::Eq,
     one(k2_7, 17, 5), false},
    {"Раздел 2.3 Графа 7 строка 14 = Раздел 2.7 Графа 8 строка 17", one(k2_3, 14, 7), Op::Eq,
     one(k2_7, 17, 8), false},
    {"Раздел 2.3 Графа 11 строка 13 = Раздел 2.8 Графа 4 строка 02 + Раздел 2.8 Графа 6 строка 02",
     one(k2_3, 13, 11), Op::Eq, row(k2_8, 2, {4, 6}), false},
    {"Раздел 2.3 Графа 11 строка 14 = Раздел 2.8 Графа 5 строка 02 + Раздел 2.8 Графа 7 строка 02",
     one(k2_3, 14, 11), Op::Eq, row(k2_8, 2, {5, 7}), false},
    {"Раздел 2.7 Графа 3 строка 01 = Раздел 2.1.1 Графа 4 строка 01", one(k2_7, 1, 3), Op::Eq,
     one(k2_1_1, 1, 4), false},
    {"Раздел 2.7 Графа 4 строка 01 = Раздел 2.1.1 Графа 5 строка 01", one(k2_7, 1, 4), Op::Eq,
     one(k2_1_1, 1, 5), false},
    {"Раздел 2.7 Графа 5 строка 01 = Раздел 2.1.1 Графа 9 строка 01", one(k2_7, 1, 5), Op::Eq,
     one(k2_1_1, 1, 9), false},
    {"Раздел 2.7 Графа 6 строка 01 = Раздел 2.1.1 Графа 4 строка 03", one(k2_7, 1, 6), Op::Eq,
     one(k2_1_1, 3, 4), false},
    {"Раздел 2.7 Графа 7 строка 01 = Раздел 2.1.1 Графа 5 строка 03", one(k2_7, 1, 7), Op::Eq,
     one(k2_1_1, 3, 5), false},
    {"Раздел 2.7 Графа 8 строка 01 = Раздел 2.1.1 Графа 9 строка 03", one(k2_7, 1, 8), Op::Eq,
     one(k2_1_1, 3, 9), false},
    {"Раздел 2.9 Графа 4 строка 01 = Раздел 2.1.3 Графа 17 строка 01 - Раздел 2.1.3 Графа 19 "
     "строка 01",
     one(k2_9, 1, 4), Op::Eq, row(k2_1_3, 1, {17, -19}), true},
    {"Раздел 2.9 Графа 4 строка 02 = Раздел 2.1.3 Графа 17 строка 03 - Раздел 2.1.3 Графа 19 "
     "строка 03",
     one(k2_9, 2, 4), Op::Eq, row(k2_1_3, 3, {17, -19}), true},
    {"Раздел 2.9 Графа 4 строка 03 = Раздел 2.1.3 Графа 17 строка 05 - Раздел 2.1.3 Графа 19 "
     "строка 05",
     one(k2_9, 3, 4), Op::Eq, row(k2_1_3, 5, {17, -19}), true},
    {"Раздел 2.9 Графа 4 строка 04 = Раздел 2.1.3 Графа 17 строка 06 - Раздел 2.1.3 Графа 19 "
     "строка 06",
     one(k2_9, 4, 4), Op::Eq, row(k2_1_3, 6, {17, -19}), true},
    {"Раздел 2.9 Графа 4 строка 05 = Раздел 2.3 сумма граф (5+6+9+10+13) строки 02",
     one(k2_9, 5, 4), Op::Eq, row(k2_3, 2, {5, 6, 9, 10, 13}), true},
    {"Раздел 2.9 Графа 4 строка 06 = Раздел 2.3 сумма граф (5+6+9+10+13) строки 03",
     one(k2_9, 6, 4), Op::Eq, row(k2_3, 3, {5, 6, 9, 10, 13}), true},
    {"Раздел 2.9 Графа 4 строка 07 = Раздел 2.3 сумма граф (5+6+9+10+13) строки 04",
     one(k2_9, 7, 4), Op::Eq, row(k2_3, 4, {5, 6, 9, 10, 13}), true},
    {"Раздел 2.9 Графа 6 строка 04 = Раздел 2.3 сумма граф (5+6+9+10+13) строки 09",
     one(k2_9, 4, 6), Op::Eq, row(k2_3, 9, {5, 6, 9, 10, 13}), true},
    {"Раздел 2.10 Графа 4 строка 01 = Раздел 2.1.1 Графа 5 строка 05", one(k2_10, 1, 4), Op::Eq,
     one(k2_1_1, 5, 5), false},
    {"Раздел 2.10 Графа 5 строка 01 = Раздел 2.1.1 Графа 9 строка 05", one(k2_10, 1, 5), Op::Eq,
     one(k2_1_1, 5, 9), false},
    {"Раздел 2.10 Графа 6 строка 01 = Раздел 2.1.3 Графа 13 строка 06", one(k2_10, 1, 6), Op::Eq,
     one(k2_1_3, 6, 13), false},
    {"Раздел 2.10 Графа 7 строка 01 = Раздел 2.1.2 Графа 8 строка 05 + Раздел 2.1.3 Графа 11 "
     "строка 06",
     one(k2_10, 1, 7), Op::Eq, pair(k2_1_2, 5, 8, k2_1_3, 6, 11), false},
    {"Раздел 2.10 Графа 8 строка 01 = Раздел 2.1.3 Графа 17 строка 06", one(k2_10, 1, 8), Op::Eq,
     one(k2_1_3, 6, 17), false},
    {"Раздел 2.10 Графа 9 строка 01 = Раздел 2.1.3 Графа 19 строка 06", one(k2_10, 1, 9), Op::Eq,
     one(k2_1_3, 6, 19), false},
    {"Раздел 2.11 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 строка 05", one(k2_11, 1, 3), Op::Eq,
     one(k2_1_1, 5, 5), false},
    {"Раздел 2.11 Графа 6 строка 01 = Раздел 2.1.3 Графа 13 строка 06", one(k2_11, 1, 6), Op::Eq,
     one(k2_1_3, 6, 13), false},
    {"Раздел 2.11 Графа 8 строка 01 = Раздел 2.1.2 Графа 9 строка 05 + Раздел 2.1.3 Графа 12 "
     "строка 06",
     one(k2_11, 1, 8), Op::Eq, pair(k2_1_2, 5, 9, k2_1_3, 6, 12), false},
    {"Раздел 2.11 Графа 9 строка 01 = Раздел 2.1.3 Графа 17 строка 06", one(k2_11, 1, 9), Op::Eq,
     one(k2_1_3, 6, 17), false},
    {"Раздел 2.11 Графа 11 строка 01 = Раздел 2.1.3 Графа 20 строка 06", one(k2_11, 1, 11), Op::Eq,
     one(k2_1_3, 6, 20), false},
};

// The pupils at the end of the year: a running total of five cells of 2.2,
// 2.1.1 and 2.1.3 against column 13 of 2.1.3 row 06.
struct Term {
    // +1 adds the cell to the running total and -1 subtracts it; the sign also prints before the
    // value.
    int sign;
    int section;
    int row;
    int column;
};
// The order of the terms is the order of the printed text and of the cells the catalogue lists, so
// it must follow kYearEndName.
constexpr Term kYearEndTerms[] = {
    {+1, k2_2, 17, 3}, {+1, k2_2, 1, 3}, {-1, k2_2, 7, 3}, {+1, k2_1_1, 5, 5}, {-1, k2_1_3, 6, 17},
};

// The one cell the running total must match. checkYearEnd reads it with load.cell, so a missing
// row gives 0.
constexpr Term kYearEndRight = {+1, k2_1_3, 6, 13};
// Serves as the protocol name in checkYearEnd and as the catalogue name, so both show the same
// text.
constexpr const char* kYearEndName =
    "Раздел 2.2 графа 3 строка 17 + Раздел 2.2 графа 3 строка 01 - Раздел 2.2 графа 3 "
    "строка 07 + Раздел 2.1.1 графа 5 строка 05 - Раздел 2.1.3 графа 17 строка 06 = "
    "Раздел 2.1.3 графа 13 строка 06";

// Adds the raw terms and rounds the total once, then compares it in tenths with the right cell
// under form vo.
void checkYearEnd(const OrdinaryLoad& load, int vo, Protocol& out) {
    double total = 0;
    std::string terms;
    for (const Term& t : kYearEndTerms) {
        const char* sign = t.sign > 0 ? "+" : "-";
        // A missing row adds nothing and prints as "0", unlike the staff group, where a missing
        // row prints as empty.
        if (const LoadRow* r = load.find(vo, t.section, t.row)) {
            const double v = r->value(t.column);
            total += t.sign * v;
            terms += sign + valueText(v);
        } else {
            terms += sign + std::string("0");
        }
    }
    // The first term's sign is "+", which is dropped. With 100, 20, 5, 30 and 10 the text is
    // "100+20-5+30-10", whose total of 135 is compared with the right cell.
    if (!terms.empty() && terms.front() == '+')
        terms.erase(0, 1);
    const double right =
        load.cell(vo, kYearEndRight.section, kYearEndRight.row, kYearEndRight.column);
    if (tenths(total) != tenths(right))
        record(load, vo, kYearEndName, terms + " = " + valueText(right), tenths(total),
               tenths(right), out);
}

// ---- Group C: the end of the pass of 2.1.3 ------------------------------------

constexpr Rule kEnrolmentRules[] = {
    {"Раздел 2.1.2 Графа 6 строка 06 + Раздел 2.1.3 Графа 9 строка 07 = Раздел 2.1.3 Графа 13 "
     "строка 07",
     pair(k2_1_2, 6, 6, k2_1_3, 7, 9), Op::Eq, one(k2_1_3, 7, 13), false},
    {"Раздел 2.1.2 Графа 6 строка 07 + Раздел 2.1.3 Графа 9 строка 08 = Раздел 2.1.3 Графа 13 "
     "строка 08",
     pair(k2_1_2, 7, 6, k2_1_3, 8, 9), Op::Eq, one(k2_1_3, 8, 13), false},
    {"Раздел 2.1.2 Графа 6 строка 08 + Раздел 2.1.3 Графа 9 строка 09 = Раздел 2.1.3 Графа 13 "
     "строка 09",
     pair(k2_1_2, 8, 6, k2_1_3, 9, 9), Op::Eq, one(k2_1_3, 9, 13), false},
};

// ---- The catalogue ------------------------------------------------------------

// The cells a side reads, in the order its text names them.
void readsSide(CatalogueRatio& entry, const Side& side) {
    // Appends the side's cells to the entry in the order its name lists them. For a RowTerms side
    // each column is read from the same section and row.
    switch (side.kind) {
    case Side::Kind::Cell:
        entry.reads(side.section, side.row, side.columns[0]);
        return;
    case Side::Kind::RowTerms:
        for (int c : side.columns) {
            if (c == 0)
                break;
            // A subtracted column is still a cell the side reads, so only its number is listed and
            // the sign is dropped.
            entry.reads(side.section, side.row, std::abs(c));
        }
        return;
    case Side::Kind::TwoCells:
        entry.reads(side.section, side.row, side.columns[0]);
        entry.reads(side.section2, side.row2, side.column2);
        return;
    }
}

// Adds one catalogue entry per rule in [begin, end), each under the given pass, which must be the
// pass whose check runs those rules.
void catalogueRules(int pass, const Rule* begin, const Rule* end, RatioCatalogue& out) {
    const std::vector<int> studyForms(kStudyForms.begin(), kStudyForms.end());
    for (const Rule* rule = begin; rule != end; ++rule) {
        // The form list mirrors the filter in checkBetweenSections: {1} for a full-time-only rule,
        // otherwise 1, 3, 5 and 7.
        out.push_back({false,
                       pass,
                       0,
                       RatioKind::BetweenSides,
                       rule->fullTimeOnly ? std::vector<int>{kFullTime} : studyForms,
                       rule->name,
                       {}});
        // Both sides append to out.back(), so these calls must follow the push_back of their own
        // entry. The left side's cells come before the right side's.
        readsSide(out.back(), rule->left);
        readsSide(out.back(), rule->right);
    }
}

} // namespace

// Called for pass 0 by checkOrdinaryPass. Entries go to out in the order of the checks, which is
// the order readProtocol returns them, by rowid.
void checkBetweenSections(const OrdinaryLoad& load, Protocol& out) {
    // Staff ratios come first and only once. Then each form runs all student rules in table order,
    // followed by its year-end ratio.
    checkStaff(load, out);
    for (int vo : kStudyForms) {
        for (const Rule& rule : kStudentRules)
            if (!rule.fullTimeOnly || vo == kFullTime)
                check(load, vo, rule, out);
        checkYearEnd(load, vo, out);
    }
}

// Called by checkOrdinaryPass only in pass 5, the pass of 2.1.3. It checks the three enrolment
// ratios under each form in kStudyForms, with no full-time filter.
void checkBetweenSectionsOf213(const OrdinaryLoad& load, Protocol& out) {
    for (int vo : kStudyForms)
        for (const Rule& rule : kEnrolmentRules)
            check(load, vo, rule, out);
}

// Lists the ratios of checkBetweenSections in the same order, with the cells each reads. Names and
// reads must stay in step with the check functions above.
void catalogueBetweenSections(RatioCatalogue& out) {
    // Pass 0 is the pass in which checkBetweenSections runs.
    constexpr int pass = 0;
    // The staff ratios are listed under form 0 only, as checkStaff reads them.
    const std::vector<int> staffForm = {0};
    for (const StaffRule& rule : kStaffRules) {
        // Each staff entry reads column 3 of the 3.1.1 or 3.1.2 row, then of the 3.2 row, then of
        // the 3.3 row, matching a, b and c in checkStaff.
        out.push_back({false, pass, 0, RatioKind::StaffEqual, staffForm, rule.name, {}});
        out.back().reads(rule.section, rule.row, 3);
        out.back().reads(k3_2, rule.staffRow, 3);
        out.back().reads(k3_3, rule.staffRow, 3);
    }
    for (int r = 1; r <= kStaffWomenRows; ++r) {
        out.push_back({false, pass, 0, RatioKind::StaffWomen, staffForm, staffWomenName(r), {}});
        // Row r + 2 of 3.1.1 comes first, followed by the ten odd columns of row r of 3.3, as the
        // name prints them.
        out.back().reads(k3_1_1, r + 2, 12);
        for (int c : kStaffSumColumns)
            out.back().reads(k3_3, r, c);
    }
    // The student rules follow the staff entries, then comes the single year-end entry, matching
    // the order of checkBetweenSections.
    catalogueRules(pass, std::begin(kStudentRules), std::end(kStudentRules), out);
    out.push_back({false,
                   pass,
                   0,
                   RatioKind::YearEnd,
                   {kStudyForms.begin(), kStudyForms.end()},
                   kYearEndName,
                   {}});
    // The five terms come in text order, and the right cell is added last.
    for (const Term& t : kYearEndTerms)
        out.back().reads(t.section, t.row, t.column);
    out.back().reads(kYearEndRight.section, kYearEndRight.row, kYearEndRight.column);
}

void catalogueBetweenSectionsOf213(RatioCatalogue& out) {
    // Catalogued under pass k2_1_3, which is 5, the pass in which checkOrdinaryPass calls
    // checkBetweenSectionsOf213.
    catalogueRules(k2_1_3, std::begin(kEnrolmentRules), std::end(kEnrolmentRules), out);
}

} // namespace lun7::control
