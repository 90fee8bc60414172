// The data of the page on screen: row seeding, the split into main and
// appendix rows, the classifier sub-pages and the writing of one cell.
#include "entry/SectionData.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "core/db/StoredQuery.h"
#include "schema/Domains.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace lun7;
using lun7::test::scalar;
using lun7::test::TempFolder;

namespace {

// The form every test here works on. The Head database describes its sections, rows and columns.
constexpr int kForm = 21;

// Keeps only idRow, in the order given, so a page's rows and their order compare against a plain
// vector.
std::vector<int> rowNumbers(const std::vector<DataRow>& rows) {
    std::vector<int> out;
    for (const auto& r : rows)
        out.push_back(r.idRow);
    return out;
}

// Inclusive on both ends: range(1, 3) gives {1, 2, 3}, and range(4, 3) gives nothing.
std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

// Each test gets a fresh Head database in its own temporary folder, so inserts never leak between
// tests.
class SectionData : public ::testing::Test {
protected:
    // Fields are in the order institution, form, form of study, section. With the defaults, key(9)
    // is {1, 21, 1, 9}.
    SectionKey key(int section, int vo = 1, std::int64_t institution = 1) const {
        return {institution, kForm, vo, section};
    }

    // A T_DATA row with GR4 set (classifier rows when dicVal <> 0).
    void insertRow(const SectionKey& k, int row, std::int64_t dicVal, double gr4 = 0) {
        // Only GR4 among the value columns is named, so the other GR columns of an inserted row
        // stay empty. WriteCellChangesOneCellOnly expects them to read as nullopt.
        db::Statement st(
            conn_, "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) "
                   "VALUES (:ID, :ID_FORM, :ID_VO, :ID_SECTION, :ID_ROW, :DIC_VAL, :GR4);");
        st.bind(":ID", k.institution)
            .bind(":ID_FORM", k.form)
            .bind(":ID_VO", k.vo)
            .bind(":ID_SECTION", k.section)
            .bind(":ID_ROW", row)
            .bind(":DIC_VAL", dicVal)
            .bind(":GR4", gr4);
        st.exec();
    }

    // The where text is pasted into the SQL as it stands. The default "1" is always true, so
    // count(k) counts every row of the key.
    std::int64_t count(const SectionKey& k, const std::string& where = "1") {
        return scalar(conn_,
                      "SELECT count(*) FROM T_DATA WHERE ID = " + std::to_string(k.institution) +
                          " AND ID_FORM = " + std::to_string(k.form) +
                          " AND ID_VO = " + std::to_string(k.vo) +
                          " AND ID_SECTION = " + std::to_string(k.section) + " AND " + where + ";");
    }

    // Opens a stored classifier query through a page description whose only non-empty text is the
    // query name. Tests use it to pick real entry IDs.
    ClassifierList list(const char* query) {
        return openClassifierList(conn_, {"", "", query, 0, 0, "", ""}, key(0));
    }

    // Declared before conn_, so the folder exists before the connection is opened from it.
    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};
};

// Checks section 9 under form of study 1, section 5 under 3 and section 16 under 0.
TEST_F(SectionData, SeedingCreatesEachDescribedRowOnceWithZeros) {
    // A section with appendix rows, a classifier section and the largest one.
    for (auto [section, vo] : {std::pair{9, 1}, {5, 3}, {16, 0}}) {
        SCOPED_TRACE(section);
        const SectionKey k = key(section, vo);
        const auto described = formRows(conn_, kForm, section);
        ASSERT_FALSE(described.empty());

        // The return value is the number of rows added, here every described row.
        EXPECT_EQ(seedMissingRows(conn_, k), static_cast<int>(described.size()));
        const auto rows = dumpRows(conn_, 1, section, vo);
        ASSERT_EQ(rows.size(), described.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rows come back in described order, each with DIC_VAL 0 and every value cell 0.
            EXPECT_EQ(rows[i].row, described[i].number);
            EXPECT_EQ(rows[i].dicVal, 0);
            for (const auto& v : rows[i].values)
                EXPECT_EQ(v, 0.0) << "row " << rows[i].row;
        }
        // A second call finds every row present and adds none, so seeding can be repeated.
        EXPECT_EQ(seedMissingRows(conn_, k), 0);
        EXPECT_EQ(count(k), static_cast<std::int64_t>(described.size()));
    }
    // Nothing for another institution or form of study.
    EXPECT_EQ(count(key(9, 3)), 0);
    // Seeding one key touches no other form of study or institution.
    EXPECT_EQ(count(key(9, 1, 2)), 0);
}

