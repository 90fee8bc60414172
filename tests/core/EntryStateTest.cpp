// The main window's rules for switching pages and for when the totals of the
// classifier sections are due, driven without a display.

#include "entry/EntryState.h"

#include <gtest/gtest.h>

namespace lun7 {
namespace {

TEST(EntryState, FormOfStudyComesFromTheRadioGroupOnlyInSectionsSplitByIt) {
    struct Case {
        int section;
        int radioVo;
        int vo;
    };
    const Case cases[] = {
        {1, 3, 0}, {2, 5, 0}, {3, 3, 3}, {5, 7, 7}, {9, 1, 1}, {15, 5, 5}, {16, 3, 0}, {19, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryState::voOfSection(c.section, c.radioVo), c.vo) << "section " << c.section;
}

TEST(EntryState, ABranchDoesNotOpenTheHeadOnlySection) {
    EXPECT_TRUE(EntryState::sectionOpensFor(2, 1, 1));  // 1.2 for a head
    EXPECT_FALSE(EntryState::sectionOpensFor(2, 7, 1)); // 1.2 for its branch
    EXPECT_TRUE(EntryState::sectionOpensFor(1, 7, 1));  // 1.1 for the branch
    EXPECT_TRUE(EntryState::sectionOpensFor(16, 7, 1)); // 3.1.1 for the branch
}

const SectionKey kRows{1, 21, 3, 4};  // 2.1.2, evening form: classifier rows on screen
const SectionKey kOther{1, 21, 5, 4}; // the same section, extramural form

TEST(EntryState, TotalsAreDueOnlyWhenClassifierRowsChangedAndOnlyForTheRowsLeft) {
    EntryState s;
    // At start the database may hold rows whose totals were never computed.
    s.pageOpened(kRows, true);
    EXPECT_TRUE(s.finishEditing().has_value());
    auto due = s.leavePage();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(due->vo, kRows.vo);
    s.totalsComputed();

    // Nothing changed: switching costs nothing.
    s.pageOpened(kOther, true);
    EXPECT_FALSE(s.finishEditing().has_value());
    EXPECT_FALSE(s.leavePage().has_value());

    // A value typed into the classifier rows: due for the rows it was typed in.
    s.pageOpened(kOther, true);
    s.classifierRowsChanged();
    due = s.finishEditing();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(due->vo, kOther.vo);
    due = s.leavePage();
    ASSERT_TRUE(due.has_value());
    // Left once: a second leave of the same page computes nothing more.
    EXPECT_FALSE(s.leavePage().has_value());
}

TEST(EntryState, ATotalsPageOrAFailedOpeningNeverTriggersTheTotals) {
    EntryState s;
    s.pageOpened(kRows, false); // the totals sub-page, stale
    EXPECT_FALSE(s.finishEditing().has_value());
    EXPECT_FALSE(s.leavePage().has_value());
    // The explicit command still finds them due.
    EXPECT_TRUE(s.staleTotals().has_value());

    s.pageOpened(kRows, true);
    s.pageClosed();
    EXPECT_FALSE(s.hasOpenPage());
    EXPECT_FALSE(s.finishEditing().has_value());
    EXPECT_FALSE(s.leavePage().has_value());
    EXPECT_FALSE(s.staleTotals().has_value());
}

TEST(EntryState, ReadingTheDatabaseAnewMakesTheTotalsDueAgain) {
    EntryState s;
    s.pageOpened(kRows, true);
    s.totalsComputed();
    EXPECT_FALSE(s.totalsStale());
    s.classifierRowsChanged(); // e.g. after another window wrote the database
    EXPECT_TRUE(s.totalsStale());
    EXPECT_TRUE(s.leavePage().has_value());
}

} // namespace
} // namespace lun7
