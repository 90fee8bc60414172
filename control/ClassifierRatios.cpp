// The control ratios inside each classifier row of a section: columns of one
// row against each other, the row found by its own ID_ROW and classifier value.
#include "ControlModel.h"
#include "RatioCatalogue.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lun7::control {
namespace {

// One ratio of a classifier row. With op "=" it is column left against the
// sum of the columns of list; with "<=" column left against the single column
// that list names.
struct Ratio {
    int section;
    int left;
    const char* op;
    const char* list;
};

// clang-format off
constexpr Ratio kRatios[] = {
    // 2.1.1
    {3, 5, "=", "6+7+8+9"}, {3, 5, "<=", "4"},
    // 2.1.2
    {4, 6, "=", "4+5"}, {4, 7, "<=", "6"}, {4, 8, "<=", "6"}, {4, 9, "<=", "6"},
    // 2.1.3
    {5, 9, "=", "4+5+6+7+8"}, {5, 10, "<=", "9"}, {5, 11, "<=", "9"}, {5, 12, "<=", "9"},
    {5, 17, "=", "14+15"}, {5, 16, "<=", "15"}, {5, 18, "<=", "17"}, {5, 19, "<=", "17"},
    {5, 20, "<=", "17"}, {5, 21, "=", "22+23+24+25"},
    // 2.9
    {13, 4, "=", "7+9+12+14+15"}, {13, 5, "<=", "4"}, {13, 6, "<=", "4"}, {13, 8, "<=", "7"},
    {13, 10, "<=", "9"}, {13, 11, "<=", "9"}, {13, 13, "<=", "12"},
    // 2.10
    {14, 5, "<=", "4"}, {14, 7, "<=", "6"}, {14, 9, "<=", "8"},
};
// clang-format on

std::vector<int> columnsOf(std::string_view list) {
    std::vector<int> columns;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find('+', pos);
        if (end == std::string_view::npos)
            end = list.size();
        columns.push_back(std::stoi(std::string(list.substr(pos, end - pos))));
        pos = end + 1;
    }
    return columns;
}

ErrorEntry entryOf(const ClassifierLoad& load, const LoadRow& row, std::string name,
                   std::string err, double left, double right) {
    ErrorEntry entry;
    entry.id = load.institution();
    entry.form = load.form();
    entry.vo = row.vo;
    entry.section = row.section;
    entry.strk = row.row;
    entry.dicVal = row.dicVal;
    entry.name = std::move(name);
    entry.err = std::move(err);
    entry.leftSide = R(left);
    entry.rightSide = R(right);
    return entry;
}

bool isSum(const Ratio& ratio) {
    return std::string_view(ratio.op) == "=";
}

// The text of a ratio in the classifier row numbered `number` (its digits):
// the row number as the protocol writes it here is "0" and the number.
std::string ratioName(const Ratio& ratio, const std::string& number) {
    const std::string n = "0" + number;
    const std::string a = std::to_string(ratio.left);
    if (isSum(ratio))
        return "Графа " + a + " строка " + n + " =  Сумме граф (" + ratio.list + ") строки " + n;
    return "Графа " + a + " строка " + n + " <=  Графа " + std::to_string(std::stoi(ratio.list)) +
           " строка " + n;
}

void check(const ClassifierLoad& load, const LoadRow& row, const Ratio& ratio, Protocol& out) {
    const double left = row.value(ratio.left);
    if (isSum(ratio)) {
        double right = 0;
        std::string terms;
        for (int column : columnsOf(ratio.list)) {
            right += row.value(column);
            terms += (terms.empty() ? "" : "+") + valueText(row.value(column));
        }
        if (R(left) != R(right))
            out.push_back(entryOf(load, row, ratioName(ratio, std::to_string(row.row)),
                                  valueText(left) + " = " + terms, left, right));
    } else {
        const int b = std::stoi(ratio.list);
        const double right = row.value(b);
        if (R(left) > R(right))
            out.push_back(entryOf(load, row, ratioName(ratio, std::to_string(row.row)),
                                  valueText(left) + " <= " + valueText(right), left, right));
    }
}

} // namespace

void checkClassifierRows(const ClassifierLoad& load, int section, Protocol& out) {
    for (int vo : passForms(section))
        for (const LoadRow& row : load.rows()) {
            if (row.section != section || row.vo != vo)
                continue;
            for (const Ratio& ratio : kRatios)
                if (ratio.section == section)
                    check(load, row, ratio, out);
        }
}

void catalogueClassifierRows(int section, RatioCatalogue& out) {
    const std::vector<int> forms = passForms(section);
    if (forms.empty())
        return;
    for (const Ratio& ratio : kRatios) {
        if (ratio.section != section)
            continue;
        out.push_back({true,
                       section,
                       section,
                       isSum(ratio) ? RatioKind::ClassifierSum : RatioKind::ClassifierCell,
                       forms,
                       ratioName(ratio, kClassifierRowPlaceholder),
                       {}});
        out.back().reads(section, 0, ratio.left);
        for (int column : columnsOf(ratio.list))
            out.back().reads(section, 0, column);
    }
}

} // namespace lun7::control
