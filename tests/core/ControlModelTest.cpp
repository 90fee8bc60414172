// The control run: rounding and texts, the loads and their index, the order
// of the passes, and the protocol T_ERROR it writes.
#include "control/ControlModel.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace lun7;
using namespace lun7::control;
using lun7::test::scalar;
using lun7::test::TempFolder;

namespace {

// The form every row here is written and read under; rows put with form 22 stand for another form
// that the reads must skip.
constexpr int kForm = 21;

// Builds one LoadRow from its key and a list of (column, value) cells; a dicVal of 0, the default,
// makes it an ordinary row, a non-zero one a classifier row. Cells not listed keep LoadRow's
// default.
LoadRow row(int vo, int section, int r, std::vector<std::pair<int, double>> cells,
            std::int64_t dicVal = 0) {
    LoadRow l;
    l.vo = vo;
    l.section = section;
    l.row = r;
    l.dicVal = dicVal;
    // A column number maps to a slot of values by subtracting kFirstColumn, so kFirstColumn itself
    // lands in slot 0.
    for (auto [column, value] : cells)
        l.values[std::size_t(column - kFirstColumn)] = value;
    return l;
}

// Doubles are compared after rounding, not exactly. 10.25 is stored exactly, so 102.5 ties and
// goes to the even 102, giving 10.2. The stored 10.05 lies just above the tie, so it goes up to
// 10.1.
TEST(ControlModel, RoundsTenthsHalfToEvenFromTheStoredDouble) {
    struct Case {
        double a, b;
        bool equal;
    } cases[] = {
        {10.04, 10.0, true},
        {10.25, 10.2, true}, // 102.5 goes to the even 102
        {10.75, 10.7, false},
        {10.75, 10.8, true}, // 107.5 goes to the even 108
        {10.05, 10.0, false},
        {10.05, 10.1, true}, // the stored 10.05 lies above the half
        {-10.25, -10.2, true},
        {-10.75, -10.8, true},
        {0.04, 0.0, true},
        {-0.04, 0.0, true},
        {1e12 + 0.25, 1e12 + 0.2, true},
        {0.05, 0.1, true},
        {0.15, 0.1, true},
        {0.25, 0.2, true},
        {0.35, 0.3, true},
        {-0.05, -0.1, true},
    };
    // Each pair checks equality of both rounded values, so a false case such as 10.75 against 10.7
    // proves the two really differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(roundToTenths(c.a) == roundToTenths(c.b), c.equal)
            << roundToTenths(c.a) << " " << roundToTenths(c.b);
    }
    // Exact results beside the pair checks; the int 17 converts to 17.0.
    EXPECT_EQ(roundToTenths(10.05), 10.1);
    EXPECT_EQ(roundToTenths(10.25), 10.2);
    EXPECT_EQ(roundToTenths(17), 17.0);
}

// Unlike roundToTenths, whole-number text rounds halves away from zero (2.5 gives "3", -2.5 gives
// "-3"). Negative values that round to zero print "0" without a sign, and 1e15 prints in full, not
// with an exponent.
TEST(ControlModel, ValueAndRowTexts) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {17, "17"},
        {10.04, "10"},
        {2.5, "3"},
        {3.5, "4"},
        {-2.5, "-3"},
        {0.5, "1"},
        {-7, "-7"},
        {-0.4, "0"},
        {1234567, "1234567"},
        {1e15, "1000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueText(c.value), c.text) << c.value;
    // Row numbers below 10 get a leading zero, so they always take two digits.
    EXPECT_EQ(rowText(1), "01");
    EXPECT_EQ(rowText(9), "09");
    EXPECT_EQ(rowText(10), "10");
    EXPECT_EQ(rowText(17), "17");
}

TEST(ControlModel, FormsOfStudyOfEachSectionPass) {
    const std::vector<int> none, zero{0}, fullTime{1}, all{1, 3, 5, 7};
    // expected[s] lists the forms of study for section pass s. For example, s 8 runs for form 1
    // only, s 2 for form 0, and s 0, 1 and 20 for no form.
    const std::vector<int> expected[] = {none, none,     zero,     all,  all,  all,  all,
                                         all,  fullTime, fullTime, all,  all,  all,  fullTime,
                                         all,  all,      zero,     zero, zero, zero, none};
    for (int s = 0; s <= 20; ++s)
        EXPECT_EQ(passForms(s), expected[s]) << s;
}

