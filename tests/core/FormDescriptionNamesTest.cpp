// The names of the delivered form description against the control ratios:
// a row or column that a ratio makes a sum of others says which ones it sums,
// and one that a ratio keeps below another names that other as its whole, so
// that a clerk reading a control message finds on the page what it names.
// Also the section list the tabs are built from and the number formats.
#include "FormDescriptionReader.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/TempFolder.h"

#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace lun7;
using namespace lun7::test;

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One spelling for the references of a name: "из гр. 6" and "из гр.6" alike,
// "Из" and "из" alike.
std::string normalised(std::string text) {
    text = replaceAll(text, "гр. ", "гр.");
    text = replaceAll(text, "стр. ", "стр.");
    return replaceAll(text, "Из ", "из ");
}

// The numbers of every "сумма строк …" (or "сумма гр. …", "сумма граф …") of a
// name, one set per occurrence: "02, 07, 14–19" or "6-9" or "4, 6, 8".
std::vector<std::set<int>> sumsNamed(const std::string& name,
                                     const std::vector<std::string>& keys) {
    std::vector<std::set<int>> sums;
    for (const auto& key : keys) {
        for (std::size_t at = name.find(key); at != std::string::npos;
             at = name.find(key, at + 1)) {
            std::set<int> numbers;
            std::size_t i = at + key.size();
            int pending = -1; // first number of a range
            while (i < name.size() && name[i] != ')' && name[i] != ';') {
                if (std::isdigit(static_cast<unsigned char>(name[i]))) {
                    std::size_t end = i;
                    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
                        ++end;
                    const int n = std::stoi(name.substr(i, end - i));
                    if (pending >= 0) {
                        for (int k = pending; k <= n; ++k)
                            numbers.insert(k);
                        pending = -1;
                    } else {
                        numbers.insert(n);
                    }
                    i = end;
                    // a range goes on with "-" or the en dash "–"
                    if (name.compare(i, 1, "-") == 0) {
                        pending = n;
                        ++i;
                    } else if (name.compare(i, 3, "–") == 0) {
                        pending = n;
                        i += 3;
                    }
                } else {
                    ++i;
                }
            }
            sums.push_back(numbers);
        }
    }
    return sums;
}

std::set<int> span(int first, int last, int step = 1) {
    std::set<int> s;
    for (int k = first; k <= last; k += step)
        s.insert(k);
    return s;
}

struct Sum {
    int section;
    int number; // row or form column
    std::vector<std::set<int>> sums;
};

// The rows that the ratios and the totals make sums of other rows.
const Sum kSumRows[] = {
    {3, 5, {{1, 3, 4}}},
    {4, 5, {{1, 3, 4}}},
    {5, 6, {{1, 3, 5}}},
    {6, 1, {span(2, 6)}},
    {6, 7, {{8, 9, 10, 11, 12, 15, 16}}},
    {7, 1, {span(2, 5)}},
    {7, 5, {span(6, 8)}},
    {10, 1, {{2, 7, 9, 11, 13, 15, 17, 19}}},
    {10, 3, {{4, 6}}},
    {11, 1, {{2, 17}}},
    {11, 2, {span(3, 6), {8, 10, 12, 13, 14, 15, 16}}},
    {13, 4, {span(1, 3), span(5, 7)}},
    {14, 1, {{2, 3}}},
    {15, 1, {span(2, 20)}},
    {16, 1, {{2, 7, 14, 15, 16, 17, 18, 19}}},
    {16, 7, {span(8, 13)}},
    {17, 2, {span(3, 8)}},
    {18, 5, {span(6, 11)}},
    {19, 5, {span(6, 11)}},
};

