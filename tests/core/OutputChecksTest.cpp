// The preconditions of the output packages: what refuses each package, with
// its message character for character, what passes, and a control run the
// user cancels.
#include "output/OutputChecks.h"

#include "control/ControlModel.h"
#include "control/RatioCatalogue.h"
#include "core/db/Connection.h"
#include "core/db/Transaction.h"
#include "support/DataRows.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace lun7;
using lun7::output::OutputCheck;
using lun7::test::TempFolder;

namespace {

// Every check and control run gets this form; rows put with form 22 only show that another form's
// rows are ignored.
constexpr int kForm = 21;
// These ids match the rows inserted in SetUp, where all three have PARENT_ID 1: institution 1 is
// its own head, and 2 and 3 are its branches.
constexpr std::int64_t kHead = 1;
constexpr std::int64_t kBranch = 2;
constexpr std::int64_t kSecondBranch = 3;

// The fields are passed to put in this order, and column becomes the single GR column key of the
// row's values.
struct Cell {
    int vo, section, row, column;
};

// One cell of each section the ministry package requires (InRep: 2.1.1,
// 2.1.2, 2.1.3, 2.2, 2.3, 3.1.1) that no control ratio reads, so a value
// there breaks none. All lie in GR3..GR17.
constexpr Cell kFreeCells[] = {{1, 3, 5, 4},  {1, 4, 5, 4},  {1, 5, 6, 4},
                               {1, 6, 17, 4}, {1, 7, 15, 3}, {0, 16, 21, 3}};
// A cell of 2.3 beyond GR17 that no ratio reads either.
constexpr Cell kFreeCellBeyond17 = {1, 7, 15, 20};

// The first refusal texts, written out here rather than taken from the
// header, so that a changed character there shows.
const std::string kMinistry = "Данные для Оргтекс не формируются.\n\r";
// Each refusal text is the package's first line followed by the reason, so a wrong prefix and a
// wrong reason both fail the same comparison.
const std::string kNoHeadData =
    kMinistry + "Отсутствуют данные по головному образовательному учреждению.";
const std::string kSections =
    kMinistry + "Не заполнены следующие разделы по головному образовательному учреждению:\n\r";
const std::string kMinistryFaults = kMinistry + "Наличие ошибок в протоколе контроля.";
const std::string kBranchPackage =
    "Данные для головного образовательного учреждения не формируются.\n\r";
const std::string kNoBranchData = kBranchPackage + "Отсутствуют данные по филиалу(ам).";
const std::string kBranchFaults = kBranchPackage + "Наличие ошибок в протоколе контроля.";

// This test guards kFreeCells. If a ratio ever reads one of them, clean() would break a ratio, and
// every case built on it would fail for the wrong reason, whereas here the failure names the
// ratio.
TEST(OutputChecks, TheFreeCellsAreReadByNoRatio) {
    for (const control::CatalogueRatio& ratio : control::ratioCatalogue()) {
        // kFreeCells are put with dicVal 0, so ratios that read only classifier rows cannot reach
        // them.
        if (ratio.classifierPass)
            continue; // these read classifier rows only
        for (const control::RatioCell& read : ratio.cells) {
            for (const Cell& free : kFreeCells)
                EXPECT_FALSE(read.section == free.section && read.row == free.row &&
                             read.column == free.column)
                    << ratio.name;
            EXPECT_FALSE(read.section == kFreeCellBeyond17.section &&
                         read.row == kFreeCellBeyond17.row &&
                         read.column == kFreeCellBeyond17.column)
                << ratio.name;
        }
    }
}

// Each test gets a fresh head database in a temporary folder. conn_ is declared after folder_ so
// the folder exists before the database is opened, because members are initialised in declaration
// order.
class OutputCheckRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Institution 1 is its own parent. The test of an institution without a head adds one with
        // a NULL parent.
        conn_.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES "
                   "(1, 1, 'Университет'), (2, 1, 'Филиал'), (3, 1, 'Второй филиал');");
    }

    // values maps a column number to its value, and nullopt is an empty cell. A dicVal of 0 gives
    // an ordinary row and any other dicVal a classifier row.
    void put(std::int64_t id, int vo, int section, int row,
             const std::map<int, std::optional<double>>& values, std::int64_t dicVal = 0,
             int form = kForm) {
        test::insertDataRow(conn_, id, form, vo, section, row, dicVal, values);
    }

    // Data in every required section that breaks no ratio, except in the
    // sections left out.
    void clean(std::int64_t id, std::vector<int> without = {}) {
        // Sections named in without get no row. For example, clean(kHead, {6}) fills five of the
        // six required sections and leaves 2.2 empty.
        for (const Cell& c : kFreeCells)
            if (std::find(without.begin(), without.end(), c.section) == without.end())
                put(id, c.vo, c.section, c.row, {{c.column, 1}});
    }

    // 2.3 row 01 column 3 against 2.1.1 row 01 column 5 (full-time): broken.
    void brokenRatio(std::int64_t id) { put(id, 1, 7, 1, {{3, 5}}); }

    // A protocol of an earlier run, for another form too.
    void earlierProtocol() {
        // The form-21 entry must be replaced by any control run. Both entries must stay when a
        // check refuses before running the control. A passing check leaves T_ERROR with no rows at
        // all, not even the form-22 one.
        conn_.exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                   "VALUES (2, 21, 1, 6, 0, 0, 'old', 'old'), (3, 22, 1, 6, 0, 0, 'other', 'x');");
    }

    // Only form-21 entries are counted, so the earlier form-22 entry cannot make the count
    // positive on its own.
    std::int64_t entriesOfTheForm() {
        return test::scalar(conn_, "SELECT count(*) FROM T_ERROR WHERE Form_ID = 21;");
    }

    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};
};