// Section 3 describes five rows. Row 4 already exists as an ordinary row, and row 1 exists only as
// a classifier row. That leaves rows 1, 2, 3 and 5 to add, hence 4.
TEST_F(SectionData, SeedingAddsOnlyMissingOrdinaryRows) {
    const SectionKey k = key(3);
    // A classifier row of row 1 does not stand in for the ordinary row 1.
    const std::int64_t entry = list("Q_DIC_BAK_FGOS").front().id;
    insertRow(k, 1, entry, 7);
    // An ordinary row already there keeps its values.
    insertRow(k, 4, 0, 12);

    EXPECT_EQ(seedMissingRows(conn_, k), 4);
    EXPECT_EQ(count(k, "DIC_VAL = 0"), 5);
    EXPECT_EQ(count(k, "ID_ROW = 4 AND DIC_VAL = 0 AND GR4 = 12"), 1);
    // The classifier row is left as it was, GR4 included.
    EXPECT_EQ(count(k, "ID_ROW = 1 AND DIC_VAL <> 0 AND GR4 = 7"), 1);
}

// Each case gives a section, its last main row and its first appendix row. Both are nullopt for
// section 99, which form 21 does not describe.
TEST_F(SectionData, SplitsMainFromAppendixRows) {
    struct Case {
        int section;
        std::optional<int> lastMain, firstAppendix;
    } cases[] = {
        {9, 3, 4},              // 2.5: appendix rows 4-5
        {5, 9, 10},             // 2.1.3: appendix rows 10-16
        {16, 21, std::nullopt}, // 3.1.1: main rows only
        {99, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const RowSplit split = rowSplit(conn_, kForm, c.section);
        EXPECT_EQ(split.lastMain, c.lastMain);
        EXPECT_EQ(split.firstAppendix, c.firstAppendix);
    }
}

// Section 9 is loaded without any seeding in the test. Every described row still comes back, with
// GR4 equal to 0.
TEST_F(SectionData, OrdinaryRowsOfAPageWithAndWithoutAppendix) {
    // 2.5: main rows 1-3, appendix rows 4-5, named as described.
    const OrdinaryRows withAppendix = loadSectionPage(conn_, key(9));
    EXPECT_EQ(rowNumbers(withAppendix.main), range(1, 3));
    EXPECT_EQ(rowNumbers(withAppendix.appendix), range(4, 5));
    const auto described = formRows(conn_, kForm, 9);
    for (const auto* rows : {&withAppendix.main, &withAppendix.appendix})
        for (const auto& r : *rows) {
            // Indexing by idRow - 1 relies on described rows being numbered from 1 with no gaps.
            const auto& d = described[std::size_t(r.idRow - 1)];
            EXPECT_EQ(r.rowName, d.name);
            EXPECT_EQ(r.rowDisplay, d.display);
            EXPECT_EQ(r.value(4), 0.0);
        }
    // rowDisplay is two-digit text, so row 4 shows as "04".
    EXPECT_EQ(withAppendix.appendix.front().rowDisplay, "04");

    // 2.1.3 with a classifier row in row 1: only ordinary rows, split at 9/10.
    insertRow(key(5), 1, list("Q_DIC_NAPR_OKSO").front().id, 3);
    const OrdinaryRows classifierSection = loadSectionPage(conn_, key(5));
    EXPECT_EQ(rowNumbers(classifierSection.main), range(1, 9));
    EXPECT_EQ(rowNumbers(classifierSection.appendix), range(10, 16));
    for (const auto& r : classifierSection.main)
        EXPECT_EQ(r.dicVal, 0);

    // 3.1.1 without appendix rows: every row in both sets, no grid shows the second.
    const OrdinaryRows mainOnly = loadSectionPage(conn_, key(16, 0));
    // A section without appendix rows returns every row in both sets.
    EXPECT_EQ(rowNumbers(mainOnly.main), range(1, 21));
    EXPECT_EQ(rowNumbers(mainOnly.appendix), range(1, 21));
}

// Each tuple holds a section, the index of its totals page and the data rows of its sub-pages. In
// every case listed, the totals index equals the number of sub-pages, so it comes right after
// them: section 14 has pages on rows 2, 4 and 5, and its totals page is 3.
TEST_F(SectionData, ClassifierSectionsMatchTheirDescribedRowsAndQueries) {
    const std::tuple<int, int, std::vector<int>> expected[] = {
        {3, 4, {1, 2, 3, 4}}, {4, 4, {1, 2, 3, 4}}, {5, 5, {1, 2, 3, 4, 5}},
        {13, 3, {1, 2, 3}},   {14, 3, {2, 4, 5}},
    };
    for (const auto& [id, totalsPage, dataRows] : expected) {
        SCOPED_TRACE(id);
        const ClassifierSection* s = classifierSection(id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->section, id);
        EXPECT_EQ(s->totalsPage(), totalsPage);
        const std::string code(schema::sectionInfo(id)->code);
        EXPECT_EQ(s->totalsLabel, "Раздел " + code);
        // rfind with position 0 returns 0 only when the heading starts with the section code.
        EXPECT_EQ(std::string(s->heading).rfind(code, 0), 0u) << s->heading;
        std::vector<int> rows;
        const auto described = rowSplit(conn_, kForm, id);
        for (const auto& page : s->pages) {
            SCOPED_TRACE(page.caption);
            rows.push_back(page.dataRow);
            // Each sub-page's data row lies within the section's main rows.
            EXPECT_LE(page.dataRow, described.lastMain.value_or(0));
            EXPECT_TRUE(db::hasStoredQuery(conn_, page.query));
            // Every list opens, a dependent one with its parent row's entries only.
            EXPECT_NO_THROW(openClassifierList(conn_, page, key(id)));
            // A dependent page names a parent row, which must come before its own.
            if (page.parentRow > 0) {
                EXPECT_LT(page.parentRow, page.dataRow);
            }
        }
        EXPECT_EQ(rows, dataRows);
    }
    // These sections have no classifier description.
    for (int other : {0, 1, 2, 6, 9, 12, 15, 19})
        EXPECT_EQ(classifierSection(other), nullptr) << other;
    EXPECT_FALSE(classifierSection(3)->frozenEntry);
    EXPECT_TRUE(classifierSection(4)->frozenEntry);
}

// Row 1 of this key holds all[2] and all[0]. all[1] appears only under form of study 3, and row 3
// holds all[0].
TEST_F(SectionData, DependentSubPageOffersTheParentRowsEntriesAndShowsItsOwnRow) {
    // 2.1.3, "Бакалавриат (сокр)": row 2 with Q_DIC_NAPR_UP_OKSO over row 1.
    const SectionKey k = key(5);
    const ClassifierList all = list("Q_DIC_NAPR_OKSO");
    ASSERT_GE(all.size(), 3u);
    insertRow(k, 1, all[2].id, 5);
    insertRow(k, 1, all[0].id, 4);
    insertRow(key(5, 3), 1, all[1].id); // another form of study
    insertRow(k, 2, all[2].id, 2);
    insertRow(k, 3, all[0].id); // a neighbouring row

    // Page 1 is the dependent one on row 2. Its list offers only row 1's entries of this key,
    // all[0] then all[2], and drops all[1] from the other form of study. Its classifier rows are
    // only row 2's.
    const ClassifierPageData page = loadClassifierPage(conn_, k, 1);
    EXPECT_FALSE(page.totals);
    EXPECT_EQ(page.dataRow, 2);
    ASSERT_EQ(page.list.size(), 2u);
    EXPECT_EQ(page.list[0].id, all[0].id);
    EXPECT_EQ(page.list[1].id, all[2].id);
    ASSERT_EQ(page.classifier.size(), 1u);
    EXPECT_EQ(page.classifier[0].idRow, 2);
    EXPECT_EQ(page.classifier[0].dicVal, all[2].id);
    EXPECT_EQ(page.classifier[0].rowName, all[2].kodName);
    // GR4 was inserted as 2 for that row.
    EXPECT_EQ(page.classifier[0].value(4), 2.0);
    // A classifier sub-page seeds nothing.
    EXPECT_EQ(count(k, "DIC_VAL = 0"), 0);
}

// Section 14, form of study 5. Page 0 shows row 2, whose entries were inserted high before low.
TEST_F(SectionData, CitizenshipFirstSubPageShowsRowTwoInEntryOrder) {
    const SectionKey k = key(14, 5);
    const ClassifierList near = list("Q_Republic_Str_2");
    ASSERT_GE(near.size(), 2u);
    const std::int64_t high = std::max(near[0].id, near[1].id);
    const std::int64_t low = std::min(near[0].id, near[1].id);
    insertRow(k, 1, near[0].id);
    insertRow(k, 2, high);
    insertRow(k, 2, low);
    // An entry the list does not hold is shown without a name.
    const std::int64_t foreign = list("Q_Republic_Str_5").front().id;
    insertRow(k, 2, foreign);

    const ClassifierPageData page = loadClassifierPage(conn_, k, 0);
    EXPECT_EQ(page.dataRow, 2);
    EXPECT_EQ(page.list.size(), near.size());
    ASSERT_EQ(page.classifier.size(), 3u);
    std::vector<std::int64_t> ids;
    for (const auto& r : page.classifier) {
        EXPECT_EQ(r.idRow, 2);
        ids.push_back(r.dicVal);
    }
    std::vector<std::int64_t> sorted = {low, high, foreign};
    std::sort(sorted.begin(), sorted.end());
    // The classifier rows come out ascending by entry ID, whatever the insertion order.
    EXPECT_EQ(ids, sorted);
    for (const auto& r : page.classifier)
        EXPECT_EQ(r.rowName.empty(), r.dicVal == foreign) << r.dicVal;
}

// Section 13's totals page is 3. Loading it seeds and returns ordinary rows 1 to 7, and offers no
// list.
TEST_F(SectionData, TotalsSubPageSeedsAndShowsTheOrdinaryRows) {
    const SectionKey k = key(13);
    const ClassifierPageData page =
        loadClassifierPage(conn_, k, classifierSection(13)->totalsPage());
    EXPECT_TRUE(page.totals);
    EXPECT_EQ(rowNumbers(page.ordinary.main), range(1, 7));
    EXPECT_TRUE(page.list.empty());
    EXPECT_EQ(count(k, "DIC_VAL = 0"), 7);

    // Page 4 lies past the totals page, -1 is negative, and section 9 has no classifier
    // description. Each throws invalid_argument.
    EXPECT_THROW(loadClassifierPage(conn_, k, 4), std::invalid_argument);
    EXPECT_THROW(loadClassifierPage(conn_, k, -1), std::invalid_argument);
    EXPECT_THROW(loadClassifierPage(conn_, key(9), 0), std::invalid_argument);
}

// The call order is key, row, DIC_VAL, column, value. GR5 of ordinary row 2 gets 12.5, and GR28 of
// row 3 is cleared by nullopt.
TEST_F(SectionData, WriteCellChangesOneCellOnly) {
    const SectionKey k = key(9);
    seedMissingRows(conn_, k);
    seedMissingRows(conn_, key(9, 1, 2));
    const std::int64_t entry = list("Q_DIC_NAPR_OKSO").front().id;
    insertRow(k, 2, entry, 0); // a classifier-like row with the same row number

    writeCell(conn_, k, 2, 0, 5, 12.5);
    writeCell(conn_, k, 3, 0, 28, std::nullopt);

    // Walks every cell of both institutions' rows. Only the two written cells differ from the
    // state after seeding.
    for (std::int64_t institution : {1, 2})
        for (const auto& r : dumpRows(conn_, institution, std::nullopt, std::nullopt))
            for (int gr = kFirstValueColumn; gr <= kLastValueColumn; ++gr) {
                const auto& v = r.values[std::size_t(gr - kFirstValueColumn)];
                SCOPED_TRACE("institution " + std::to_string(institution) + " row " +
                             std::to_string(r.row) + " GR" + std::to_string(gr));
                // Row 2's classifier-like row has DIC_VAL set, so the 12.5 must not reach it. Such
                // a row keeps GR4 at 0 and every other column empty.
                if (institution == 1 && r.row == 2 && r.dicVal == 0 && gr == 5)
                    EXPECT_EQ(v, 12.5);
                else if (institution == 1 && r.row == 3 && gr == 28)
                    EXPECT_EQ(v, std::nullopt);
                else if (r.dicVal == 0 || gr == 4)
                    EXPECT_EQ(v, 0.0);
                else
                    EXPECT_EQ(v, std::nullopt);
            }

    // No such row: nothing is written, and the caller learns it.
    EXPECT_THROW(writeCell(conn_, k, 9, 0, 5, 1.0), db::DbError);
    // Row 9, DIC_VAL entry+1 and form of study 3 match no existing row, and each throws DbError.
    // Columns 2 and 29 fall just outside the value columns and throw invalid_argument before
    // anything is written.
    EXPECT_THROW(writeCell(conn_, k, 2, entry + 1, 5, 1.0), db::DbError);
    EXPECT_THROW(writeCell(conn_, key(9, 3), 2, 0, 5, 1.0), db::DbError);
    EXPECT_THROW(writeCell(conn_, k, 2, 0, 2, 1.0), std::invalid_argument);
    EXPECT_THROW(writeCell(conn_, k, 2, 0, 29, 1.0), std::invalid_argument);
}

// Rows are inserted out of order. They also include one under institution 2, one under form 20 and
// one with DIC_VAL 500.
TEST_F(SectionData, DumpIsOrderedByTheKeyAndFiltered) {
    insertRow(key(9, 1), 2, 0);
    insertRow(key(3, 7), 1, 0);
    insertRow(key(3, 1), 1, 500);
    insertRow(key(3, 1), 1, 0);
    insertRow(key(1, 0), 1, 0);
    insertRow(key(3, 1, 2), 1, 0);
    insertRow({1, 20, 1, 3}, 1, 0);

    std::vector<std::tuple<int, int, int, int, std::int64_t>> keys;
    for (const auto& r : dumpRows(conn_, 1, std::nullopt, std::nullopt)) {
        EXPECT_EQ(r.id, 1);
        keys.emplace_back(r.form, r.vo, r.section, r.row, r.dicVal);
    }
    const std::vector<std::tuple<int, int, int, int, std::int64_t>> expected = {
        {20, 1, 3, 1, 0},   {21, 0, 1, 1, 0}, {21, 1, 3, 1, 0},
        {21, 1, 3, 1, 500}, {21, 1, 9, 2, 0}, {21, 7, 3, 1, 0},
    };
    // The dump sorts by form, form of study, section, row and then DIC_VAL. Form 20 comes first,
    // and within form 21 form of study 0 comes before 1 and 7.
    EXPECT_EQ(keys, expected);
    // Section 3 matches four rows of institution 1. Adding form of study 1 leaves three, and form
    // of study 7 alone matches one. Institution 3 has nothing.
    EXPECT_EQ(dumpRows(conn_, 1, 3, std::nullopt).size(), 4u);
    EXPECT_EQ(dumpRows(conn_, 1, 3, 1).size(), 3u);
    EXPECT_EQ(dumpRows(conn_, 1, std::nullopt, 7).size(), 1u);
    EXPECT_TRUE(dumpRows(conn_, 3, std::nullopt, std::nullopt).empty());
}

// Form 21 has 19 sections numbered 1 to 19 in order. A section has type 2 exactly when it has no
// classifier description, and only section 9 carries an appendix.
TEST_F(SectionData, FormDescriptionReaders) {
    const auto sections = formSections(conn_, kForm);
    ASSERT_EQ(sections.size(), 19u);
    for (const auto& s : sections) {
        // Pointer distance from the start gives the zero-based position, so position + 1 must
        // equal the section number.
        EXPECT_EQ(&s - sections.data() + 1, s.section);
        EXPECT_EQ(s.type == 2, classifierSection(s.section) == nullptr) << s.section;
        EXPECT_EQ(s.appendix.has_value(), s.section == 9) << s.section;
    }
    EXPECT_EQ(sections[8].appendix->okei, "Код по ОКЕИ: человек-792");

    const auto columns = formColumns(conn_, kForm, 9, false);
    ASSERT_FALSE(columns.empty());
    for (std::size_t i = 0; i < columns.size(); ++i)
        EXPECT_EQ(columns[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(columns[1].field, "ID_ROW");
    EXPECT_EQ(columns[1].typeCol, 1);
    EXPECT_GE(columns[1].alignment, 1);
    EXPECT_GT(columns[1].width, 0);
    EXPECT_FALSE(formColumns(conn_, kForm, 9, true).empty());
    // The true variant returns columns for section 9 but none for section 10.
    EXPECT_TRUE(formColumns(conn_, kForm, 9 + 1, true).empty());

    const auto readOnly = readOnlyCells(conn_, kForm, 10);
    ASSERT_GE(readOnly.size(), 2u);
    // The first two pairs of section 10 are (2, 9) and (2, 10), and section 1 has none.
    EXPECT_EQ(readOnly[0], (std::pair{2, 9}));
    EXPECT_EQ(readOnly[1], (std::pair{2, 10}));
    EXPECT_TRUE(readOnlyCells(conn_, kForm, 1).empty());
}

// A field maps to its number only if it starts with GR in any letter case and the rest is a plain
// number from 3 to 28, with no leading zero or trailing text. Anything else gives 0.
TEST(SectionDataFields, ValueColumnOfField) {
    const std::pair<const char*, int> cases[] = {
        {"GR3", 3}, {"gr28", 28}, {"Gr12", 12}, {"GR2", 0},    {"GR29", 0},
        {"GR", 0},  {"GR03", 0},  {"GR3x", 0},  {"ID_ROW", 0}, {"", 0},
    };
    for (const auto& [field, k] : cases)
        EXPECT_EQ(valueColumnOfField(field), k) << field;
}

} // namespace
