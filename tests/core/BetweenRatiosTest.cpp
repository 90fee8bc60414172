// The control ratios between sections: what each one reads, how it rounds and
// what its protocol entry says.
#include "control/ControlModel.h"
#include "control/RatioCatalogue.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace lun7::control;

namespace {

constexpr std::int64_t kInstitution = 7;
constexpr int kForm = 21;

// A cell of the form: section ID, row, column.
struct Cell {
    int section, row, column;
    auto operator<=>(const Cell&) const = default;
};

// A cell and its value; NaN leaves the row without that column.
struct Put {
    int section, row, column;
    double value;
};

// A load of the given cells under one form of study; cells of the same row
// share it.
OrdinaryLoad load(int vo, const std::vector<Put>& puts) {
    std::map<std::tuple<int, int>, LoadRow> rows;
    for (const Put& p : puts) {
        LoadRow& r = rows[{p.section, p.row}];
        r.vo = vo;
        r.section = p.section;
        r.row = p.row;
        if (p.column >= kFirstColumn)
            r.values[std::size_t(p.column - kFirstColumn)] = p.value;
    }
    std::vector<LoadRow> list;
    for (auto& [key, r] : rows)
        list.push_back(r);
    return OrdinaryLoad::fromRows(kInstitution, kForm, list);
}

// The row exists, every cell empty.
Put rowOnly(int section, int row) {
    return {section, row, 0, 0};
}

Protocol passZero(const OrdinaryLoad& l) {
    Protocol out;
    checkBetweenSections(l, out);
    return out;
}

// name → ERR of every entry, checking the fields every between-section entry shares.
std::vector<std::pair<std::string, std::string>> texts(const Protocol& p, int vo) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const ErrorEntry& e : p) {
        EXPECT_EQ(e.id, kInstitution);
        EXPECT_EQ(e.form, kForm);
        EXPECT_EQ(e.vo, vo);
        EXPECT_EQ(e.section, 0);
        EXPECT_EQ(e.strk, 0);
        EXPECT_EQ(e.dicVal, 0);
        result.emplace_back(e.name, e.err);
    }
    return result;
}

using Texts = std::vector<std::pair<std::string, std::string>>;

// The ERR texts of the entries of one ratio.
std::vector<std::string> errsOf(const Protocol& p, const std::string& name) {
    std::vector<std::string> errs;
    for (const ErrorEntry& e : p)
        if (e.name == name)
            errs.push_back(e.err);
    return errs;
}

constexpr int k2_1_1 = 3, k2_1_2 = 4, k2_1_3 = 5, k2_2 = 6, k2_3 = 7, k2_7 = 11, k2_9 = 13;
constexpr int k3_1_1 = 16, k3_2 = 18, k3_3 = 19;

const char* const kStaffRow03 = "Раздел 3.1.1 Графа 3 строка 03 = Раздел 3.2 Графа 3 строка 01 = "
                                "Раздел 3.3 Графа 3 строка 01";

