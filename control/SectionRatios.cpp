// The control ratios inside one section: one table of lines, evaluated by one
// routine per kind. The order of the lines is the order of the checks and the
// texts they build are the protocol's texts, so both are kept exactly.
#include "ControlModel.h"
#include "RatioCatalogue.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lun7::control {
namespace {

enum class Kind {
    RCell, // along the rows: column a of row r against column b of row r
    RSum,  // along the rows: column a of row r against the sum of listed columns of row r
    CRow,  // along the columns: row AA of column c against row BB of column c
    CSum,  // along the columns: row AA of column c against the sum of listed rows of column c
};

bool alongRows(Kind kind) {
    return kind == Kind::RCell || kind == Kind::RSum;
}

// One line of a section's table. from..to are rows for the R kinds and columns
// for the C kinds; left and right are columns for the R kinds and rows for the
// C kinds; list names the columns of an R-sum or the rows of a C-sum, exactly
// as the ratio's text shows it.
struct Ratio {
    int section;
    Kind kind;
    int from;
    int to;
    int left;
    const char* op;
    int right;                  // R-cell, C-row
    const char* list = nullptr; // R-sum, C-sum
};

constexpr Kind RCell = Kind::RCell;
constexpr Kind RSum = Kind::RSum;
constexpr Kind CRow = Kind::CRow;
constexpr Kind CSum = Kind::CSum;

// clang-format off
constexpr Ratio kRatios[] = {
    // 1.2
    {2, RSum, 1, 3, 3, "=", 0, "4+5"},
    {2, RCell, 1, 3, 6, "<=", 5},
    {2, CRow, 3, 6, 2, "<=", 1},
    // 2.1.1
    {3, CRow, 4, 9, 2, "<=", 1},
    // 2.1.2
    {4, CRow, 4, 9, 2, "<=", 1},
    {4, CRow, 4, 9, 6, "<=", 1},
    {4, CRow, 4, 9, 7, "<=", 3},
    {4, CRow, 4, 9, 8, "<=", 4},
    {4, RSum, 6, 8, 6, "=", 0, "4+5"},
    // 2.1.3
    {5, CRow, 4, 25, 2, "<=", 1},
    {5, CRow, 4, 25, 4, "<=", 3},
    {5, CRow, 4, 25, 7, "<=", 1},
    {5, CRow, 4, 25, 8, "<=", 3},
    {5, CRow, 4, 25, 9, "<=", 5},
    {5, RSum, 7, 9, 9, "=", 0, "4+5+6+7+8"},
    // 2.2
    {6, RSum, 1, 16, 3, "=", 0, "4+5+6"},
    {6, CSum, 3, 6, 1, "=", 0, "02+03+04+05+06"},
    {6, CSum, 3, 6, 7, "=", 0, "08+09+10+11+12+15+16"},
    {6, CRow, 3, 6, 13, "<=", 12},
    {6, CRow, 3, 6, 14, "<=", 13},
    // 2.3
    {7, CSum, 3, 13, 1, "=", 0, "02+03+04+05"},
    {7, CSum, 3, 13, 5, "=", 0, "06+07+08"},
    {7, CSum, 3, 13, 9, "<=", 0, "02+03+04"},
    {7, CRow, 3, 13, 10, "<=", 9},
    {7, CRow, 3, 13, 11, "<=", 10},
    {7, CRow, 3, 13, 12, "<=", 1},
    {7, CRow, 3, 13, 13, "<=", 1},
    {7, CRow, 3, 13, 14, "<=", 13},
    // 2.4
    {8, RSum, 1, 4, 3, "=", 0, "4+5+6"},
    {8, CRow, 3, 6, 3, "<=", 2},
    // 2.5
    {9, RCell, 1, 3, 5, "<=", 4},
    // 2.6
    {10, RCell, 1, 20, 4, "<=", 3},
    {10, RCell, 1, 20, 5, "<=", 4},
    {10, RCell, 1, 20, 7, "<=", 6},
    {10, RCell, 1, 20, 8, "<=", 7},
    {10, RCell, 1, 20, 10, "<=", 9},
    {10, RCell, 1, 20, 11, "<=", 10},
    {10, CSum, 3, 8, 1, "=", 0, "02+07+09+11+13+15+17+19"},
    {10, CSum, 3, 8, 3, "=", 0, "04+06"},
    {10, CRow, 3, 8, 3, "<=", 2},
    {10, CRow, 3, 8, 4, "<=", 3},
    {10, CRow, 3, 8, 5, "<=", 4},
    {10, CRow, 3, 8, 8, "<=", 7},
    {10, CRow, 3, 8, 10, "<=", 9},
    {10, CRow, 3, 8, 12, "<=", 11},
    {10, CSum, 9, 11, 1, "=", 0, "13+15+17+19"},
    {10, CRow, 3, 11, 14, "<=", 13},
    {10, CRow, 3, 11, 16, "<=", 15},
    {10, CRow, 3, 11, 18, "<=", 17},
    {10, CRow, 3, 11, 20, "<=", 19},
    // 2.7
    {11, RCell, 1, 18, 5, "<=", 4},
    {11, RCell, 1, 18, 8, "<=", 7},
    {11, CSum, 3, 8, 1, "=", 0, "02+17"},
    {11, CSum, 3, 8, 2, "=", 0, "03+04+05+06"},
    {11, CSum, 3, 8, 2, "=", 0, "08,10,12,13,14,15,16"},
    {11, CRow, 3, 8, 7, "<=", 6},
    {11, CRow, 3, 8, 11, "<=", 10},
    {11, CRow, 3, 8, 18, "<=", 17},
    {11, CRow, 3, 8, 9, "<=", 8},
    // 2.8
    {12, RCell, 1, 2, 4, "<=", 3},
    {12, RCell, 1, 2, 6, "<=", 3},
    {12, RCell, 1, 2, 5, "<=", 4},
    {12, RCell, 1, 2, 7, "<=", 6},
    // 2.9
    {13, RSum, 1, 7, 4, "=", 0, "7+9+12+14+15"},
    {13, RCell, 1, 7, 5, "<=", 4},
    {13, RCell, 1, 7, 6, "<=", 4},
    {13, RCell, 1, 7, 8, "<=", 7},
    {13, RCell, 1, 7, 10, "<=", 9},
    {13, RCell, 1, 7, 11, "<=", 9},
    {13, RCell, 1, 7, 13, "<=", 12},
    {13, CSum, 4, 15, 4, "=", 0, "01+02+03"},
    {13, CSum, 4, 15, 4, "=", 0, "05+06+07"},
    // 2.10
    {14, RCell, 1, 6, 5, "<=", 4},
    {14, RCell, 1, 6, 7, "<=", 6},
    {14, RCell, 1, 6, 9, "<=", 8},
    {14, CSum, 4, 9, 1, "=", 0, "02+03"},
    // 2.11
    {15, RCell, 1, 20, 4, "<=", 3},
    {15, RCell, 1, 20, 5, "<=", 3},
    {15, RCell, 1, 20, 7, "<=", 6},
    {15, RCell, 1, 20, 8, "<=", 6},
    {15, RCell, 1, 20, 10, "<=", 9},
    {15, RCell, 1, 20, 11, "<=", 9},
    {15, CSum, 3, 11, 1, "=", 0, "02-20"},
    // 3.1.1
    {16, CSum, 3, 13, 1, "=", 0, "02+07+14+15+16+17+18+19"},
    {16, CSum, 3, 13, 7, "=", 0, "08+09+10+11+12+13"},
    {16, CSum, 3, 13, 2, ">=", 0, "03+04+05+06"},
    {16, RSum, 1, 20, 4, ">=", 0, "5+6"},
    {16, RSum, 1, 20, 4, ">=", 0, "7+8"},
    {16, RSum, 1, 20, 3, ">=", 0, "9+10+11"},
    {16, RCell, 1, 20, 4, "<=", 3},
    {16, RCell, 1, 20, 12, "<=", 3},
    {16, RCell, 1, 20, 13, "<=", 3},
    // 3.1.2
    {17, CSum, 3, 13, 1, ">=", 0, "02+09+10+11"},
    {17, CSum, 3, 13, 2, "=", 0, "03+04+05+06+07+08"},
    {17, RSum, 1, 11, 4, ">=", 0, "5+6"},
    {17, RSum, 1, 11, 4, ">=", 0, "7+8"},
    {17, RSum, 1, 11, 3, ">=", 0, "9+10+11"},
    {17, RCell, 1, 11, 4, "<=", 3},
    {17, RCell, 1, 11, 12, "<=", 3},
    {17, RCell, 1, 11, 13, "<=", 3},
    // 3.2
    {18, CSum, 3, 16, 5, "=", 0, "06+07+08+09+10+11"},
    {18, RSum, 1, 13, 3, "=", 0, "4+5+6+7+8+9"},
    {18, RSum, 1, 13, 10, "=", 0, "11+12+13+14+15+16"},
    {18, RCell, 1, 13, 10, "<=", 3},
    // 3.3
    {19, CSum, 3, 23, 5, "=", 0, "06+07+08+09+10+11"},
    {19, RSum, 1, 13, 3, "=", 0, "4+6+8+10+12+14+16+18+20+22"},
    {19, RCell, 1, 13, 5, "<=", 4},
    {19, RCell, 1, 13, 7, "<=", 6},
    {19, RCell, 1, 13, 9, "<=", 8},
    {19, RCell, 1, 13, 11, "<=", 10},
    {19, RCell, 1, 13, 13, "<=", 12},
    {19, RCell, 1, 13, 15, "<=", 14},
    {19, RCell, 1, 13, 17, "<=", 16},
    {19, RCell, 1, 13, 19, "<=", 18},
    {19, RCell, 1, 13, 21, "<=", 20},
    {19, RCell, 1, 13, 23, "<=", 22},
};
// clang-format on

// The five ratios of fixed cells of 2.1.3, after its blocks. The names are the
// protocol's texts as the form has them: the "c" of "cтрока" is a Latin c, and
// the first one ends in two spaces.
struct FixedCell {
    int section;
    int row;
    int column;
};
struct FixedRatio {
    const char* name;
    FixedCell left;
    FixedCell right;
};
constexpr int kSection213 = 5;
constexpr FixedRatio kFixed213[] = {
    {"Строка 11 <= Графа 17 cтрока 06  ", {5, 11, 4}, {5, 6, 17}},
    {"Строка 12 <= Графа 17 cтрока 06", {5, 12, 4}, {5, 6, 17}},
    {"Строка 13 <= Графа 17 cтрока 06", {5, 13, 4}, {5, 6, 17}},
    {"Строка 15 <= Строка 14", {5, 15, 4}, {5, 14, 4}},
    {"Строка 10 <= Раздел 2.1.1 графа 5 строка 05", {5, 10, 4}, {3, 5, 5}},
};

// The numbers a list text names: "4+5", "08,10,12", "02-20" (a range).
std::vector<int> numbersOf(std::string_view list) {
    std::vector<int> numbers;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find_first_of("+,", pos);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string item(list.substr(pos, end - pos));
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            numbers.push_back(std::stoi(item));
        } else {
            const int last = std::stoi(item.substr(dash + 1));
            for (int n = std::stoi(item.substr(0, dash)); n <= last; ++n)
                numbers.push_back(n);
        }
        pos = end + 1;
    }
    return numbers;
}