TEST(ControlModel, OrdinaryLoadFindsRowsByKeyAndCountsMissingOnesAsZero) {
    // Eight rows go in, one of them a second row with key (1, 7, 3); the NaN row has its own key
    // and is kept.
    auto load = OrdinaryLoad::fromRows(
        5, kForm,
        {row(1, 7, 3, {{4, 2.5}}), row(0, 16, 14, {{3, 9}}), row(1, 7, 1, {{3, 1}}),
         row(1, 7, 3, {{4, 99}}), // a second row of one key: the first one counts
         row(9, 7, 1, {{3, 4}}), row(1, 7, 300, {{3, 6}}), row(1, 21, 2, {{28, 8}}),
         row(3, 7, 3, {{3, std::numeric_limits<double>::quiet_NaN()}})});
    EXPECT_EQ(load.institution(), 5);
    EXPECT_EQ(load.form(), kForm);
    // Seven rows remain, because only the repeated key is dropped.
    ASSERT_EQ(load.rows().size(), 7u);
    // A strictly rising (vo, section, row) order shows that the rows are sorted and that no key
    // appears twice.
    for (std::size_t i = 1; i < load.rows().size(); ++i) {
        const LoadRow& a = load.rows()[i - 1];
        const LoadRow& b = load.rows()[i];
        EXPECT_LT(std::tie(a.vo, a.section, a.row), std::tie(b.vo, b.section, b.row));
    }
    struct Case {
        int vo, section, r, column;
        double value;
        bool exists;
    } cases[] = {
        {1, 7, 3, 4, 2.5, true},   {1, 7, 3, 5, 0, true}, // an empty cell is 0
        {1, 7, 1, 3, 1, true},     {0, 16, 14, 3, 9, true}, {1, 7, 2, 3, 0, false},
        {3, 7, 1, 3, 0, false},    {0, 7, 3, 4, 0, false},  {9, 7, 1, 3, 4, true},
        {1, 7, 300, 3, 6, true},   {1, 21, 2, 28, 8, true}, {1, 7, 4, 3, 0, false},
        {7, 19, 255, 3, 0, false}, {-1, 7, 1, 3, 0, false}, {1, 7, -1, 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vo) + "/" + std::to_string(c.section) + "/" +
                     std::to_string(c.r));
        // find gives nullptr for a missing key. cell gives 0 both for a missing row and for an
        // unset cell of a present row; (1, 7, 3) column 5 is such a cell. Column 4 of that key
        // reads 2.5, not 99.
        EXPECT_EQ(load.find(c.vo, c.section, c.r) != nullptr, c.exists);
        EXPECT_EQ(load.cell(c.vo, c.section, c.r, c.column), c.value);
    }
    // A default-built load has no rows, so every lookup misses.
    EXPECT_EQ(OrdinaryLoad().find(1, 7, 1), nullptr);
}

TEST(ControlModel, PassesDispatchBySelector) {
    // Rows that break ratios everywhere: between sections, in 1.2, in 2.2.
    auto load = OrdinaryLoad::fromRows(
        1, kForm,
        {row(1, 7, 1, {{3, 5}}), row(0, 2, 1, {{3, 9}, {4, 1}, {5, 1}}), row(1, 6, 1, {{3, 3}})});
    // The load holds faults that other passes report (see the next test), yet these selectors
    // write nothing. An out-of-range selector is ignored rather than failing.
    for (int pass : {-1, 1, 20, 255}) {
        Protocol out;
        checkOrdinaryPass(load, pass, out);
        EXPECT_TRUE(out.empty()) << pass;
    }
    auto classifier = ClassifierLoad::fromRows(1, kForm, {row(1, 3, 3, {{4, 1}, {5, 9}}, 1234)});
    // The classifier row is in section 3. Of the selectors tried, only 3 writes entries for it.
    for (int pass : {0, 1, 2, 6, 15, 19, 20}) {
        Protocol out;
        checkClassifierPass(classifier, pass, out);
        EXPECT_TRUE(out.empty()) << pass;
    }
    Protocol out;
    checkClassifierPass(classifier, 3, out);
    EXPECT_FALSE(out.empty());
}

// The sections of a protocol's entries, consecutive repeats once, a
// classifier entry marked "d".
std::string sectionRuns(const Protocol& p) {
    // Labels each entry by its section, with "d" added for a non-zero dicVal, and appends a label
    // only when it differs from the previous one. Sections 0, 0, 2 and a classifier 3 give "0 2
    // 3d".
    std::string runs;
    std::string last;
    for (const auto& e : p) {
        std::string s = std::to_string(e.section) + (e.dicVal ? "d" : "");
        if (s != last)
            runs += (runs.empty() ? "" : " ") + s;
        // last moves with every entry, so a section can appear again later as a new run.
        last = s;
    }
    return runs;
}