TEST(BetweenRatios, StaffCellsCompareThreeWaysInOneEntry) {
    struct Case {
        double a, b, c;
        Texts expected;
    } cases[] = {
        {5, 5, 4, {{kStaffRow03, "5 = 5 = 4"}}},
        {5, 6, 4, {{kStaffRow03, "5 = 6 = 4"}}},
        {5, 6, 6, {{kStaffRow03, "5 = 6 = 6"}}},
        {5.04, 5, 4.96, {}}, // each rounds to 5.0
        {5.5, 5.5, 5.5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        auto l = load(0, {{k3_1_1, 3, 3, c.a}, {k3_2, 1, 3, c.b}, {k3_3, 1, 3, c.c}});
        EXPECT_EQ(texts(passZero(l), 0), c.expected);
    }
    // The last of them reads 3.1.2 row 02; a missing row is 0.
    auto l = load(0, {{17, 2, 3, 1}});
    EXPECT_EQ(texts(passZero(l), 0),
              (Texts{{"Раздел 3.1.2 Графа 3 строка 02 = Раздел 3.2 Графа 3 строка 13 = Раздел "
                      "3.3 Графа 3 строка 13",
                      "1 = 0 = 0"}}));
}

TEST(BetweenRatios, StaffRowLoopShowsAMissingRowAsEmptyText) {
    const std::string name = "Раздел 3.1.1 Графа 12 строка 05 =  Раздел 3.3 Сумме граф "
                             "(5+7+9+11+13+15+17+19+21+23) строки 03";
    std::vector<Put> women;
    for (int c = 5; c <= 23; c += 2)
        women.push_back({k3_3, 3, c, c == 5 ? 2.0 : 1.0});
    women.push_back({k3_3, 3, 6, 100}); // an even column is not added
    struct Case {
        const char* what;
        std::vector<Put> puts;
        Texts expected;
    } cases[] = {
        {"both rows", {{k3_1_1, 5, 12, 10}}, {{name, "10 = 2+1+1+1+1+1+1+1+1+1"}}},
        {"sum holds", {{k3_1_1, 5, 12, 11}}, {}},
        {"no 3.3 row", {{k3_1_1, 5, 12, 10}}, {{name, "10 = "}}},
        {"no 3.1.1 row", {}, {{name, " = 2+1+1+1+1+1+1+1+1+1"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Put> puts = c.puts;
        if (std::string(c.what) != "no 3.3 row")
            puts.insert(puts.end(), women.begin(), women.end());
        EXPECT_EQ(texts(passZero(load(0, puts)), 0), c.expected);
    }
    // Rows 01..12 of 3.3 go with rows 03..14 of 3.1.1, in that order.
    auto l = load(0, {{k3_3, 1, 5, 1}, {k3_3, 12, 23, 4}});
    EXPECT_EQ(texts(passZero(l), 0),
              (Texts{{"Раздел 3.1.1 Графа 12 строка 03 =  Раздел 3.3 Сумме граф "
                      "(5+7+9+11+13+15+17+19+21+23) строки 01",
                      " = 1+0+0+0+0+0+0+0+0+0"},
                     {"Раздел 3.1.1 Графа 12 строка 14 =  Раздел 3.3 Сумме граф "
                      "(5+7+9+11+13+15+17+19+21+23) строки 12",
                      " = 0+0+0+0+0+0+0+0+0+4"}}));
}

const char* const kIntake2_3 =
    "Раздел 2.3 Графа 4 строка 05 = Раздел 2.1.2 Графа 8 строка 01 + Раздел 2.1.3 Графа 11 "
    "строка 01";

TEST(BetweenRatios, RoundsCellsOfATwoCellSumOneByOne) {
    struct Case {
        double left, x, y;
        Texts expected;
    } cases[] = {
        {10.04, 5.04, 5.04, {}},                          // 5.0 + 5.0 = 10.0, raw 10.08
        {10.1, 5.04, 5.04, {{kIntake2_3, "10 = 5 + 5"}}}, // raw 10.08 would round to 10.1
        {10.2, 5.06, 5.06, {}},                           // 5.1 + 5.1
        {3, 1, 2.04, {}},
        {0.3, 0.1, 0.2, {}}, // tenths add exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        auto l = load(1, {{k2_3, 5, 4, c.left}, {k2_1_2, 1, 8, c.x}, {k2_1_3, 1, 11, c.y}});
        EXPECT_EQ(texts(passZero(l), 1), c.expected);
    }
}

TEST(BetweenRatios, RoundsColumnsOfOneRowOnceAndShowsTheirSum) {
    const std::string name =
        "Раздел 2.9 Графа 4 строка 05 = Раздел 2.3 сумма граф (5+6+9+10+13) строки 02";
    auto withLeft = [](double left, int vo) {
        return load(vo, {{k2_9, 5, 4, left},
                         {k2_3, 2, 5, 1.04},
                         {k2_3, 2, 6, 1.04},
                         {k2_3, 2, 9, 1.04},
                         {k2_3, 2, 10, 1.04},
                         {k2_3, 2, 13, 1.04},
                         {k2_3, 2, 4, 50}}); // not a term
    };
    // Raw 5.2: rounded once it is 5.2, not the 5.0 of five rounded terms.
    EXPECT_EQ(texts(passZero(withLeft(5.2, 1)), 1), Texts{});
    EXPECT_EQ(texts(passZero(withLeft(5, 1)), 1), (Texts{{name, "5 = 5"}}));
    // Full-time study only: the same data of another form of study pass.
    for (int vo : {3, 5, 7})
        EXPECT_EQ(passZero(withLeft(5, vo)).size(), 0u) << vo;

    // A difference of one row.
    auto l = load(1, {{k2_9, 1, 4, 3}, {k2_1_3, 1, 17, 10}, {k2_1_3, 1, 19, 6}});
    EXPECT_EQ(errsOf(passZero(l), "Раздел 2.9 Графа 4 строка 01 = Раздел 2.1.3 Графа 17 строка "
                                  "01 - Раздел 2.1.3 Графа 19 строка 01"),
              std::vector<std::string>{"3 = 4"});
}

TEST(BetweenRatios, GreaterOrEqualFailsOnlyWhenTheLeftSideIsSmaller) {
    const std::string name = "Раздел 2.3 Графа 3 строка 09 >= Раздел 2.7 Графа 4 строка 15";
    EXPECT_EQ(texts(passZero(load(1, {{k2_3, 9, 3, 5}, {k2_7, 15, 4, 6}})), 1),
              (Texts{{name, "5 >= 6"}}));
    EXPECT_EQ(passZero(load(1, {{k2_3, 9, 3, 6}, {k2_7, 15, 4, 5}})).size(), 0u);
    EXPECT_EQ(passZero(load(1, {{k2_3, 9, 3, 5.96}, {k2_7, 15, 4, 6.04}})).size(), 0u);
}

TEST(BetweenRatios, YearEndRunningTotal) {
    const std::string name =
        "Раздел 2.2 графа 3 строка 17 + Раздел 2.2 графа 3 строка 01 - Раздел 2.2 графа 3 строка "
        "07 + Раздел 2.1.1 графа 5 строка 05 - Раздел 2.1.3 графа 17 строка 06 = Раздел 2.1.3 "
        "графа 13 строка 06";
    const std::vector<Put> terms = {
        {k2_2, 17, 3, 100}, {k2_2, 1, 3, 40}, {k2_2, 7, 3, 30}, {k2_1_1, 5, 5, 5}};
    struct Case {
        const char* what;
        std::vector<Put> puts;
        std::vector<std::string> expected;
    } cases[] = {
        {"all rows", {{k2_1_3, 6, 17, 20}, {k2_1_3, 6, 13, 96}}, {"100+40-30+5-20 = 96"}},
        {"holds", {{k2_1_3, 6, 17, 20}, {k2_1_3, 6, 13, 95}}, {}},
        {"holds at tenths", {{k2_1_3, 6, 17, 20.04}, {k2_1_3, 6, 13, 95}}, {}},
        {"row 06 of 2.1.3 missing", {}, {"100+40-30+5-0 = 0"}},
        {"row 06 of 2.1.3 empty", {rowOnly(k2_1_3, 6)}, {"100+40-30+5-0 = 0"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Put> puts = terms;
        puts.insert(puts.end(), c.puts.begin(), c.puts.end());
        const Protocol p = passZero(load(3, puts));
        EXPECT_EQ(errsOf(p, name), c.expected);
        for (const auto& e : p)
            EXPECT_EQ(e.vo, 3);
    }
    // The first term's row missing: "+0" loses its leading "+".
    auto l = load(1, {{k2_2, 1, 3, 40}, {k2_2, 7, 3, 30}});
    EXPECT_EQ(texts(passZero(l), 1), (Texts{{name, "0+40-30+0-0 = 0"}}));
}

TEST(BetweenRatios, RunsPerFormOfStudyInOrderAfterTheStaffRatios) {
    // The same fault in every form of study, and one in the staff sections.
    std::vector<LoadRow> rows;
    for (int vo : {7, 0, 5, 1, 3}) {
        LoadRow r;
        r.vo = vo;
        r.section = vo == 0 ? k3_1_1 : k2_3;
        r.row = vo == 0 ? 3 : 1;
        r.values[0] = 2; // column 3
        rows.push_back(r);
    }
    Protocol p = passZero(OrdinaryLoad::fromRows(kInstitution, kForm, rows));
    std::vector<int> vos;
    for (const auto& e : p)
        vos.push_back(e.vo);
    EXPECT_EQ(vos, (std::vector<int>{0, 1, 3, 5, 7}));
    EXPECT_EQ(p[2].name, "Раздел 2.3 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 строка 01");
    EXPECT_EQ(p[2].err, "2 = 0");
}

TEST(BetweenRatios, EnrolmentRatiosOfTheLastIntakeSectionPass) {
    auto l = load(5, {{k2_1_2, 6, 6, 3}, {k2_1_3, 7, 9, 4}, {k2_1_3, 7, 13, 8}});
    Protocol p;
    checkBetweenSectionsOf213(l, p);
    EXPECT_EQ(texts(p, 5), (Texts{{"Раздел 2.1.2 Графа 6 строка 06 + Раздел 2.1.3 Графа 9 "
                                   "строка 07 = Раздел 2.1.3 Графа 13 строка 07",
                                   "3 + 4 = 8"}}));
    // Pass 0 does not hold them, nor they the ratios of pass 0.
    EXPECT_EQ(passZero(l).size(), 0u);
    Protocol only;
    checkBetweenSectionsOf213(load(1, {{k2_3, 1, 3, 9}}), only);
    EXPECT_EQ(only.size(), 0u);
}

// The cells a ratio's text names: "Раздел S Графа C строка RR" and
// "Раздел S сумма граф (a+b) строки RR" (any case).
std::set<Cell> namedCells(const std::string& name) {
    static const std::map<std::string, int> codes = {
        {"2.1.1", 3}, {"2.1.2", 4},  {"2.1.3", 5},  {"2.2", 6},  {"2.3", 7},  {"2.4", 8},
        {"2.5", 9},   {"2.6", 10},   {"2.7", 11},   {"2.8", 12}, {"2.9", 13}, {"2.10", 14},
        {"2.11", 15}, {"3.1.1", 16}, {"3.1.2", 17}, {"3.2", 18}, {"3.3", 19}};
    static const std::regex one("Раздел ([0-9.]+) (?:Графа|графа) ([0-9]+) строка ([0-9]+)");
    static const std::regex sum("Раздел ([0-9.]+) (?:сумма|Сумме) граф \\(([0-9+]+)\\) строки "
                                "([0-9]+)");
    std::set<Cell> cells;
    for (std::sregex_iterator it(name.begin(), name.end(), one), end; it != end; ++it)
        cells.insert({codes.at((*it)[1]), std::stoi((*it)[3]), std::stoi((*it)[2])});
    for (std::sregex_iterator it(name.begin(), name.end(), sum), end; it != end; ++it) {
        std::string list = (*it)[2];
        for (std::size_t from = 0; from <= list.size();) {
            std::size_t to = list.find('+', from);
            if (to == std::string::npos)
                to = list.size();
            cells.insert(
                {codes.at((*it)[1]), std::stoi((*it)[3]), std::stoi(list.substr(from, to - from))});
            from = to + 1;
        }
    }
    return cells;
}

// Every ratio reads exactly the cells its text names: a single cell set to
// +5 or -5 in an otherwise empty form breaks the ratios that name it and no
// other (a ">=" ratio breaks under one of the two signs).
TEST(BetweenRatios, EveryRatioReadsTheCellsItsTextNames) {
    struct Sweep {
        int vo;
        int firstSection, lastSection;
    } sweeps[] = {{0, 16, 19}, {1, 3, 15}, {3, 3, 15}};
    for (const Sweep& sweep : sweeps) {
        std::map<Cell, std::set<std::string>> fired;
        std::set<std::string> names;
        for (int s = sweep.firstSection; s <= sweep.lastSection; ++s)
            for (int r = 1; r <= 21; ++r)
                for (int c = 3; c <= 25; ++c)
                    for (double v : {5.0, -5.0}) {
                        Protocol p = passZero(load(sweep.vo, {{s, r, c, v}}));
                        checkBetweenSectionsOf213(load(sweep.vo, {{s, r, c, v}}), p);
                        for (const auto& e : p) {
                            ASSERT_EQ(e.vo, sweep.vo);
                            ASSERT_TRUE(namedCells(e.name).count({s, r, c}))
                                << e.name << " fired for " << s << "/" << r << "/" << c;
                            fired[{s, r, c}].insert(e.name);
                            names.insert(e.name);
                        }
                    }
        for (const std::string& name : names) {
            const std::set<Cell> cells = namedCells(name);
            ASSERT_FALSE(cells.empty()) << name;
            for (const Cell& cell : cells)
                EXPECT_TRUE(fired[cell].count(name)) << name << " did not read " << cell.section
                                                     << "/" << cell.row << "/" << cell.column;
        }
        // Every ratio between sections the catalogue lists under this form of
        // study (staff: 13 three-way ratios and 12 sums; students: 75 under
        // full-time study, of which 8 are full-time only) fired.
        std::set<std::string> listed;
        for (const CatalogueRatio& r : ratioCatalogue())
            if (!r.classifierPass && r.section == 0 &&
                std::find(r.forms.begin(), r.forms.end(), sweep.vo) != r.forms.end())
                listed.insert(r.name);
        EXPECT_EQ(names, listed) << sweep.vo;
    }
}

} // namespace