// The columns that the ratios make sums of other columns of the row.
const Sum kSumColumns[] = {
    {2, 3, {{4, 5}}},      {3, 5, {span(6, 9)}},     {4, 6, {{4, 5}}},
    {5, 9, {span(4, 8)}},  {5, 17, {{14, 15}}},      {5, 21, {span(22, 25)}},
    {6, 3, {span(4, 6)}},  {8, 3, {span(4, 6)}},     {13, 4, {{7, 9, 12, 14, 15}}},
    {18, 3, {span(4, 9)}}, {18, 10, {span(11, 16)}}, {19, 3, {span(4, 22, 2)}},
};

// A part and the reference to its whole that its name must carry (after
// normalised()). Only "<=" ratios between a part and its whole are listed:
// admitted against applications (2.1.1, 2.6 to 2.8) is a ratio of two
// quantities, not of a part, and names no whole.
struct Part {
    int section;
    int number;
    const char* whole;
};

const Part kPartRows[] = {
    {2, 2, "из стр.01"},       {3, 2, "из стр.01"},       {4, 2, "из стр.01"},
    {4, 6, "из стр.01"},       {4, 7, "из стр.03"},       {4, 8, "из стр.04"},
    {5, 2, "из стр.01"},       {5, 4, "из стр.03"},       {5, 7, "из стр.01"},
    {5, 8, "из стр.03"},       {5, 9, "из стр.05"},       {5, 10, "(гр.5 стр.05 подраздела 2.1.1)"},
    {5, 11, "(гр.17 стр.06)"}, {5, 12, "(гр.17 стр.06)"}, {5, 13, "(гр.17 стр.06)"},
    {5, 15, "из стр.14"},      {6, 13, "из стр.12"},      {6, 14, "из стр.13"},
    {7, 9, "из стр.02–04"},    {7, 10, "из стр.09"},      {7, 11, "из стр.10"},
    {7, 12, "из стр.01"},      {7, 13, "из стр.01"},      {7, 14, "из стр.13"},
    {8, 3, "из стр.02"},       {10, 3, "из стр.02"},      {10, 4, "из стр.03"},
    {10, 5, "из стр.04"},      {10, 8, "из стр.07"},      {10, 10, "из стр.09"},
    {10, 12, "из стр.11"},     {10, 14, "из стр.13"},     {10, 16, "из стр.15"},
    {10, 18, "из стр.17"},     {10, 20, "из стр.19"},     {11, 7, "из стр.06"},
    {11, 9, "из стр.08"},      {11, 11, "из стр.10"},     {11, 18, "из стр.17"},
    {16, 3, "из него"},     // 02 >= 03+04+05+06
    {17, 2, "в том числе"}, // 01 >= 02+09+10+11
};