TEST(ControlModel, PassesRunInTheirOrder) {
    // Faults between sections (2.3 against 2.1.1, 2.2's running total), in
    // 1.2, in 2.1.3 with one of the enrolment ratios that end its pass, in 2.2
    // and 2.3, and in a classifier row of 2.1.1.
    auto ordinary =
        OrdinaryLoad::fromRows(1, kForm,
                               {row(1, 6, 1, {{3, 3}}), row(1, 5, 7, {{9, 4}}),
                                row(0, 2, 1, {{3, 9}, {4, 1}, {5, 1}}), row(1, 7, 1, {{3, 5}})});
    auto classifier = ClassifierLoad::fromRows(
        1, kForm, {row(1, 3, 3, {{4, 10}, {5, 12}, {6, 5}, {7, 3}, {8, 2}, {9, 1}}, 1234)});
    Protocol p;
    runPasses(ordinary, classifier, p);
    // Between-section entries (section 0) come first. Then come 1.2 (2) and 2.1.3 (5), and the
    // enrolment ratios are logged as section 0 at the end of that pass. After them come 2.2 (6)
    // and 2.3 (7), with the classifier rows last.
    EXPECT_EQ(sectionRuns(p), "0 2 5 0 6 7 3d");
    ASSERT_FALSE(p.empty());
    // Row 1 is written "01" by rowText.
    EXPECT_EQ(p.front().name, "Раздел 2.3 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 строка 01");
    // The enrolment ratio comes once per form of study at the end of the pass of 2.1.3.
    std::vector<std::string> ending;
    // rfind with position 0 is a prefix test on the entry's name.
    for (const auto& e : p)
        if (e.section == 0 && e.name.rfind("Раздел 2.1.2", 0) == 0)
            ending.push_back(e.err + " vo " + std::to_string(e.vo));
    // passForms gives forms 1, 3, 5 and 7 for section 5. Only vo 1, which has the 2.1.3 row,
    // yields an entry, and its text carries that row's column 9 value, 4.
    EXPECT_EQ(ending, std::vector<std::string>{"0 + 4 = 0 vo 1"});
    // The classifier entry carries its dicVal and its row number, as strk.
    EXPECT_EQ(p.back().dicVal, 1234);
    EXPECT_EQ(p.back().strk, 3);
}

// ---- The run over a database ------------------------------------------------

class ControlRun : public ::testing::Test {
protected:
    // Institution 4 is left out on purpose; a later test writes data for it as a non-institution.
    void SetUp() override {
        conn_.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES "
                   "(1, 1, 'Университет'), (2, 1, 'Филиал'), (3, 1, 'Второй филиал');");
    }

    // Sets one cell (empty for nullopt), adding its row with zeros, as the
    // program adds rows, when it is missing.
    void put(std::int64_t id, int vo, int section, int r, int column, std::optional<double> value,
             std::int64_t dicVal = 0, int form = kForm) {
        // One ", 0" per value column follows the six key parameters. This relies on T_DATA listing
        // its key columns before its value columns.
        std::string zeros;
        for (int c = kFirstColumn; c <= kLastColumn; ++c)
            zeros += ", 0";
        // OR IGNORE keeps an existing row, so a second put on the same key changes only its one
        // column.
        db::Statement add(conn_, "INSERT OR IGNORE INTO T_DATA VALUES (:ID, :F, :VO, :S, :R, :D" +
                                     zeros + ");");
        // Both statements bind the same six-part key, so the UPDATE hits exactly the row the
        // INSERT ensured.
        auto bindKey = [&](db::Statement& st) -> db::Statement& {
            return st.bind(":ID", id)
                .bind(":F", form)
                .bind(":VO", vo)
                .bind(":S", section)
                .bind(":R", r)
                .bind(":D", dicVal);
        };
        bindKey(add).exec();
        // The column name is spliced into the text, because a column cannot be a bound parameter.
        db::Statement set(conn_, "UPDATE T_DATA SET GR" + std::to_string(column) +
                                     " = :V WHERE ID = :ID AND ID_FORM = :F AND ID_VO = :VO AND "
                                     "ID_SECTION = :S AND ID_ROW = :R AND DIC_VAL = :D;");
        // nullopt stores NULL, which empties a row's sum in the data-presence test.
        if (value)
            set.bind(":V", *value);
        else
            set.bindNull(":V");
        bindKey(set).exec();
    }

    // Faults of every kind for an institution: between sections, in 1.2 and
    // in a classifier row.
    void faults(std::int64_t id) {
        // The value 2 + id makes each institution's protocol differ; institution 1 gets 3, which
        // appears as the "3 = 0" entry below.
        put(id, 1, 7, 1, 3, 2 + double(id));
        put(id, 0, 2, 1, 3, 9);
        put(id, 0, 2, 1, 4, 1);
        put(id, 1, 3, 3, 5, 4, 1234);
    }

    // Runs the passes in memory on loads read from the database; this gives the reference protocol
    // for what runControl writes.
    Protocol expected(std::int64_t id) {
        Protocol p;
        runPasses(OrdinaryLoad::read(conn_, id, kForm), ClassifierLoad::read(conn_, id, kForm), p);
        return p;
    }

    std::int64_t errorCount() { return scalar(conn_, "SELECT count(*) FROM T_ERROR;"); }

    // Leaves an entry for institution 2 in T_ERROR. The checks below show that a run removes it
    // even when it checks only institution 1, or finds no data at all.
    void staleEntry() {
        conn_.exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                   "VALUES (2, 21, 1, 6, 0, 0, 'old', 'old');");
    }

    // folder_ is declared before conn_, because conn_ opens the folder's database and members are
    // built in declaration order.
    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};
};

