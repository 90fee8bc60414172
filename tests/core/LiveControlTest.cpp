// The control while typing: the broken ratios of the page on screen, read
// from the rows a page loads, agree with the protocol of a control run; the
// cells they mark; where a protocol entry leads; the value suggested for a
// ratio of one cell against a sum.
#include "control/LiveControl.h"

#include "RatioFixture.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "entry/SectionData.h"
#include "schema/ClassifierSections.h"
#include "schema/Domains.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lun7;
using namespace lun7::control;
using lun7::test::loadRow;
using lun7::test::TempFolder;

namespace {

constexpr int kForm = 21;
constexpr std::int64_t kInstitution = 1;

// The rows of a page as the live control reads them.
std::vector<LoadRow> loadRowsOf(const SectionKey& key, const std::vector<DataRow>& rows) {
    std::vector<LoadRow> out;
    for (const DataRow& r : rows) {
        LoadRow l;
        l.id = key.institution;
        l.form = key.form;
        l.vo = key.vo;
        l.section = key.section;
        l.row = r.idRow;
        l.dicVal = r.dicVal;
        l.values = r.values;
        out.push_back(l);
    }
    return out;
}

std::vector<ErrorEntry> entriesOf(const std::vector<BrokenRatio>& broken) {
    std::vector<ErrorEntry> out;
    for (const BrokenRatio& b : broken)
        out.push_back(b.entry);
    return out;
}

class LiveControlRun : public ::testing::Test {
protected:
    void SetUp() override {
        conn_.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет');");
    }

    // Every section's rows seeded, filled with small values (mostly 0, some
    // empty, some halves and tenths that round either way), and classifier
    // rows under every classifier sub-page.
    void fillRandomly(unsigned seed) {
        std::mt19937 random(seed);
        auto value = [&]() -> std::optional<double> {
            const int pick = int(random() % 20);
            if (pick < 11)
                return 0.0;
            if (pick == 11)
                return std::nullopt;
            if (pick == 12)
                return 10.05;
            if (pick == 13)
                return 10.25;
            return double(random() % 4);
        };
        db::Transaction tx(conn_);
        for (const schema::SectionInfo& info : schema::kSections)
            for (schema::Vo vo : schema::studyFormsOf(info)) {
                const SectionKey key{kInstitution, kForm, int(vo), info.id};
                seedMissingRows(conn_, key);
                if (const schema::ClassifierSection* layout = schema::classifierSection(info.id))
                    for (const schema::ClassifierPage& page : layout->pages)
                        for (std::int64_t dic = 1; dic <= 3; ++dic)
                            conn_.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, "
                                       "ID_ROW, DIC_VAL) VALUES (1, 21, " +
                                       std::to_string(int(vo)) + ", " + std::to_string(info.id) +
                                       ", " + std::to_string(page.dataRow) + ", " +
                                       std::to_string(1000 * page.dataRow + dic) + ");");
            }
        db::Statement rows(conn_, "SELECT ID_VO, ID_SECTION, ID_ROW, DIC_VAL FROM T_DATA "
                                  "WHERE ID = 1;");
        std::vector<std::array<std::int64_t, 4>> keys;
        while (rows.step())
            keys.push_back({rows.getInt(0), rows.getInt(1), rows.getInt(2), rows.getInt(3)});
        for (const auto& k : keys)
            for (int c = kFirstColumn; c <= kLastColumn; ++c) {
                db::Statement set(conn_, "UPDATE T_DATA SET GR" + std::to_string(c) +
                                             " = :V WHERE ID = 1 AND ID_FORM = 21 AND "
                                             "ID_VO = :VO AND ID_SECTION = :S AND ID_ROW = :R "
                                             "AND DIC_VAL = :D;");
                set.bind(":VO", k[0]).bind(":S", k[1]).bind(":R", k[2]).bind(":D", k[3]);
                if (const auto v = value())
                    set.bind(":V", *v);
                else
                    set.bindNull(":V");
                set.exec();
            }
        tx.commit();
    }

    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};
};

// The live marks of every page, built and totals alike, and of every
// classifier sub-page, are the protocol's entries of that page, text for text
// and in the protocol's order.
class LiveControlAgreesWithTheProtocol : public LiveControlRun,
                                         public ::testing::WithParamInterface<unsigned> {};