bool violated(std::string_view op, double left, double right) {
    const double l = R(left);
    const double r = R(right);
    if (op == "<=")
        return l > r;
    if (op == ">=")
        return l < r;
    return l != r;
}

// The texts of the kinds, for the ratio at row or column n: the evaluator
// writes them into its entries, the catalogue lists them.
std::string rCellName(const Ratio& ratio, int row) {
    const std::string nn = rowText(row);
    return "Графа " + std::to_string(ratio.left) + " строка " + nn + " " + ratio.op + "  Графа " +
           std::to_string(ratio.right) + " строка " + nn;
}

std::string rSumName(const Ratio& ratio, int row) {
    const std::string nn = rowText(row);
    return "Графа " + std::to_string(ratio.left) + " строка " + nn + " " + ratio.op +
           "  Сумме граф (" + ratio.list + ") строки " + nn;
}

std::string cRowName(const Ratio& ratio, int column) {
    const std::string c = std::to_string(column);
    return "Строка " + rowText(ratio.left) + " графа " + c + " " + ratio.op + " Строка " +
           rowText(ratio.right) + " графа " + c;
}

std::string cSumName(const Ratio& ratio, int column) {
    const std::string c = std::to_string(column);
    return "Строка " + rowText(ratio.left) + " графа " + c + " " + ratio.op + " Сумме строк (" +
           ratio.list + ") графы " + c;
}

