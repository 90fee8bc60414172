// The lists delivered with the database (regions and institution types of the
// requisites window) and the stored queries that seed a section's ordinary
// rows and print the control protocol.
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/StoredQuery.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. For example,
// "г." is the bytes D0 B3 2E: B3 is a continuation byte, so the count is 2. The name length limits
// below are measured this way, not in bytes.
std::size_t codePoints(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The values of one element of the demo institution file, one per institution.
std::vector<std::string> sampleValues(const std::string& element) {
    // Read in binary so the bytes reach the regex unchanged. If the file cannot be opened, the
    // text is empty and no values are returned.
    std::ifstream in(test::sample("InfoScriptGenerate.xml"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // The element name goes into the pattern as it stands. [^<]* only matches a value that holds
    // no markup; element content containing '<' is not matched.
    const std::regex re("<" + element + ">([^<]*)</" + element + ">");
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        values.push_back((*it)[1].str());
    return values;
}

// Each test gets a fresh temporary folder and connection. folder_ is declared before conn_, so it
// is built first and openDatabase runs on an existing folder.
class DeliveredLists : public ::testing::Test {
protected:
    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_{folder_.openDatabase()};
};

TEST_F(DeliveredLists, RegionsAreTheSubjectsOfTheFederationOf2012) {
    const db::RowSet rows = conn_.prepare("SELECT TER, ER, Name FROM T_REGION;").fetchAll();
    // 21 republics, 9 krais, 46 oblasts, 2 federal cities, 1 autonomous oblast,
    // 4 autonomous okrugs.
    EXPECT_EQ(rows.rows.size(), 83u);

    // OKATO: two digits, five for the okrugs that lie inside another region.
    const std::regex terPattern(R"(\d{2}(\d{3})?)");
    // Together with terPattern, TER must be two or five digits, and ER must be exactly two.
    const std::regex erPattern(R"(\d{2})");
    // The sets catch duplicates: insert(...).second is false when the value is already present.
    std::set<std::string> ters, ers, names;
    std::map<std::string, std::string> nameOf;
    for (const auto& r : rows.rows) {
        const std::string ter = db::toText(r[0]), er = db::toText(r[1]), name = db::toText(r[2]);
        SCOPED_TRACE(ter + " " + name);
        EXPECT_TRUE(std::regex_match(ter, terPattern));
        EXPECT_TRUE(std::regex_match(er, erPattern));
        EXPECT_FALSE(name.empty());
        EXPECT_LE(codePoints(name), 50u);
        EXPECT_TRUE(ters.insert(ter).second);
        EXPECT_TRUE(ers.insert(er).second);
        EXPECT_TRUE(names.insert(name).second);
        // Indexed by TER so that the known-name checks and the okrug check below can look regions
        // up.
        nameOf[ter] = name;
    }
    // An okrug's code lies under the region that holds it.
    for (const auto& ter : ters) {
        // A five-digit code must start with a two-digit code that is itself in the list. For
        // example, "11100" needs "11".
        if (ter.size() == 5) {
            EXPECT_TRUE(ters.count(ter.substr(0, 2))) << ter;
        }
    }

    const std::pair<const char*, const char*> known[] = {
        {"45", "г. Москва"},
        {"40", "г. Санкт-Петербург"},
        {"65", "Свердловская область"},
        {"92", "Республика Татарстан (Татарстан)"},
        {"11100", "Ненецкий автономный округ"},
        {"71100", "Ханты-Мансийский автономный округ - Югра"},
        {"99", "Еврейская автономная область"},
    };
    // nameOf[ter] inserts an empty name for a missing code, so an absent region fails as a
    // mismatch against an empty string.
    for (const auto& [ter, name] : known)
        EXPECT_EQ(nameOf[ter], name) << ter;
    // Crimea and Sevastopol joined later.
    EXPECT_FALSE(ters.count("35"));
    EXPECT_FALSE(ters.count("67"));

    // Every region code used by the demo institutions must be in T_REGION, or the demo data would
    // not resolve.
    for (const auto& ter : sampleValues("TER"))
        EXPECT_TRUE(ters.count(ter)) << "demo institution region " << ter;
}

TEST_F(DeliveredLists, InstitutionTypesStartWithTheStateUniversity) {
    const db::RowSet rows = conn_.prepare("SELECT ID, NAME FROM T_TITUL_TYPE;").fetchAll();
    ASSERT_FALSE(rows.rows.empty());
    std::map<std::int64_t, std::string> types;
    std::set<std::string> names;
    for (const auto& r : rows.rows) {
        const std::string name = db::toText(r[1]);
        EXPECT_FALSE(name.empty());
        EXPECT_LE(codePoints(name), 50u) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
        // The dereference assumes every ID converts to an integer; the map keys types by that ID.
        types[*db::toInt(r[0])] = name;
    }
    // types[1] inserts an empty name if ID 1 is absent, so the check then fails rather than
    // crashing.
    EXPECT_EQ(types[1], "Государственный университет");
    // std::stoll throws on a non-numeric TYPE_OU, which fails the test.
    for (const auto& type : sampleValues("TYPE_OU"))
        EXPECT_TRUE(types.count(std::stoll(type))) << "demo institution type " << type;
}

// --- Row seeding -------------------------------------------------------------

// A form of our own, so that the test does not depend on the delivered
// description: section 7 with main rows 1 to 3 and appendix rows 10 and 11,
// and section 8 with rows 1 and 2.
constexpr int kForm = 99;
// Section 8 is described too (in SetUp), so that seeding is seen to stay inside section 7.
constexpr int kSection = 7;
const std::vector<int> kSectionRows = {1, 2, 3, 10, 11};

// kInst and kVo are the institution and form-of-study keys that the seeding queries receive.
constexpr int kInst = 5;
constexpr int kVo = 3;

// The fields map one-to-one onto the T_DATA columns bound in insert.
struct DataRow {
    int id, form, vo, section, row;
    std::int64_t dicVal;
    double gr3;
};

// added lists exactly the row numbers seeding must create; an empty list means nothing may be
// created.
struct SeedCase {
    const char* name;
    std::vector<DataRow> before;
    std::vector<int> added; // rows of (kInst, kForm, kVo, kSection) that seeding creates
};

// Each row's GR3 is 1 + row, so row 10 holds 11.0. These non-zero values would show up if seeding
// overwrote an existing row with zeros.
std::vector<DataRow> wholeSection(int id, int form, int vo, int section, std::int64_t dicVal) {
    std::vector<DataRow> rows;
    for (int row : kSectionRows)
        rows.push_back({id, form, vo, section, row, dicVal, 1.0 + row});
    return rows;
}

std::vector<DataRow> concat(std::initializer_list<std::vector<DataRow>> parts) {
    std::vector<DataRow> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Cases run in order on one database, which is cleared each time. In the classifier case, rows 1
// to 11 exist with DIC_VAL 100001 and row 3 also has an ordinary row (DIC_VAL 0). Only 1, 2, 10
// and 11 are then missing, because only DIC_VAL 0 rows count as ordinary.
const SeedCase kSeedCases[] = {
    {"fresh institution and section", {}, kSectionRows},
    {"rows of other keys do not count",
     concat({wholeSection(kInst + 1, kForm, kVo, kSection, 0),
             wholeSection(kInst, kForm, 1, kSection, 0), wholeSection(kInst, kForm, kVo, 8, 0),
             wholeSection(kInst, 21, kVo, kSection, 0)}),
     kSectionRows},
    {"partly seeded section keeps its rows and values",
     {{kInst, kForm, kVo, kSection, 2, 0, 7.5}, {kInst, kForm, kVo, kSection, 11, 0, 4.0}},
     {1, 3, 10}},
    {"classifier rows do not stand in for the ordinary row",
     concat({wholeSection(kInst, kForm, kVo, kSection, 100001),
             {{kInst, kForm, kVo, kSection, 3, 0, 2.0}}}),
     {1, 2, 10, 11}},
    {"fully seeded section", wholeSection(kInst, kForm, kVo, kSection, 0), {}},
};

// Describes form kForm in T_FORM_ROW before each test, so the seeding queries find the rows they
// are meant to create.
class RowSeeding : public DeliveredLists {
protected:
    void SetUp() override {
        db::Statement st = conn_.prepare(
            "INSERT INTO T_FORM_ROW (ID_FORM, ID_SECTION, ID_ROW_NUM, ID_ROW_NUM_Display, "
            "NAME_TAB_ROW, SECTION_TYPE) VALUES (:F, :S, :R, :D, :N, :T);");
        // One prepared statement is reused for every row. Parameters are cleared and the statement
        // is reset after each exec so it can run again.
        auto describe = [&](int section, int row, int type) {
            st.clearParameters();
            // The displayed number is zero-padded to two digits: row 3 gives "03", row 10 gives
            // "10".
            const std::string display = (row < 10 ? "0" : "") + std::to_string(row);
            st.bind(":F", kForm)
                .bind(":S", section)
                .bind(":R", row)
                .bind(":D", display)
                .bind(":N", "Строка " + display)
                .bind(":T", type);
            st.exec();
            st.reset();
        };
        // Rows below 10 are main rows (SECTION_TYPE 1), and rows 10 and 11 are appendix rows (type
        // 2). Both kinds are expected from seeding.
        for (int row : kSectionRows)
            describe(kSection, row, row < 10 ? 1 : 2);
        // Rows of section 8 must never appear when section 7 is seeded.
        describe(8, 1, 1);
        describe(8, 2, 1);
    }

    void insert(const DataRow& r) {
        db::Statement st = conn_.prepare("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, "
                                         "ID_ROW, DIC_VAL, GR3) VALUES (:A, :B, :C, :D, :E, :F, "
                                         ":G);");
        st.bind(":A", r.id)
            .bind(":B", r.form)
            .bind(":C", r.vo)
            .bind(":D", r.section)
            .bind(":E", r.row)
            .bind(":F", r.dicVal)
            .bind(":G", r.gr3);
        st.exec();
    }

    // The stored query with the four keys as the section opener passes them:
    // decimal text.
    db::Statement seedingQuery(std::string_view name) {
        // The keys are bound as decimal text ("5", "99", "3", "7"), so the stored queries must
        // compare them correctly against integer columns.
        db::Statement st = db::openStoredQuery(conn_, name);
        st.bind(":ID", std::to_string(kInst))
            .bind(":ID_FORM", std::to_string(kForm))
            .bind(":ID_VO", std::to_string(kVo))
            .bind(":ID_SECTION", std::to_string(kSection));
        return st;
    }

    // True when the count query yields a row. The test expects that to happen only while some
    // ordinary row of the key is missing.
    bool rowsMissing() { return seedingQuery("Q_Count_Primary_Add").step(); }
    void seed() { seedingQuery("Q_Primary_Add").exec(); }

    // The whole of T_DATA, one line per record ("NULL" for an empty cell), sorted.
    std::vector<std::string> allData() {
        // SELECT * makes the check see every column, including ones the test never writes.
        std::vector<std::string> lines;
        for (const auto& r : conn_.prepare("SELECT * FROM T_DATA;").fetchAll().rows)
            lines.push_back(line(r));
        // Sorted so that comparisons ignore the order in which rows come back.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Joins a record's cells with "|" and writes NULL cells as "NULL". An unwritten column
    // therefore differs visibly from a zero.
    static std::string line(const std::vector<db::Value>& r) {
        std::string text;
        for (const auto& v : r)
            text += (text.empty() ? "" : "|") + (db::isNull(v) ? "NULL" : db::toText(v));
        return text;
    }
};

TEST_F(RowSeeding, QueriesTakeInstitutionFormFormOfStudyAndSection) {
    for (const char* name : {"Q_Count_Primary_Add", "Q_Primary_Add"}) {
        db::Statement st = db::openStoredQuery(conn_, name);
        // Each query takes four parameters: institution, form, form of study and section.
        EXPECT_EQ(st.parameterCount(), 4) << name;
    }
}

TEST_F(RowSeeding, SeedsExactlyTheMissingOrdinaryRowsWithZeros) {
    for (const auto& c : kSeedCases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once per test, not once per case, so data left by the previous
        // case must be removed.
        conn_.exec("DELETE FROM T_DATA;");
        for (const auto& r : c.before)
            insert(r);
        const auto before = allData();

        // This check runs before seeding, since seeding changes the answer.
        EXPECT_EQ(rowsMissing(), !c.added.empty());
        seed();

        // Everything that was there stays as it was; the new rows are the
        // missing ones of the key, ordinary, with 0 in every value column.
        auto expected = before;
        for (int row : c.added) {
            // A new row is ID, form, form of study, section and row, with DIC_VAL 0.
            std::vector<db::Value> r = {std::int64_t{kInst}, std::int64_t{kForm},
                                        std::int64_t{kVo},   std::int64_t{kSection},
                                        std::int64_t{row},   std::int64_t{0}};
            // Pads the row to 32 cells with 0.0 after the six integers. SELECT * must therefore
            // return exactly this many columns, in this order, for the lines to match.
            r.resize(6 + 26, db::Value(0.0));
            expected.push_back(line(r));
        }
        std::sort(expected.begin(), expected.end());
        const auto after = allData();
        EXPECT_EQ(after, expected);

        // Running seeding a second time must find nothing missing and change nothing.
        EXPECT_FALSE(rowsMissing());
        seed();
        EXPECT_EQ(allData(), after);
    }
}

// --- Control protocol --------------------------------------------------------

const std::vector<std::string> kProtocolFields = {
    "PARENT_ID", "ID",      "Form_ID",  "INSTITUTION", "Section",  "Section_name",
    "VO",        "VO_NAME", "KOD_NAME", "strk",        "err_name", "err_value"};

// Matches the ID_DIC inserted into T_CLASSIFIER in SetUp, so the entry that uses it has a
// classifier heading.
constexpr std::int64_t kTestEntry = 990001;
// The expected text is two apostrophe characters, not an empty string.
const char* const kOrdinary = "''"; // the layout gives this KOD_NAME no line

// id is bound to T_ERROR.ID, which holds the institution: 1 is the head, 2 the branch, and 7 has
// no T_INSTITUTION record.
struct ErrorRow {
    int id, form, vo, section, strk;
    std::int64_t dicVal;
    const char* name;
};

// In the order the control appends them; err_name tells the entries apart.
const ErrorRow kEntries[] = {
    {2, 21, 0, 16, 3, 0, "branch, 3.1.1"},
    {1, 21, 0, 0, 0, 0, "head, between sections A"},
    {1, 21, 3, 6, 2, 0, "head, 2.2, part-time"},
    {1, 21, 1, 6, 4, 0, "head, 2.2, full-time, row 04"},
    {1, 21, 1, 6, 1, 0, "head, 2.2, full-time, row 01"},
    {1, 21, 1, 0, 0, 0, "head, between sections, full-time"},
    {1, 22, 1, 6, 1, 0, "head, another form"},
    {1, 21, 1, 3, 1, kTestEntry, "head, 2.1.1, classifier row"},
    {1, 21, 0, 0, 0, 0, "head, between sections C"},
    {2, 21, 1, 0, 0, 0, "branch, between sections"},
    {1, 21, 0, 11, 0, 0, "head, 2.7"},
    {7, 21, 0, 2, 1, 0, "institution unknown to the database"},
};

class ControlProtocol : public DeliveredLists {
protected:
    void SetUp() override {
        // Institution 1 is its own parent and 2 is its branch. The classifier row gives kTestEntry
        // its KOD and NAME.
        conn_.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES "
                   "(1, 1, 'Университет'), (2, 1, 'Филиал университета');"
                   "INSERT INTO T_CLASSIFIER (ID_DIC, CLASSIFIER, KOD, NAME) VALUES "
                   "(990001, 'TEST', '999999.62', 'Проверочное направление');");
        db::Statement st = conn_.prepare(
            "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
            "VALUES (:A, :B, :C, :D, :E, :F, :G, :H);");
        // Entries are inserted in array order, which is the run order the expected protocols rely
        // on. All of them share one ERR text.
        for (const auto& e : kEntries) {
            st.clearParameters();
            st.bind(":A", e.id)
                .bind(":B", e.form)
                .bind(":C", e.vo)
                .bind(":D", e.section)
                .bind(":E", e.strk)
                .bind(":F", e.dicVal)
                .bind(":G", e.name)
                .bind(":H", "17 = 10+6");
            st.exec();
            st.reset();
        }
    }

    // The institution is passed as a db::Value so a test can bind it as an integer or as text; the
    // form is always text.
    db::RowSet protocolOf(const db::Value& institution, const std::string& form) {
        db::Statement st = db::openStoredQuery(conn_, "Q_Err_Rep");
        st.bind(":ID", institution).bind(":ID_FORM", form);
        return st.fetchAll();
    }

    db::RowSet protocolOfAll(const std::string& form) {
        db::Statement st = db::openStoredQuery(conn_, "Q_Err_Rep_All_OU");
        st.bind(":ID_FORM", form);
        return st.fetchAll();
    }

    // A missing column gives "<missing>" in every row instead of an index of -1, so the comparison
    // fails readably.
    static std::vector<std::string> column(const db::RowSet& rows, const std::string& name) {
        const int i = rows.column(name);
        std::vector<std::string> values;
        for (const auto& r : rows.rows)
            values.push_back(i < 0 ? "<missing>" : db::toText(r[i]));
        return values;
    }
};

TEST_F(ControlProtocol, BothQueriesGiveTheFieldsOfThePrintInOrder) {
    // Both queries must return the twelve print fields in the same order.
    for (const auto& rows : {protocolOf(std::int64_t{1}, "21"), protocolOfAll("21")}) {
        EXPECT_EQ(rows.columns, kProtocolFields);
    }
    EXPECT_EQ(db::openStoredQuery(conn_, "Q_Err_Rep").parameterCount(), 2);
    EXPECT_EQ(db::openStoredQuery(conn_, "Q_Err_Rep_All_OU").parameterCount(), 1);
}

// The head institution's entries as the protocol groups them: between-section
// entries first, then by section and form of study, each group in run order.
const std::vector<std::string> kHeadProtocol = {
    "head, between sections A",
    "head, between sections C",
    "head, between sections, full-time",
    "head, 2.1.1, classifier row",
    "head, 2.2, full-time, row 04",
    "head, 2.2, full-time, row 01",
    "head, 2.2, part-time",
    "head, 2.7",
};

TEST_F(ControlProtocol, OneInstitutionGroupedBySectionAndFormOfStudyInRunOrder) {
    // Sections sort as 0, 3, 6, 11, and within section 6 form of study 1 comes before 3. Within
    // one group, run order decides: row 04 comes before row 01 because it was appended first, not
    // by strk.
    const std::vector<std::string>& expected = kHeadProtocol;
    // The window passes the institution as a number or as text.
    for (const db::Value& institution : {db::Value(std::int64_t{1}), db::Value(std::string("1"))})
        EXPECT_EQ(column(protocolOf(institution, "21"), "err_name"), expected);

    // Institution 3 has no entries, so its protocol is empty.
    EXPECT_TRUE(protocolOf(std::int64_t{3}, "21").rows.empty());
    // Only one entry uses form 22.
    EXPECT_EQ(column(protocolOf(std::int64_t{1}, "22"), "err_name"),
              std::vector<std::string>{"head, another form"});
}

TEST_F(ControlProtocol, AllInstitutionsHoldEveryEntryOfTheForm) {
    std::vector<std::string> expected = kHeadProtocol;
    // The branch's section-0 entry comes before its section-16 entry, although it was appended
    // later. Institution 7 comes last.
    expected.insert(expected.end(), {"branch, between sections", "branch, 3.1.1",
                                     "institution unknown to the database"});
    const db::RowSet rows = protocolOfAll("21");
    EXPECT_EQ(column(rows, "err_name"), expected);
    // An entry never vanishes for want of its institution record.
    EXPECT_FALSE(column(rows, "INSTITUTION").back().empty());
}

TEST_F(ControlProtocol, EntriesCarryTheirHeadingsAndValues) {
    // The classifier entry as the grids show it.
    const db::RowSet list = db::openStoredQuery(conn_, "Q_DIC_BAK_FGOS").fetchAll();
    ASSERT_FALSE(list.rows.empty());
    // Takes the first row the classifier list query delivers, so the expected KOD_NAME is whatever
    // that query shows for it.
    const std::int64_t delivered = *db::toInt(list.rows[0][list.column("ID_DIC")]);
    const std::string deliveredText = db::toText(list.rows[0][list.column("KOD_NAME")]);
    // A branch entry with form of study 5, using the delivered classifier ID, so headings are
    // checked for delivered data too.
    conn_.exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
               "VALUES (2, 21, 5, 3, 1, " +
               std::to_string(delivered) + ", 'branch, delivered entry', '1 <= 0');");

    struct Expected {
        const char* errName;
        const char* institution;
        std::int64_t parentId;
        std::int64_t section;
        const char* sectionStart; // Section_name begins with it
        std::int64_t vo;
        const char* voName;
        std::string kodName;
        std::int64_t strk;
        const char* errValue;
    };
    // The classifier entry's KOD_NAME is the KOD and NAME from SetUp joined by a space. The branch
    // rows expect PARENT_ID 1, taken from the branch's own institution record.
    const Expected cases[] = {
        {"head, between sections A", "Университет", 1, 0, "Контроль между разделами", 0,
         "Без учета формы обучения", kOrdinary, 0, "17 = 10+6"},
        {"head, 2.2, part-time", "Университет", 1, 6, "Раздел 2.2. ", 3, "Очно-заочная (вечерняя)",
         kOrdinary, 2, "17 = 10+6"},
        {"head, 2.1.1, classifier row", "Университет", 1, 3, "Раздел 2.1.1. ", 1, "Очная",
         "999999.62 Проверочное направление", 1, "17 = 10+6"},
        {"branch, 3.1.1", "Филиал университета", 1, 16, "Раздел 3.1.1. ", 0,
         "Без учета формы обучения", kOrdinary, 3, "17 = 10+6"},
        {"branch, delivered entry", "Филиал университета", 1, 3, "Раздел 2.1.1. ", 5, "Заочная",
         deliveredText, 1, "1 <= 0"},
    };

    const db::RowSet rows = protocolOfAll("21");
    auto field = [&](const std::vector<db::Value>& r, const char* name) {
        return r[rows.column(name)];
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errName);
        // err_name is unique across the entries, so the first match is the entry meant.
        const auto it = std::find_if(rows.rows.begin(), rows.rows.end(), [&](const auto& r) {
            return db::toText(field(r, "err_name")) == c.errName;
        });
        ASSERT_NE(it, rows.rows.end());
        const auto& r = *it;
        EXPECT_EQ(db::toText(field(r, "INSTITUTION")), c.institution);
        EXPECT_EQ(db::toInt(field(r, "PARENT_ID")), c.parentId);
        EXPECT_EQ(db::toInt(field(r, "Form_ID")), 21);
        EXPECT_EQ(db::toInt(field(r, "Section")), c.section);
        const std::string sectionName = db::toText(field(r, "Section_name"));
        // rfind(prefix, 0) == 0 tests whether sectionName starts with the prefix.
        EXPECT_EQ(sectionName.rfind(c.sectionStart, 0), 0u) << sectionName;
        EXPECT_EQ(db::toInt(field(r, "VO")), c.vo);
        EXPECT_EQ(db::toText(field(r, "VO_NAME")), c.voName);
        EXPECT_EQ(db::toText(field(r, "KOD_NAME")), c.kodName);
        EXPECT_EQ(db::toInt(field(r, "strk")), c.strk);
        EXPECT_EQ(db::toText(field(r, "err_value")), c.errValue);
    }
    // A section title written on two lines is one heading line.
    for (const auto& r : rows.rows) {
        const std::string name = db::toText(field(r, "Section_name"));
        EXPECT_EQ(name.find_first_of("\r\n"), std::string::npos) << name;
    }
}

} // namespace