TEST_P(LiveControlAgreesWithTheProtocol, OnEveryPage) {
    fillRandomly(GetParam());
    ASSERT_TRUE(runControl(conn_, kInstitution, kForm));
    const Protocol protocol = readProtocol(conn_);
    ASSERT_FALSE(protocol.empty());
    std::size_t compared = 0;
    for (const schema::SectionInfo& info : schema::kSections)
        for (schema::Vo vo : schema::studyFormsOf(info)) {
            const SectionKey key{kInstitution, kForm, int(vo), info.id};
            SCOPED_TRACE(std::string(info.code) + " vo " + std::to_string(int(vo)));
            // The ordinary rows: a built page or the totals sub-page.
            OrdinaryRows rows = loadSectionPage(conn_, key);
            // The main grid's rows and, where the section has one, the appendix's.
            PageRows page{kInstitution, kForm, int(vo), info.id, false, loadRowsOf(key, rows.main)};
            if (!formColumns(conn_, kForm, info.id, true).empty())
                for (const LoadRow& r : loadRowsOf(key, rows.appendix))
                    if (std::none_of(page.rows.begin(), page.rows.end(),
                                     [&](const LoadRow& m) { return m.row == r.row; }))
                        page.rows.push_back(r);
            Protocol expected;
            for (const ErrorEntry& e : protocol)
                if (e.section == info.id && e.vo == int(vo) && e.dicVal == 0)
                    expected.push_back(e);
            const auto live =
                checkPage(page, readLiveContext(conn_, kInstitution, kForm, int(vo), info.id));
            EXPECT_EQ(entriesOf(live), expected);
            compared += expected.size();
            // Each classifier sub-page.
            const schema::ClassifierSection* layout = schema::classifierSection(info.id);
            if (!layout)
                continue;
            for (std::size_t p = 0; p < layout->pages.size(); ++p) {
                const ClassifierPageData data = loadClassifierPage(conn_, key, int(p));
                PageRows sub{kInstitution, kForm, int(vo),
                             info.id,      true,  loadRowsOf(key, data.classifier)};
                Protocol expectedRows;
                for (const ErrorEntry& e : protocol)
                    if (e.section == info.id && e.vo == int(vo) && e.dicVal != 0 &&
                        e.strk == data.dataRow)
                        expectedRows.push_back(e);
                EXPECT_EQ(entriesOf(checkPage(sub, {})), expectedRows);
                compared += expectedRows.size();
            }
        }
    // Only the entries between sections are on no page.
    std::size_t between = 0;
    for (const ErrorEntry& e : protocol)
        between += e.section == 0 ? 1 : 0;
    EXPECT_EQ(compared + between, protocol.size());
}

INSTANTIATE_TEST_SUITE_P(Seeds, LiveControlAgreesWithTheProtocol,
                         ::testing::Values(1u, 7u, 42u, 2024u, 31337u));

// ---- Marks, texts and targets without a database -----------------------------

TEST(LiveControl, MarksTheCellsOfTheSectionABrokenRatioReads) {
    // 2.2, column 3: row 01 = 11 against rows 02..06 = 2, 2, missing, 3, 3.
    PageRows page{test::kRatioInstitution, test::kRatioForm, 1, 6, false, {}};
    page.rows = {loadRow(1, 6, 1, {{3, 11}, {4, 11}}), loadRow(1, 6, 2, {{3, 2}, {4, 2}}),
                 loadRow(1, 6, 3, {{3, 2}, {4, 2}}), loadRow(1, 6, 5, {{3, 3}, {4, 3}}),
                 loadRow(1, 6, 6, {{3, 3}, {4, 3}})};
    const auto broken = checkPage(page, {});
    const auto sum = std::find_if(broken.begin(), broken.end(), [](const BrokenRatio& b) {
        return b.entry.name == "Строка 01 графа 3 = Сумме строк (02+03+04+05+06) графы 3";
    });
    ASSERT_NE(sum, broken.end());
    EXPECT_EQ(sum->entry.err, "11 = 2+2+0+3+3");
    EXPECT_EQ(sum->entry.leftSide, 11);
    EXPECT_EQ(sum->entry.rightSide, 10);
    const std::vector<PageCell> cells = {{1, 0, 3}, {2, 0, 3}, {3, 0, 3},
                                         {4, 0, 3}, {5, 0, 3}, {6, 0, 3}};
    EXPECT_EQ(sum->cells, cells);
    // Another form of study of the same section is not the page's.
    page.vo = 3;
    for (LoadRow& r : page.rows)
        r.vo = 3;
    EXPECT_FALSE(checkPage(page, {}).empty());
    page.vo = 2; // no form of study of 2.2
    EXPECT_TRUE(checkPage(page, {}).empty());
}

TEST(LiveControl, ReadsAnotherSectionsCellFromTheContextButMarksOnlyItsOwn) {
    // 2.1.3: row 10 column 4 <= 2.1.1 row 05 column 5.
    PageRows page{test::kRatioInstitution,      test::kRatioForm, 1, 5, false,
                  {loadRow(1, 5, 10, {{4, 7}})}};
    const std::vector<LoadRow> context = {loadRow(1, 3, 5, {{5, 3}})};
    const auto broken = checkPage(page, context);
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].entry.name, "Строка 10 <= Раздел 2.1.1 графа 5 строка 05");
    EXPECT_EQ(broken[0].entry.err, "7 <= 3");
    EXPECT_EQ(broken[0].cells, (std::vector<PageCell>{{10, 0, 4}}));
    EXPECT_TRUE(checkPage(page, {loadRow(1, 3, 5, {{5, 7}})}).empty());
}