// The numbers a line's list names, in the order an R-sum adds its columns
// and, sorted, in the order a C-sum adds its rows; each list is read once, not
// at every check.
struct LineNumbers {
    std::vector<int> listed;
    std::vector<int> sorted;
};
const LineNumbers& numbersOfLine(const Ratio& ratio) {
    static const std::vector<LineNumbers> lines = [] {
        std::vector<LineNumbers> out;
        for (const Ratio& line : kRatios) {
            LineNumbers numbers;
            if (line.list) {
                numbers.listed = numbersOf(line.list);
                numbers.sorted = numbers.listed;
                std::sort(numbers.sorted.begin(), numbers.sorted.end());
            }
            out.push_back(std::move(numbers));
        }
        return out;
    }();
    return lines[std::size_t(&ratio - std::begin(kRatios))];
}

// The columns of an R-sum in the order it adds them.
const std::vector<int>& sumColumns(const Ratio& ratio) {
    return numbersOfLine(ratio).listed;
}

// The rows of a C-sum in the order it adds them.
const std::vector<int>& sumRows(const Ratio& ratio) {
    return numbersOfLine(ratio).sorted;
}

// Calls visit(ratio, n) for each check of a section under one form of study,
// in the order of the entries: block by block, where a block is consecutive
// lines of the section over the same range, and within a block position n by
// position, the lines in table order at each.
template <typename Visit> void forEachCheck(int section, Visit&& visit) {
    const Ratio* const end = std::end(kRatios);
    const Ratio* line = std::find_if(std::begin(kRatios), end,
                                     [&](const Ratio& r) { return r.section == section; });
    while (line != end && line->section == section) {
        const Ratio* blockEnd = line;
        while (blockEnd != end && blockEnd->section == section &&
               alongRows(blockEnd->kind) == alongRows(line->kind) && blockEnd->from == line->from &&
               blockEnd->to == line->to)
            ++blockEnd;
        for (int n = line->from; n <= line->to; ++n)
            for (const Ratio* ratio = line; ratio != blockEnd; ++ratio)
                visit(*ratio, n);
        line = blockEnd;
    }
}