// ASSERT_TRUE returns from this helper when there is no message, so check.message is dereferenced
// only when it holds a value.
void expectRefused(const OutputCheck& check, const std::string& text, bool showAllProtocol) {
    EXPECT_EQ(check.outcome, OutputCheck::Outcome::Refused);
    ASSERT_TRUE(check.message.has_value());
    EXPECT_EQ(check.message->text, text);
    EXPECT_EQ(check.message->caption, "Сообщение");
    EXPECT_EQ(check.message->icon, Message::Icon::Warning);
    EXPECT_EQ(check.showAllProtocol, showAllProtocol);
}

void expectPassed(const OutputCheck& check) {
    EXPECT_EQ(check.outcome, OutputCheck::Outcome::Passed);
    EXPECT_TRUE(check.passed());
    // gtest evaluates the streamed text only when the expectation fails, which is when a message
    // is present, so the dereference there has a value.
    EXPECT_FALSE(check.message.has_value()) << check.message->text;
    EXPECT_FALSE(check.showAllProtocol);
}

// A case of the data and what the check says about it. An empty text: it
// passes. A refusal for the data (no protocol to show) leaves T_ERROR as it
// was; a refusal for the protocol leaves the entries of the control of all.
struct Case {
    const char* what;
    std::function<void()> data;
    std::string refusal;
    // This is true when the refusal comes from faults found by the control. In that case
    // showAllProtocol is expected, and T_ERROR must hold the control of all.
    bool protocol = false;
};