TEST(LiveControl, ClassifierRowsMarkTheirOwnRow) {
    // 2.1.1: column 5 = 6+7+8+9 of each classifier row.
    PageRows page{test::kRatioInstitution,
                  test::kRatioForm,
                  1,
                  3,
                  true,
                  {loadRow(1, 3, 3, {{4, 9}, {5, 4}, {6, 1}}, 77),
                   loadRow(1, 3, 3, {{4, 9}, {5, 1}, {6, 1}}, 78)}};
    const auto broken = checkPage(page, {});
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].entry.name, "Графа 5 строка 03 =  Сумме граф (6+7+8+9) строки 03");
    EXPECT_EQ(broken[0].entry.dicVal, 77);
    EXPECT_EQ(broken[0].cells,
              (std::vector<PageCell>{{3, 77, 5}, {3, 77, 6}, {3, 77, 7}, {3, 77, 8}, {3, 77, 9}}));
}

TEST(LiveControl, EntriesLeadToTheFirstCellTheirRatioNames) {
    struct Case {
        ErrorEntry entry;
        EntryTarget target;
    };
    auto entry = [](int vo, int section, int strk, std::int64_t dic, std::string name) {
        ErrorEntry e;
        e.id = 1;
        e.form = kForm;
        e.vo = vo;
        e.section = section;
        e.strk = strk;
        e.dicVal = dic;
        e.name = std::move(name);
        return e;
    };
    const Case cases[] = {
        // Within a section: along a row, along a column, a fixed cell.
        {entry(0, 2, 2, 0, "Графа 6 строка 02 <=  Графа 5 строка 02"), {2, 0, 2, 0, 6}},
        {entry(3, 6, 0, 0, "Строка 01 графа 4 = Сумме строк (02+03+04+05+06) графы 4"),
         {6, 3, 1, 0, 4}},
        {entry(5, 5, 0, 0, "Строка 10 <= Раздел 2.1.1 графа 5 строка 05"), {5, 5, 10, 0, 4}},
        // Between sections: the first cell its text names.
        {entry(7, 0, 0, 0, "Раздел 2.3 Графа 7 строка 01 = Раздел 2.1.1 Графа 5 строка 03"),
         {7, 7, 1, 0, 7}},
        {entry(0, 0, 0, 0,
               "Раздел 3.1.1 Графа 12 строка 05 =  Раздел 3.3 Сумме граф "
               "(5+7+9+11+13+15+17+19+21+23) строки 03"),
         {16, 0, 5, 0, 12}},
        // A classifier row: its sub-page's row, its entry, the left column.
        {entry(1, 5, 6, 4321, "Графа 17 строка 06 =  Сумме граф (14+15) строки 06"),
         {5, 1, 6, 4321, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        const auto target = targetOf(c.entry);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->section, c.target.section);
        EXPECT_EQ(target->vo, c.target.vo);
        EXPECT_EQ(target->row, c.target.row);
        EXPECT_EQ(target->dicVal, c.target.dicVal);
        EXPECT_EQ(target->column, c.target.column);
    }
    EXPECT_FALSE(targetOf(entry(1, 0, 0, 0, "no such ratio")));
}

TEST(LiveControl, SidesAndTheirDifference) {
    EXPECT_EQ(sidesText(17, 16), "левая часть 17, правая часть 16, разница 1");
    EXPECT_EQ(sidesText(10.04, 10.26), "левая часть 10, правая часть 10,3, разница -0,3");
}

// ---- Suggestions ----------------------------------------------------------------

TEST(LiveControl, SuggestsTheValueOfTheOneTypedCellOfACellAgainstASum) {
    const std::int64_t id = test::kRatioInstitution;
    // 1.2 row 01: column 3 = 4+5; 9 against 1 + 5.
    const OrdinaryLoad load =
        OrdinaryLoad::fromRows(id, test::kRatioForm, {loadRow(0, 2, 1, {{3, 9}, {4, 1}, {5, 5}})});
    const ClassifierLoad none = ClassifierLoad::fromRows(id, test::kRatioForm, {});
    auto errOf = [&](const TypedCells& typed) {
        Protocol p;
        checkSectionRatios(load, 2, p);
        addSuggestions(load, none, typed, p);
        for (const ErrorEntry& e : p)
            if (e.name == "Графа 3 строка 01 =  Сумме граф (4+5) строки 01")
                return e.err;
        return std::string("no entry");
    };
    struct Case {
        TypedCells typed;
        std::string err;
    };
    const Case cases[] = {
        {{}, "9 = 1+5"},
        {{{id, 0, 2, 1, 0, 3}}, "9 = 1+5; подходит значение: 6"}, // the left cell
        {{{id, 0, 2, 1, 0, 4}}, "9 = 1+5; подходит значение: 4"}, // a term
        {{{id, 0, 2, 1, 0, 4}, {id, 0, 2, 1, 0, 5}}, "9 = 1+5"},  // two of its cells
        {{{id, 0, 2, 1, 0, 6}}, "9 = 1+5"},                       // a cell it does not read
        {{{id, 0, 2, 2, 0, 4}}, "9 = 1+5"},                       // another row
        {{{id + 1, 0, 2, 1, 0, 4}}, "9 = 1+5"},                   // another institution
    };
    for (const Case& c : cases)
        EXPECT_EQ(errOf(c.typed), c.err);

    // A term that would have to be negative is no suggestion; a ratio of two
    // cells has none.
    const OrdinaryLoad over = OrdinaryLoad::fromRows(
        id, test::kRatioForm, {loadRow(0, 2, 1, {{3, 2}, {4, 4}, {5, 5}, {6, 9}})});
    Protocol p;
    checkSectionRatios(over, 2, p);
    addSuggestions(over, none, {{id, 0, 2, 1, 0, 4}, {id, 0, 2, 1, 0, 6}}, p);
    for (const ErrorEntry& e : p)
        EXPECT_EQ(e.err.find(kSuggestionText), std::string::npos) << e.name << ": " << e.err;
}

TEST(LiveControl, SuggestsInAClassifierRowAndWithTenths) {
    const std::int64_t id = test::kRatioInstitution;
    // 2.1.3 classifier row 06: column 17 = 14+15.
    const ClassifierLoad rows = ClassifierLoad::fromRows(
        id, test::kRatioForm, {loadRow(1, 5, 6, {{17, 10.5}, {14, 3.25}, {15, 1}}, 55)});
    Protocol p;
    checkClassifierRows(rows, 5, p);
    addSuggestions(OrdinaryLoad::fromRows(id, test::kRatioForm, {}), rows, {{id, 1, 5, 6, 55, 15}},
                   p);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0].name, "Графа 17 строка 06 =  Сумме граф (14+15) строки 06");
    EXPECT_EQ(p[0].err, "11 = 3+1; подходит значение: 7,2");
}