// A cell for the texts of the C kinds: its value, or nothing when its row is missing.
std::string cellText(const OrdinaryLoad& load, int vo, int section, int row, int column) {
    const LoadRow* found = load.find(vo, section, row);
    return found ? valueText(found->value(column)) : std::string();
}

class SectionCheck {
public:
    SectionCheck(const OrdinaryLoad& load, int section, Protocol& out)
        : load_(load), section_(section), out_(out) {}

    void run(int vo) {
        vo_ = vo;
        forEachCheck(section_, [this](const Ratio& ratio, int n) { check(ratio, n); });
        if (section_ == kSection213)
            for (const FixedRatio& fixed : kFixed213)
                check(fixed);
    }

private:
    void check(const Ratio& ratio, int n) {
        switch (ratio.kind) {
        case Kind::RCell:
            return checkRCell(ratio, n);
        case Kind::RSum:
            return checkRSum(ratio, n);
        case Kind::CRow:
            return checkCRow(ratio, n);
        case Kind::CSum:
            return checkCSum(ratio, n);
        }
    }

    void checkRCell(const Ratio& ratio, int row) {
        const LoadRow* found = load_.find(vo_, section_, row);
        if (!found)
            return;
        const double left = found->value(ratio.left);
        const double right = found->value(ratio.right);
        if (!violated(ratio.op, left, right))
            return;
        record(row, rCellName(ratio, row),
               valueText(left) + " " + ratio.op + " " + valueText(right), left, right);
    }

    void checkRSum(const Ratio& ratio, int row) {
        const LoadRow* found = load_.find(vo_, section_, row);
        if (!found)
            return;
        const double left = found->value(ratio.left);
        double right = 0;
        std::string terms;
        for (int column : sumColumns(ratio)) {
            right += found->value(column);
            terms += (terms.empty() ? "" : "+") + valueText(found->value(column));
        }
        if (!violated(ratio.op, left, right))
            return;
        record(row, rSumName(ratio, row), valueText(left) + " " + ratio.op + " " + terms, left,
               right);
    }

    void checkCRow(const Ratio& ratio, int column) {
        const double left = load_.cell(vo_, section_, ratio.left, column);
        const double right = load_.cell(vo_, section_, ratio.right, column);
        if (!violated(ratio.op, left, right))
            return;
        record(0, cRowName(ratio, column),
               cellText(load_, vo_, section_, ratio.left, column) + " " + ratio.op + " " +
                   cellText(load_, vo_, section_, ratio.right, column),
               left, right);
    }

