// The classifier lists behind the classifier rows and the stored queries that
// offer them: what the grids and the classifier window rely on.
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/StoredQuery.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

const std::vector<std::string> kColumns = {"ID_DIC", "KOD", "NAME", "KOD_NAME"};

struct BaseList {
    const char* query;
    const char* classifier;
    const char* codePattern;
    const char* orderColumn;
};

// The lists without parameters, each with the shape of its codes.
const BaseList kBaseLists[] = {
    {"Q_DIC_BAK_FGOS", "BAK_FGOS", R"(\d{6}\.62)", "KOD"},
    {"Q_DIC_SPEC_FGOS", "SPEC_FGOS", R"(\d{6}\.65)", "KOD"},
    {"Q_DIC_MAG_FGOS", "MAG_FGOS", R"(\d{6}\.68)", "KOD"},
    // OKSO: a direction ends in "00", a specialty numbers within its group.
    {"Q_DIC_NAPR_OKSO", "NAPR_OKSO", R"(\d{4}00)", "KOD"},
    {"Q_DIC_SPEC_OKSO", "SPEC_OKSO", R"(\d{4}(0[1-9]|[1-9]\d))", "KOD"},
    {"Q_Republic_Str_2", "OKSM_NEAR", R"(\d{3})", "NAME"},
    {"Q_Republic_Str_4", "OKSM_NEAR", R"(\d{3})", "NAME"},
    {"Q_Republic_Str_5", "OKSM_FAR", R"(\d{3})", "NAME"},
};

struct UpList {
    const char* query;
    const char* baseQuery; // the list whose entries the dependent row may take
    int section;
    int parentRow;
};

// The dependent rows ("из стр.01", "из стр.03") and their parent rows.
const UpList kUpLists[] = {
    {"Q_DIC_BAK_UP_FGOS", "Q_DIC_BAK_FGOS", 3, 1},
    {"Q_DIC_BAK_UP_FGOS", "Q_DIC_BAK_FGOS", 4, 1},
    {"Q_DIC_NAPR_UP_OKSO", "Q_DIC_NAPR_OKSO", 5, 1},
    {"Q_DIC_SPEC_UP_OKSO", "Q_DIC_SPEC_OKSO", 5, 3},
};

// The first n code points of a UTF-8 text.
std::string utf8Prefix(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t points = 0; i < text.size(); ++points) {
        if (points == n)
            break;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

struct Entry {
    std::int64_t id;
    std::string kod;
    std::string name;
    std::string kodName;
};

std::vector<Entry> entries(db::RowSet rows) {
    std::vector<Entry> out;
    for (const auto& r : rows.rows)
        out.push_back({*db::toInt(r[rows.column("ID_DIC")]), db::toText(r[rows.column("KOD")]),
                       db::toText(r[rows.column("NAME")]), db::toText(r[rows.column("KOD_NAME")])});
    return out;
}

std::vector<Entry> openList(db::Connection& conn, const std::string& query) {
    return entries(db::openStoredQuery(conn, query).fetchAll());
}

// The parameters of a dependent row's list: institution, form, form of
// study, section and the parent row, as integers or as decimal text.
template <typename Id, typename Form, typename Vo, typename Section, typename Row>
db::Statement& bindUpKey(db::Statement& st, Id id, Form form, Vo vo, Section section, Row row) {
    return st.bind(":ID", id)
        .bind(":ID_FORM", form)
        .bind(":ID_VO", vo)
        .bind(":ID_SECTION", section)
        .bind(":ID_ROW", row);
}

template <typename... Params>
std::vector<std::int64_t> openUpIds(db::Connection& conn, const std::string& query,
                                    Params... params) {
    db::Statement st = db::openStoredQuery(conn, query);
    bindUpKey(st, params...);
    std::vector<std::int64_t> ids;
    for (const auto& e : entries(st.fetchAll()))
        ids.push_back(e.id);
    return ids;
}

void addClassifierRow(db::Connection& conn, int id, int vo, int section, int row,
                      std::int64_t dicVal) {
    db::Statement st(conn, "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, "
                           "GR3) VALUES (:ID, 21, :ID_VO, :ID_SECTION, :ID_ROW, :DIC_VAL, 0);");
    st.bind(":ID", id)
        .bind(":ID_VO", vo)
        .bind(":ID_SECTION", section)
        .bind(":ID_ROW", row)
        .bind(":DIC_VAL", dicVal);
    st.exec();
}

class ClassifierQueries : public ::testing::Test {
protected:
    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};
};

TEST_F(ClassifierQueries, EveryQueryOpensByNameWithTheEntryColumns) {
    std::vector<std::pair<std::string, int>> queries;
    for (const auto& l : kBaseLists)
        queries.emplace_back(l.query, 0);
    for (const auto& l : kUpLists)
        queries.emplace_back(l.query, 5);
    for (const auto& [name, parameters] : queries) {
        SCOPED_TRACE(name);
        db::Statement st = db::openStoredQuery(conn_, name);
        EXPECT_EQ(st.parameterCount(), parameters);
        std::vector<std::string> columns;
        for (int i = 0; i < st.columnCount(); ++i)
            columns.push_back(st.columnName(i));
        EXPECT_EQ(columns, kColumns);
    }
}