// The control run names the value only for a cell typed since the last run.
TEST_F(LiveControlRun, TheRunAddsTheSuggestionOfTheTypedCell) {
    const SectionKey key{kInstitution, kForm, 0, 2};
    seedMissingRows(conn_, key);
    writeCell(conn_, key, 1, 0, 3, 9.0);
    writeCell(conn_, key, 1, 0, 4, 1.0);
    writeCell(conn_, key, 1, 0, 5, 5.0);
    const std::string name = "Графа 3 строка 01 =  Сумме граф (4+5) строки 01";
    auto errOf = [&] {
        for (const ErrorEntry& e : readProtocol(conn_))
            if (e.name == name)
                return e.err;
        return std::string("no entry");
    };
    ASSERT_TRUE(runControl(conn_, kInstitution, kForm, {{kInstitution, 0, 2, 1, 0, 5}}));
    EXPECT_EQ(errOf(), "9 = 1+5; подходит значение: 8");
    ASSERT_TRUE(runControl(conn_, kInstitution, kForm));
    EXPECT_EQ(errOf(), "9 = 1+5");

    // The entry as it stands now, and nothing once the ratio holds.
    ErrorEntry stored = readProtocol(conn_).front();
    for (const ErrorEntry& e : readProtocol(conn_))
        if (e.name == name)
            stored = e;
    const auto now = recheckEntry(conn_, stored);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->leftSide, 9);
    EXPECT_EQ(now->rightSide, 6);
    writeCell(conn_, key, 1, 0, 3, 6.0);
    EXPECT_FALSE(recheckEntry(conn_, stored));
}

// The entries in the order the protocol prints them: by institution, section
// and form of study, then as found.
TEST_F(LiveControlRun, PrintedOrderFollowsTheProtocolsGroups) {
    conn_.exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
               "VALUES (1, 21, 3, 6, 0, 0, 'b', ''), (1, 21, 1, 6, 0, 0, 'a', ''), "
               "(1, 21, 0, 0, 0, 0, 'between', ''), (2, 21, 1, 6, 0, 0, 'other', ''), "
               "(1, 21, 1, 6, 0, 0, 'a2', '');");
    std::vector<std::string> names;
    for (const ErrorEntry& e : readPrintedProtocol(conn_, kInstitution, kForm))
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"between", "a", "a2", "b"}));
    EXPECT_EQ(readPrintedProtocol(conn_, std::nullopt, kForm).size(), 5u);
}

} // namespace