TEST_F(ControlRun, LoadsReadOneInstitutionAndForm) {
    put(1, 1, 7, 2, 4, 2.5);
    put(1, 1, 7, 1, 3, 1);
    put(1, 1, 3, 3, 4, 7, 2002);
    put(1, 1, 3, 3, 4, 6, 1001);
    put(1, 1, 7, 1, 3, 50, 0, 22); // another form
    put(2, 1, 7, 1, 3, 60);        // another institution
    auto ordinary = OrdinaryLoad::read(conn_, 1, kForm);
    // Only the two form-21, institution-1 rows with dicVal 0 are read.
    ASSERT_EQ(ordinary.rows().size(), 2u);
    EXPECT_EQ(ordinary.cell(1, 7, 1, 3), 1);
    EXPECT_EQ(ordinary.cell(1, 7, 2, 4), 2.5);
    put(1, 1, 7, 2, 5, std::nullopt);
    // Reading keeps an empty cell as an empty optional; only cell() turns it into 0.
    EXPECT_FALSE(OrdinaryLoad::read(conn_, 1, kForm).find(1, 7, 2)->values[2].has_value())
        << "an empty cell stays empty";
    auto classifier = ClassifierLoad::read(conn_, 1, kForm);
    ASSERT_EQ(classifier.rows().size(), 2u);
    // Classifier rows come back ordered by dicVal: 1001 first, though 2002 was written first.
    EXPECT_EQ(classifier.rows()[0].dicVal, 1001);
    EXPECT_EQ(classifier.rows()[1].value(4), 7);
}

// A classifier row changed by another program between the two loads would
// be compared with ordinary rows of the state before: the change must wait
// until both are read (here it fails at once, as it may not wait).
TEST_F(ControlRun, BothLoadsComeFromOneStateOfTheDatabase) {
    put(1, 1, 3, 3, 4, 7);
    put(1, 1, 3, 3, 4, 7, 1001);
    db::Connection other = folder_.openDatabase();
    // With no wait, a blocked write fails at once with a busy error instead of hanging the test.
    other.setBusyTimeout(0);
    bool tried = false;
    // The callback runs while readLoads holds its read, so the other connection's write must be
    // refused.
    const InstitutionLoads loads = readLoads(conn_, 1, kForm, [&] {
        tried = true;
        try {
            other.exec("UPDATE T_DATA SET GR4 = 8 WHERE ID = 1;");
            ADD_FAILURE() << "a write slipped in between the loads";
        } catch (const db::DbError& e) {
            EXPECT_TRUE(e.busy()) << e.what();
        }
    });
    EXPECT_TRUE(tried);
    EXPECT_EQ(loads.ordinary.cell(1, 3, 3, 4), 7);
    ASSERT_EQ(loads.classifier.rows().size(), 1u);
    EXPECT_EQ(loads.classifier.rows()[0].value(4), 7);
    // readLoads ends its read transaction before returning, so the same write succeeds afterwards.
    EXPECT_FALSE(conn_.inTransaction());
    other.exec("UPDATE T_DATA SET GR4 = 8 WHERE ID = 1;"); // free again afterwards
}