TEST_F(ClassifierQueries, BaseListsShowTheirWholeListWithWellFormedCodesInOrder) {
    for (const auto& l : kBaseLists) {
        SCOPED_TRACE(l.query);
        const auto list = openList(conn_, l.query);
        ASSERT_FALSE(list.empty());

        const std::regex pattern(l.codePattern);
        for (const auto& e : list) {
            EXPECT_TRUE(std::regex_match(e.kod, pattern)) << e.kod;
            EXPECT_FALSE(e.name.empty()) << e.kod;
            EXPECT_EQ(e.kodName, utf8Prefix(e.kod + " " + e.name, 255));
        }

        // Exactly the entries of its classifier, nothing of another list.
        db::Statement st(conn_, "SELECT ID_DIC FROM T_CLASSIFIER WHERE CLASSIFIER = :C;");
        st.bind(":C", l.classifier);
        std::set<std::int64_t> expected;
        while (st.step())
            expected.insert(st.getInt(0));
        std::set<std::int64_t> shown;
        for (const auto& e : list)
            shown.insert(e.id);
        EXPECT_EQ(shown, expected);

        const bool byKod = std::string(l.orderColumn) == "KOD";
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [&](const Entry& a, const Entry& b) {
            return byKod ? a.kod < b.kod : a.name < b.name;
        }));
    }
}

TEST_F(ClassifierQueries, EntriesAreKnownByOneIdAcrossAllLists) {
    // DIC_VAL 0 marks an ordinary row, so no entry may have it; and a DIC_VAL
    // must name one entry whichever list offered it.
    std::set<std::string> classifiers;
    std::vector<std::int64_t> ids;
    for (const auto& l : kBaseLists) {
        if (!classifiers.insert(l.classifier).second)
            continue; // rows 2 and 4 of section 2.10 share one list
        for (const auto& e : openList(conn_, l.query)) {
            EXPECT_GT(e.id, 0) << e.kod;
            ids.push_back(e.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST_F(ClassifierQueries, CountryListsAreDisjointAndLeaveRussiaOut) {
    std::set<std::string> near, far;
    for (const auto& e : openList(conn_, "Q_Republic_Str_2"))
        near.insert(e.kod);
    for (const auto& e : openList(conn_, "Q_Republic_Str_5"))
        far.insert(e.kod);
    for (const char* code : {"112", "398", "804", "233", "268", "895", "896"})
        EXPECT_TRUE(near.count(code)) << code;
    for (const char* code : {"156", "276", "840"})
        EXPECT_TRUE(far.count(code)) << code;
    for (const auto& kod : near)
        EXPECT_FALSE(far.count(kod)) << kod;
    EXPECT_FALSE(near.count("643"));
    EXPECT_FALSE(far.count("643"));
}

TEST_F(ClassifierQueries, DependentRowOffersOnlyTheEntriesOfItsParentRow) {
    const int inst = 7, other = 8, vo = 1;
    for (const auto& u : kUpLists) {
        SCOPED_TRACE(std::string(u.query) + " section " + std::to_string(u.section));
        TempFolder folder;
        db::Connection conn = folder.openDatabase();
        const auto base = openList(conn, u.baseQuery);
        ASSERT_GE(base.size(), 4u);
        const std::int64_t a = base[0].id, b = base[2].id, c = base[1].id, d = base[3].id;
        // An entry of another list in the parent row is never offered.
        const std::int64_t foreign = openList(conn, "Q_Republic_Str_5").front().id;

        // Entries a and b in the parent row: the answer (in code order).
        addClassifierRow(conn, inst, vo, u.section, u.parentRow, b);
        addClassifierRow(conn, inst, vo, u.section, u.parentRow, a);
        addClassifierRow(conn, inst, vo, u.section, u.parentRow, foreign);
        // Same entries elsewhere must not leak in.
        addClassifierRow(conn, inst, vo, u.section, u.parentRow + 1, c);
        addClassifierRow(conn, inst, vo, u.section == 3 ? 4 : 3, u.parentRow, c);
        addClassifierRow(conn, inst, 3, u.section, u.parentRow, d);
        addClassifierRow(conn, other, vo, u.section, u.parentRow, c);
        // The ordinary row of the parent row (DIC_VAL 0).
        addClassifierRow(conn, inst, vo, u.section, u.parentRow, 0);

        const std::vector<std::int64_t> expected = {a, b};
        EXPECT_EQ(openUpIds(conn, u.query, inst, 21, vo, u.section, u.parentRow), expected);
        // The window passes decimal text as well as integers.
        EXPECT_EQ(openUpIds(conn, u.query, std::to_string(inst), "21", std::to_string(vo),
                            std::to_string(u.section), std::to_string(u.parentRow)),
                  expected);

        EXPECT_EQ(openUpIds(conn, u.query, other, 21, vo, u.section, u.parentRow),
                  std::vector<std::int64_t>{c});
        EXPECT_TRUE(openUpIds(conn, u.query, 9, 21, vo, u.section, u.parentRow).empty());
        EXPECT_TRUE(openUpIds(conn, u.query, inst, 21, 5, u.section, u.parentRow).empty());
        EXPECT_TRUE(openUpIds(conn, u.query, inst, 22, vo, u.section, u.parentRow).empty());

        // What the query shows of an entry is what its base list shows.
        db::Statement st = db::openStoredQuery(conn, u.query);
        bindUpKey(st, inst, 21, vo, u.section, u.parentRow);
        const auto shown = entries(st.fetchAll());
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].kodName, base[0].kodName);
        EXPECT_EQ(shown[1].kodName, base[2].kodName);
    }
}

} // namespace