// The window's own headings of 2.9 and 2.10 name no column number in some
// "из них" columns; there the part is named by "из них" alone.
const Part kPartColumns[] = {
    {2, 6, "из гр.5"},
    {4, 7, "из гр.6"},
    {4, 8, "из гр.6"},
    {4, 9, "из гр.6"},
    {5, 10, "из гр.9"},
    {5, 11, "из гр.9"},
    {5, 12, "из гр.9"},
    // 16 <= 15 in the classifier rows; 15 is part of 17, whose part the heading names
    {5, 16, "из гр.17"},
    {5, 18, "из гр.17"},
    {5, 19, "из гр.17"},
    {5, 20, "из гр.17"},
    {5, 22, "из гр.21"},
    {5, 23, "из гр.21"},
    {5, 24, "из гр.21"},
    {5, 25, "из гр.21"},
    {9, 5, "из гр.4"},
    {10, 5, "из гр.4"},
    {10, 8, "из гр.7"},
    {10, 11, "из гр.10"},
    {11, 5, "из гр.4"},
    {11, 8, "из гр.7"},
    {12, 5, "из гр.4"},
    {12, 7, "из гр.6"},
    {13, 5, "из гр.4"},
    {13, 6, "из гр.4"},
    {13, 8, "из них"},
    {13, 10, "из гр.9"},
    {13, 11, "из гр.9"},
    {13, 13, "из них"},
    {14, 5, "из них"},
    {14, 7, "из них"},
    {14, 9, "из них"},
    {15, 4, "из гр.3"},
    {15, 5, "из гр.3"},
    {15, 7, "из гр.6"},
    {15, 8, "из гр.6"},
    {15, 10, "из гр.9"},
    {15, 11, "из гр.9"},
    {16, 4, "из гр.3"},
    {16, 5, "из гр.4"},
    {16, 6, "из гр.4"},
    {16, 7, "из гр.4"},
    {16, 8, "из гр.4"},
    {16, 9, "из гр.3"},
    {16, 10, "из гр.3"},
    {16, 11, "из гр.3"},
    {16, 12, "из гр.3"},
    {16, 13, "из гр.3"},
    {17, 4, "из гр.3"},
    {17, 5, "из гр.4"},
    {17, 6, "из гр.4"},
    {17, 7, "из гр.4"},
    {17, 8, "из гр.4"},
    {17, 9, "из гр.3"},
    {17, 10, "из гр.3"},
    {17, 11, "из гр.3"},
    {17, 12, "из гр.3"},
    {17, 13, "из гр.3"},
    {18, 10, "из гр.3"},
    {19, 5, "из гр.4"},
    {19, 7, "из гр.6"},
    {19, 9, "из гр.8"},
    {19, 11, "из гр.10"},
    {19, 13, "из гр.12"},
    {19, 15, "из гр.14"},
    {19, 17, "из гр.16"},
    {19, 19, "из гр.18"},
    {19, 21, "из гр.20"},
    {19, 23, "из гр.22"},
};

class FormDescriptionNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder(TempFolder::Db::Head);
        conn_ = new db::Connection(folder_->openDatabase());
    }
    static void TearDownTestSuite() {
        delete conn_;
        delete folder_;
        conn_ = nullptr;
        folder_ = nullptr;
    }

    // Row names of every section, by section and row.
    static std::map<std::pair<int, int>, std::string> rowNames() {
        std::map<std::pair<int, int>, std::string> out;
        for (int section = 1; section <= 19; ++section)
            for (const auto& [number, row] : describedRows(*conn_, section))
                out[{section, number}] = row.name;
        return out;
    }

    // Headings of the value columns of every section's main grid, by section
    // and form column.
    static std::map<std::pair<int, int>, std::string> columnNames() {
        std::map<std::pair<int, int>, std::string> out;
        for (int section = 1; section <= 19; ++section)
            for (const auto& c : describedColumns(*conn_, section))
                if (c.type == 2)
                    out[{section, std::stoi(c.field.substr(2))}] = c.name;
        return out;
    }

    static TempFolder* folder_;
    static db::Connection* conn_;
};

TempFolder* FormDescriptionNames::folder_ = nullptr;
db::Connection* FormDescriptionNames::conn_ = nullptr;

// Every name that claims a sum claims the sum a ratio checks, and every sum a
// ratio checks is claimed by the name of its row or column.
void expectSums(const std::map<std::pair<int, int>, std::string>& names,
                const std::vector<Sum>& expected, const std::vector<std::string>& keys,
                const char* what) {
    std::map<std::pair<int, int>, std::vector<std::set<int>>> wanted;
    for (const auto& s : expected)
        wanted[{s.section, s.number}] = s.sums;
    for (const auto& [key, name] : names) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(key.first) + "/" +
                     std::to_string(key.second) + ": " + name);
        const auto it = wanted.find(key);
        const auto named = sumsNamed(name, keys);
        if (it == wanted.end()) {
            EXPECT_TRUE(named.empty()) << "names a sum that no ratio checks";
            continue;
        }
        EXPECT_EQ(named, it->second);
        wanted.erase(it);
    }
    for (const auto& [key, sums] : wanted)
        ADD_FAILURE() << what << " " << key.first << "/" << key.second << " is not described";
}