TEST_F(ControlRun, WritesTheProtocolInTheOrderFoundAndReplacesTheLastOne) {
    faults(1);
    put(1, 1, 7, 1, 3, 50, 0, 22); // another form: not read
    put(2, 1, 7, 1, 3, 60);        // another institution: not read
    staleEntry();
    ASSERT_TRUE(runControl(conn_, 1, kForm));
    const Protocol first = readProtocol(conn_);
    ASSERT_GE(first.size(), 3u);
    // The written protocol matches the in-memory passes entry for entry, in order, and the stale
    // entry is gone.
    EXPECT_EQ(first, expected(1));
    EXPECT_EQ(first.front().err, "3 = 0");
    EXPECT_EQ(first.back().dicVal, 1234);
    for (const auto& e : first) {
        EXPECT_EQ(e.id, 1);
        EXPECT_EQ(e.form, kForm);
    }
    // Run again: the same protocol, nothing of the previous run left.
    ASSERT_TRUE(runControl(conn_, 1, kForm));
    // A second run replaces the protocol rather than appending to it.
    EXPECT_EQ(readProtocol(conn_), first);

    // Faults mended: an empty protocol.
    conn_.exec("DELETE FROM T_DATA;");
    // A row with data but no fault: the run reports data and writes an empty protocol.
    put(1, 1, 9, 1, 4, 3);
    EXPECT_TRUE(runControl(conn_, 1, kForm));
    EXPECT_EQ(errorCount(), 0);
}

TEST_F(ControlRun, NoDataMeansAnOrdinaryRowAddingUpToMoreThanZero) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool data;
    } cases[] = {
        {"nothing", [] {}, false},
        {"zero rows", [this] { put(1, 1, 7, 1, 3, 0); }, false},
        {"classifier rows only",
         [this] {
             put(1, 1, 3, 1, 3, 0);
             put(1, 1, 3, 1, 4, 25, 1001);
         },
         false},
        {"an empty cell empties the sum",
         [this] {
             put(1, 1, 7, 1, 3, 5);
             put(1, 1, 7, 1, 4, std::nullopt);
         },
         false},
        {"the last column", [this] { put(1, 0, 2, 1, 28, 1); }, true},
        {"a negative sum", [this] { put(1, 0, 2, 1, 3, -1); }, false},
        {"another form", [this] { put(1, 0, 2, 1, 3, 1, 0, 22); }, false},
        {"another institution", [this] { put(2, 0, 2, 1, 3, 1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        conn_.exec("DELETE FROM T_DATA;");
        c.setUp();
        // hasData counts only ordinary rows summing above 0; a NULL cell or a negative sum does
        // not count. runControl returns the same answer.
        EXPECT_EQ(hasData(conn_, 1, kForm), c.data);
        // The stale entry is put back for each case, so an empty T_ERROR shows that even a run
        // without data clears it.
        staleEntry();
        EXPECT_EQ(runControl(conn_, 1, kForm), c.data);
        if (!c.data) {
            EXPECT_EQ(errorCount(), 0) << "the protocol stays empty";
        }
    }
}

TEST_F(ControlRun, ChecksEveryInstitutionWithDataIntoOneProtocol) {
    faults(2);
    faults(1);
    // institutionsWithData, unlike hasData, counts a classifier row, so institution 3 is checked.
    put(3, 1, 3, 3, 4, 2, 1001); // classifier rows only: checked all the same
    put(3, 1, 3, 3, 5, 1, 1001);
    put(4, 1, 7, 1, 3, 5); // not an institution of the database
    staleEntry();
    EXPECT_EQ(institutionsWithData(conn_, kForm), (std::vector<std::int64_t>{1, 2, 3}));
    // Institutions come in ascending ID order, though 2 was filled first; ID 4 has no
    // T_INSTITUTION row and is skipped.
    EXPECT_EQ(runControlForAll(conn_, kForm), (std::vector<std::int64_t>{1, 2, 3}));
    Protocol all = expected(1);
    for (std::int64_t id : {2, 3})
        for (auto& e : expected(id))
            all.push_back(e);
    EXPECT_EQ(expected(3).size(), 1u);
    // The protocol is each institution's passes joined in ID order, replacing the stale entry.
    EXPECT_EQ(readProtocol(conn_), all);

    conn_.exec("DELETE FROM T_DATA;");
    // With no data left, no institution is checked and the previous protocol is still cleared.
    EXPECT_TRUE(runControlForAll(conn_, kForm).empty());
    EXPECT_EQ(errorCount(), 0);
}

} // namespace