    void checkCSum(const Ratio& ratio, int column) {
        const double left = load_.cell(vo_, section_, ratio.left, column);
        double right = 0;
        std::string terms;
        for (int row : sumRows(ratio)) {
            const LoadRow* found = load_.find(vo_, section_, row);
            const double value = found ? found->value(column) : 0.0;
            right += value;
            terms += "+" + (found ? valueText(value) : std::string("0"));
        }
        if (!violated(ratio.op, left, right))
            return;
        if (!terms.empty() && terms.front() == '+')
            terms.erase(0, 1);
        record(0, cSumName(ratio, column),
               cellText(load_, vo_, section_, ratio.left, column) + " " + ratio.op + " " + terms,
               left, right);
    }

    void check(const FixedRatio& fixed) {
        const FixedCell& l = fixed.left;
        const FixedCell& r = fixed.right;
        const double left = load_.cell(vo_, l.section, l.row, l.column);
        const double right = load_.cell(vo_, r.section, r.row, r.column);
        if (!violated("<=", left, right))
            return;
        record(0, fixed.name,
               cellText(load_, vo_, l.section, l.row, l.column) +
                   " <= " + cellText(load_, vo_, r.section, r.row, r.column),
               left, right);
    }

    void record(int strk, std::string name, std::string err, double left, double right) {
        ErrorEntry entry;
        entry.id = load_.institution();
        entry.form = load_.form();
        entry.vo = vo_;
        entry.section = section_;
        entry.strk = strk;
        entry.dicVal = 0;
        entry.name = std::move(name);
        entry.err = std::move(err);
        entry.leftSide = R(left);
        entry.rightSide = R(right);
        out_.push_back(std::move(entry));
    }

    const OrdinaryLoad& load_;
    int section_;
    Protocol& out_;
    int vo_ = 0;
};

} // namespace

void checkSectionRatios(const OrdinaryLoad& load, int section, Protocol& out) {
    SectionCheck check(load, section, out);
    for (int vo : passForms(section))
        check.run(vo);
}

void checkSectionRatios(const OrdinaryLoad& load, int section, int vo, Protocol& out) {
    const std::vector<int> forms = passForms(section);
    if (std::find(forms.begin(), forms.end(), vo) == forms.end())
        return;
    SectionCheck check(load, section, out);
    check.run(vo);
}

void catalogueSectionRatios(int section, RatioCatalogue& out) {
    const std::vector<int> forms = passForms(section);
    if (forms.empty())
        return;
    auto line = [&](RatioKind kind, std::string name) -> CatalogueRatio& {
        out.push_back({false, section, section, kind, forms, std::move(name), {}});
        return out.back();
    };
    forEachCheck(section, [&](const Ratio& ratio, int n) {
        switch (ratio.kind) {
        case Kind::RCell: {
            CatalogueRatio& entry = line(RatioKind::RowCell, rCellName(ratio, n));
            entry.reads(section, n, ratio.left);
            entry.reads(section, n, ratio.right);
            break;
        }
        case Kind::RSum: {
            CatalogueRatio& entry = line(RatioKind::RowSum, rSumName(ratio, n));
            entry.reads(section, n, ratio.left);
            for (int column : sumColumns(ratio))
                entry.reads(section, n, column);
            break;
        }
        case Kind::CRow: {
            CatalogueRatio& entry = line(RatioKind::ColumnRow, cRowName(ratio, n));
            entry.reads(section, ratio.left, n);
            entry.reads(section, ratio.right, n);
            break;
        }
        case Kind::CSum: {
            CatalogueRatio& entry = line(RatioKind::ColumnSum, cSumName(ratio, n));
            entry.reads(section, ratio.left, n);
            for (int row : sumRows(ratio))
                entry.reads(section, row, n);
            break;
        }
        }
    });
    if (section == kSection213)
        for (const FixedRatio& fixed : kFixed213) {
            CatalogueRatio& entry = line(RatioKind::FixedCells, fixed.name);
            entry.reads(fixed.left.section, fixed.left.row, fixed.left.column);
            entry.reads(fixed.right.section, fixed.right.row, fixed.right.column);
        }
}

} // namespace lun7::control