// Each case starts from empty T_DATA and T_ERROR. The earlier protocol is added after the data, so
// the before snapshot includes it.
TEST_F(OutputCheckRun, MinistryPackage) {
    const Case cases[] = {
        {"nothing at all", [] {}, kNoHeadData},
        {"the head's data only in GR18..GR28",
         [this] {
             // Only columns 18 and 28 get values. The head's data counts GR3..GR17 only, so these
             // rows do not count as data of the head.
             for (const Cell& c : kFreeCells)
                 put(kHead, c.vo, c.section, c.row, {{18, 5}, {28, 1}});
         },
         kNoHeadData},
        {"an empty cell empties the sum",
         [this] {
             // Column 17 is empty, which empties the row's sum. The value 5 in the free column
             // therefore does not make it data.
             for (const Cell& c : kFreeCells)
                 put(kHead, c.vo, c.section, c.row, {{c.column, 5}, {17, std::nullopt}});
         },
         kNoHeadData},
        {"rows of zeros",
         [this] {
             for (const Cell& c : kFreeCells)
                 put(kHead, c.vo, c.section, c.row, {});
         },
         kNoHeadData},
        {"data of the branches only, or of another form",
         [this] {
             // The branch's data and the head's rows of form 22 together still leave the head
             // without data of form 21.
             clean(kBranch);
             for (const Cell& c : kFreeCells)
                 put(kHead, c.vo, c.section, c.row, {{c.column, 1}}, 0, 22);
         },
         kNoHeadData},
        {"a required section whose rows are all 0",
         [this] {
             // Section 6 is left out and then given two rows of zeros, so the section exists but
             // counts as not filled. The message names it as 2.2.
             clean(kHead, {6});
             put(kHead, 1, 6, 17, {});
             put(kHead, 1, 6, 1, {});
         },
         kSections + "Раздел 2.2"},
        {"several sections",
         [this] {
             // Sections 3, 4, 5 and 7 are listed as 2.1.1, 2.1.2, 2.1.3 and 2.3, in that order and
             // joined by ", ".
             clean(kHead, {3, 4, 5, 7});
         },
         kSections + "Раздел 2.1.1, Раздел 2.1.2, Раздел 2.1.3, Раздел 2.3"},
        {"a section filled by a branch only or with an empty cell",
         [this] {
             // A section filled only by a branch does not count for the head. Section 3.1.1 has a
             // value in column 3 but an empty column 20, so it is not filled either.
             clean(kHead, {7, 16});
             clean(kBranch);
             put(kHead, 0, 16, 21, {{3, 5}, {20, std::nullopt}});
         },
         kSections + "Раздел 2.3, Раздел 3.1.1"},
        {"a branch's broken ratio",
         [this] {
             // A broken ratio in a branch refuses the ministry package too, so the control covers
             // every institution and not only the head.
             clean(kHead);
             clean(kBranch);
             brokenRatio(kBranch);
         },
         kMinistryFaults, true},
        {"the head's broken ratio",
         [this] {
             clean(kHead);
             brokenRatio(kHead);
         },
         kMinistryFaults, true},
        {"a broken ratio in classifier rows only of a branch",
         [this] {
             clean(kHead);
             // The head is clean, so the only fault is this classifier row of the second branch,
             // whose GR5 of 9 exceeds its GR4 of 1. The same row with GR5 left at 0 passes in the
             // last case.
             put(kSecondBranch, 1, 3, 3, {{4, 1}, {5, 9}}, 1234);
         },
         kMinistryFaults, true},
        {"clean", [this] { clean(kHead); }, ""},
        {"clean everywhere",
         [this] {
             // A pass with data in all three institutions must still leave T_ERROR with no rows.
             clean(kHead);
             clean(kBranch);
             clean(kSecondBranch);
         },
         ""},
        {"the sections count their rows up to GR28 and their classifier rows",
         [this] {
             // Sections 2.1.1 and 2.3 are left out here. Each is then filled only by a cell beyond
             // GR17 or by a classifier row, and both count for a section even though neither
             // counts as the head's data.
             clean(kHead, {3, 7});
             put(kHead, kFreeCellBeyond17.vo, kFreeCellBeyond17.section, kFreeCellBeyond17.row,
                 {{kFreeCellBeyond17.column, 1}});
             put(kHead, 1, 3, 1, {{4, 1}}, 1234); // GR5 <= GR4 = GR6 + ... + GR9
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tables are emptied for each case, so no rows leak from one case into the next.
        conn_.exec("DELETE FROM T_DATA; DELETE FROM T_ERROR;");
        c.data();
        // Inserted after the case's data, the earlier entries are what a refusal for missing data
        // must leave exactly as they are.
        earlierProtocol();
        const control::Protocol before = control::readProtocol(conn_);
        // The head is the chosen institution's: a branch chosen checks it too.
        for (std::int64_t chosen : {kHead, kBranch}) {
            const OutputCheck check = output::checkMinistryPackage(conn_, chosen, kForm);
            if (c.refusal.empty()) {
                expectPassed(check);
                EXPECT_EQ(test::scalar(conn_, "SELECT count(*) FROM T_ERROR;"), 0)
                    << "the control of all emptied T_ERROR";
                continue;
            }
            expectRefused(check, c.refusal, c.protocol);
            if (c.protocol) {
                // The protocol left by the check is compared with one a new runControlForAll
                // writes. Equality shows that the check left the complete protocol of all
                // institutions, and EXPECT_GT shows it holds at least one form-21 entry.
                control::Protocol all = control::readProtocol(conn_);
                EXPECT_GT(entriesOfTheForm(), 0);
                control::runControlForAll(conn_, kForm);
                EXPECT_EQ(all, control::readProtocol(conn_)) << "the protocol of all";
            } else {
                // A data refusal comes before any control run, so T_ERROR still holds the earlier
                // entries of both forms.
                EXPECT_EQ(control::readProtocol(conn_), before) << "no control run";
            }
        }
    }
}

TEST_F(OutputCheckRun, MinistryPackageOfAnInstitutionWithoutHead) {
    clean(kHead);
    // Institution 4 has a NULL parent and therefore no head, and 77 does not exist. Both are
    // refused for missing head data even though head 1 is clean.
    conn_.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (4, NULL, 'Сам по себе');");
    expectRefused(output::checkMinistryPackage(conn_, 4, kForm), kNoHeadData, false);
    expectRefused(output::checkMinistryPackage(conn_, 77, kForm), kNoHeadData, false);
}

// This check takes no chosen institution and looks at the data of every institution in the
// database.
TEST_F(OutputCheckRun, BranchPackage) {
    const Case cases[] = {
        {"no data anywhere", [] {}, kNoBranchData},
        {"rows of zeros and rows with an empty cell",
         [this] {
             // The head's row is all zeros. The branch's row has 5 in column 3, but its empty
             // column 28 empties the row, so neither counts as data.
             put(kHead, 1, 7, 15, {});
             put(kBranch, 1, 7, 15, {{3, 5}, {28, std::nullopt}});
         },
         kNoBranchData},
        {"data of an institution the database does not have, or of another form",
         [this] {
             // SetUp inserts only institutions 1 to 3, so rows of 4 belong to no institution, and
             // the branch's row is of form 22.
             put(4, 1, 7, 15, {{3, 5}});
             put(kBranch, 1, 7, 15, {{3, 5}}, 0, 22);
         },
         kNoBranchData},
        {"a broken ratio", [this] { brokenRatio(kBranch); }, kBranchFaults, true},
        {"a broken ratio beside clean data",
         [this] {
             // The refusal comes from the second branch's classifier row, even though the head's
             // data is clean.
             clean(kHead);
             put(kSecondBranch, 1, 3, 3, {{4, 1}, {5, 9}}, 1234);
         },
         kBranchFaults, true},
        // No section is required, and any column counts: GR28 alone is data.
        {"clean",
         [this] {
             // Unlike the ministry package's test of the head, GR28 alone counts as data here.
             put(kBranch, 1, 7, 15, {{28, 1}});
         },
         ""},
        {"clean in classifier rows only",
         [this] {
             // A classifier row alone is data, and this one breaks no ratio, as in the ministry
             // case that passes with it.
             put(kBranch, 1, 3, 1, {{4, 1}}, 1234);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conn_.exec("DELETE FROM T_DATA; DELETE FROM T_ERROR;");
        c.data();
        earlierProtocol();
        const control::Protocol before = control::readProtocol(conn_);
        const OutputCheck check = output::checkBranchPackage(conn_, kForm);
        if (c.refusal.empty()) {
            expectPassed(check);
            EXPECT_EQ(test::scalar(conn_, "SELECT count(*) FROM T_ERROR;"), 0);
            continue;
        }
        expectRefused(check, c.refusal, c.protocol);
        if (c.protocol) {
            control::Protocol all = control::readProtocol(conn_);
            EXPECT_GT(entriesOfTheForm(), 0);
            control::runControlForAll(conn_, kForm);
            EXPECT_EQ(all, control::readProtocol(conn_));
        } else {
            EXPECT_EQ(control::readProtocol(conn_), before);
        }
    }
}

// The window shows the institution being checked and may stop the run: the
// progress comes before each institution, and a cancel leaves T_ERROR as it
// was before the command, with no message.
TEST_F(OutputCheckRun, ProgressAndCancel) {
    // Both checks reach the control. The head is clean, the branch has a broken ratio, and the
    // second branch has a broken classifier row, so the full run refuses with its protocol.
    clean(kHead);
    clean(kBranch);
    brokenRatio(kBranch);
    put(kSecondBranch, 1, 3, 3, {{4, 1}, {5, 9}}, 1234);

    using Call = std::tuple<std::size_t, std::size_t, std::int64_t>;
    // Each call records the index, the count and the institution id. Progress is told before each
    // of the three institutions, in the order head, branch, second branch.
    const std::vector<Call> everyOne = {{0, 3, kHead}, {1, 3, kBranch}, {2, 3, kSecondBranch}};
    // Both checks share one signature so that one loop tests both. The ministry check is given the
    // branch, whose head is 1.
    const std::function<OutputCheck(const output::ControlProgress&)> checks[] = {
        [this](const output::ControlProgress& progress) {
            return output::checkMinistryPackage(conn_, kBranch, kForm, progress);
        },
        [this](const output::ControlProgress& progress) {
            return output::checkBranchPackage(conn_, kForm, progress);
        },
    };
    for (const auto& check : checks) {
        conn_.exec("DELETE FROM T_ERROR;");
        earlierProtocol();
        const control::Protocol before = control::readProtocol(conn_);

        std::vector<Call> calls;
        // The callback returns true at index 0 and false at index 1, so exactly two calls happen
        // and the run stops before checking the second institution.
        const OutputCheck cancelled = check([&](std::size_t i, std::size_t n, std::int64_t id) {
            calls.emplace_back(i, n, id);
            return i < 1; // stop at the second institution
        });
        EXPECT_EQ(cancelled.outcome, OutputCheck::Outcome::Cancelled);
        EXPECT_FALSE(cancelled.message.has_value());
        EXPECT_FALSE(cancelled.showAllProtocol);
        EXPECT_EQ(calls, (std::vector<Call>{everyOne[0], everyOne[1]}));
        // A cancel must restore T_ERROR and must not leave the connection inside a transaction.
        EXPECT_EQ(control::readProtocol(conn_), before);
        EXPECT_FALSE(conn_.inTransaction());

        // Let through: every institution told, the protocol of all written.
        calls.clear();
        const OutputCheck finished = check([&](std::size_t i, std::size_t n, std::int64_t id) {
            calls.emplace_back(i, n, id);
            return true;
        });
        // Without a cancel the same data is refused for the faults the control finds.
        EXPECT_EQ(finished.outcome, OutputCheck::Outcome::Refused);
        EXPECT_TRUE(finished.showAllProtocol);
        EXPECT_EQ(calls, everyOne);
        const control::Protocol all = control::readProtocol(conn_);
        // A fresh control run reproducing the protocol shows the check wrote the full protocol.
        control::runControlForAll(conn_, kForm);
        EXPECT_EQ(all, control::readProtocol(conn_));
    }
}

// The control run alone: a cancel at the second institution leaves T_ERROR
// as it was; inside an outer unit of work it undoes only the run.
TEST_F(OutputCheckRun, ACancelledControlRunUndoesItself) {
    // Both institutions break a ratio, so the run writes entries for each of them.
    brokenRatio(kHead);
    brokenRatio(kBranch);
    earlierProtocol();
    const control::Protocol before = control::readProtocol(conn_);
    // The callback allows only index 0, so the run stops when it is told of the second
    // institution.
    const auto stopAtTheSecond = [](std::size_t i, std::size_t, std::int64_t) { return i == 0; };

    const control::ControlForAll run = control::runControlForAll(conn_, kForm, stopAtTheSecond);
    EXPECT_TRUE(run.cancelled);
    // institutions lists every institution the progress was told of, including the one where the
    // run stopped.
    EXPECT_EQ(run.institutions, (std::vector<std::int64_t>{kHead, kBranch}));
    EXPECT_EQ(control::readProtocol(conn_), before);
    EXPECT_FALSE(conn_.inTransaction());

    // Inside an outer transaction the cancelled run must undo only its own writes. T_ERROR goes
    // back to before, while the rename made in the same transaction survives the commit.
    db::Transaction tx(conn_);
    conn_.exec("UPDATE T_INSTITUTION SET NAME = 'Новое имя' WHERE ID = 3;");
    EXPECT_TRUE(control::runControlForAll(conn_, kForm, stopAtTheSecond).cancelled);
    EXPECT_EQ(control::readProtocol(conn_), before);
    tx.commit();
    EXPECT_EQ(test::scalar(conn_, "SELECT count(*) FROM T_INSTITUTION WHERE NAME = 'Новое имя';"),
              1);

    // Never cancelled: the same as the run without progress.
    EXPECT_FALSE(control::runControlForAll(conn_, kForm, {}).cancelled);
    const control::Protocol all = control::readProtocol(conn_);
    EXPECT_NE(all, before);
    // Without a progress argument the call yields the ids it ran. Institution 3 has no rows in
    // this test and is not among them.
    EXPECT_EQ(control::runControlForAll(conn_, kForm), (std::vector<std::int64_t>{kHead, kBranch}));
    EXPECT_EQ(control::readProtocol(conn_), all);
}

} // namespace