TEST_F(FormDescriptionNames, TotalsNameTheRowsAndColumnsTheyAddUp) {
    expectSums(rowNames(), {std::begin(kSumRows), std::end(kSumRows)}, {"сумма строк"}, "row");
    expectSums(columnNames(), {std::begin(kSumColumns), std::end(kSumColumns)},
               {"сумма гр.", "сумма граф"}, "column");
}

TEST_F(FormDescriptionNames, PartsNameTheirWhole) {
    const auto rows = rowNames();
    for (const auto& p : kPartRows) {
        const auto it = rows.find({p.section, p.number});
        ASSERT_NE(it, rows.end()) << "row " << p.section << "/" << p.number;
        EXPECT_NE(normalised(it->second).find(p.whole), std::string::npos)
            << "row " << p.section << "/" << p.number << ": " << it->second;
    }
    const auto cols = columnNames();
    for (const auto& p : kPartColumns) {
        const auto it = cols.find({p.section, p.number});
        ASSERT_NE(it, cols.end()) << "column " << p.section << "/GR" << p.number;
        EXPECT_NE(normalised(it->second).find(p.whole), std::string::npos)
            << "column " << p.section << "/GR" << p.number << ": " << it->second;
    }
}

// Students, applicants and graduates are whole persons (and 1.1 holds yes/no
// answers); the staff sections 3.1.1 to 3.3 count staff with one decimal, as
// staff numbers are reported (part-time posts), and their control ratios
// compare at tenths. Display and edit formats agree in the main and the
// appendix grids.
TEST_F(FormDescriptionNames, ValueColumnsShowAndTakeTheirSectionsPrecision) {
    for (int section = 1; section <= 19; ++section) {
        const std::string format = section >= 16 ? "0.0" : "0";
        for (const char* table : {"T_FORM_COL", "T_FORM_COL_Appendix"})
            for (const auto& c : describedColumns(*conn_, section, table)) {
                if (c.type != 2)
                    continue;
                EXPECT_EQ(c.displayFormat, format) << table << " " << section << " " << c.field;
                EXPECT_EQ(c.editFormat, format) << table << " " << section << " " << c.field;
            }
    }
}

// The tabs are placed by section number, the fixed tabs of the classifier
// sections at theirs, which holds only while exactly the other sections are
// built; the package needs the intake and enrolment sections and 3.1.1 filled.
TEST_F(FormDescriptionNames, SectionListBuildsTheOtherTabsAndRequiresTheCoreSections) {
    const char* const codes[] = {"1.1",  "1.2",   "2.1.1", "2.1.2", "2.1.3", "2.2", "2.3",
                                 "2.4",  "2.5",   "2.6",   "2.7",   "2.8",   "2.9", "2.10",
                                 "2.11", "3.1.1", "3.1.2", "3.2",   "3.3"};
    const std::set<int> fixed = {3, 4, 5, 13, 14};
    const std::set<int> required = {3, 4, 5, 6, 7, 16};
    db::Statement st(*conn_, "SELECT ID_SECTION, ID_TYPE, NAME, NAME_SHORT, CAPTION, InRep "
                             "FROM T_SECTION WHERE ID_FORM = :F ORDER BY ID_SECTION;");
    st.bind(":F", kForm);
    int expected = 1;
    while (st.step()) {
        const int section = static_cast<int>(st.getInt(0));
        SCOPED_TRACE("section " + std::to_string(section));
        ASSERT_EQ(section, expected++);
        EXPECT_EQ(st.getInt(1) == 2, fixed.count(section) == 0);
        EXPECT_EQ(st.getText(2), std::string("Раздел ") + codes[section - 1]);
        EXPECT_EQ(st.getText(3), std::string("Раздел ") + codes[section - 1]);
        EXPECT_FALSE(st.getText(4).empty());
        if (required.count(section)) {
            EXPECT_EQ(st.getInt(5), 1);
        }
    }
    EXPECT_EQ(expected, 20);
}

} // namespace
