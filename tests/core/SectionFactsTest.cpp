// The description of the sections agrees with itself: the classifier
// sections' sub-pages, totals and grids, and each section's forms of study
// with the items of its choice.
#include "schema/ClassifierSections.h"
#include "schema/Domains.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace lun7::schema;

namespace {

std::set<int> pageRows(const ClassifierSection& s) {
    std::set<int> rows;
    for (const ClassifierPage& p : s.pages)
        rows.insert(p.dataRow);
    return rows;
}

TEST(SectionFacts, EveryClassifierSectionIsDescribedOnce) {
    std::set<int> described;
    for (const ClassifierSection& s : classifierSections()) {
        EXPECT_TRUE(described.insert(s.section).second) << s.section;
        EXPECT_EQ(classifierSection(s.section), &s);
    }
    for (const SectionInfo& info : kSections)
        EXPECT_EQ(info.classifier, described.count(info.id) == 1) << info.code;
}

// The totals step writes every row a sub-page feeds, sums into the totals row
// only rows the sub-pages hold, and the totals grid shows what it writes.
TEST(SectionFacts, TotalsCoverTheSubPagesRows) {
    for (const ClassifierSection& s : classifierSections()) {
        SCOPED_TRACE(s.section);
        const std::set<int> rows = pageRows(s);
        for (int row : rows)
            EXPECT_TRUE(s.totals.rebuilds(row)) << "row " << row;
        for (int row : s.totals.totalsOf)
            EXPECT_EQ(rows.count(row), 1u) << "row " << row;
        if (s.totals.totalsRow > 0) {
            EXPECT_TRUE(s.totals.rebuilds(s.totals.totalsRow));
            EXPECT_EQ(rows.count(s.totals.totalsRow), 0u) << "a totals row holds no entries";
        }
        EXPECT_FALSE(s.totals.rebuilds(0));
        const TotalsGrid& grid = s.totalsGrid;
        EXPECT_GE(grid.firstColumn, kFirstValueColumn);
        EXPECT_LE(grid.lastColumn, kLastValueColumn);
        std::set<int> listed;
        for (const TotalsGridRows& band : grid.rows) {
            EXPECT_LE(band.first, band.last);
            for (int row = band.first; row <= band.last; ++row)
                EXPECT_TRUE(listed.insert(row).second) << "row " << row << " listed twice";
            EXPECT_EQ(band.crossed & ~columnRange(grid.firstColumn, grid.lastColumn), 0u)
                << "rows " << band.first << "-" << band.last;
        }
        for (const ClassifierPage& p : s.pages)
            EXPECT_EQ(p.crossed & ~columnRange(kFirstValueColumn, kLastValueColumn), 0u)
                << p.caption;
    }
}

// 2.1.3's column 13 is written into rows the totals step leaves in place
// (rebuilt and seeded), from rows of 2.1.2 it leaves in place too.
TEST(SectionFacts, AddedColumnReadsAndWritesRowsThatExist) {
    const AddedColumn& added = kStudentsOfAllCourses;
    const ClassifierSection* own = classifierSection(added.section);
    const ClassifierSection* from = classifierSection(added.fromSection);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(from, nullptr);
    EXPECT_TRUE(own->totals.seeded);
    EXPECT_TRUE(from->totals.seeded);
    for (auto [row, fromRow] : added.rows) {
        EXPECT_TRUE(own->totals.rebuilds(row)) << row;
        EXPECT_TRUE(from->totals.rebuilds(fromRow)) << fromRow;
    }
}

TEST(SectionFacts, StudyFormChoiceFollowsTheSectionsFormsOfStudy) {
    for (const SectionInfo& info : kSections) {
        SCOPED_TRACE(std::string(info.code));
        const auto forms = studyFormsOf(info);
        const auto items = studyFormChoice(info);
        ASSERT_FALSE(forms.empty());
        if (!info.splitByVo) {
            EXPECT_EQ(forms.size(), 1u);
            EXPECT_EQ(forms[0], Vo::None);
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), forms.size());
        for (std::size_t i = 0; i < forms.size(); ++i) {
            EXPECT_EQ(static_cast<int>(forms[i]), voFromRadioItem(static_cast<int>(i)));
            EXPECT_EQ(items[i].substr(0, studyFormCaption(forms[i]).size()),
                      studyFormCaption(forms[i]));
        }
    }
}

} // namespace
