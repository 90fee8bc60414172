// The printed form's data: the cell rule, the page plan, the cell and title
// variables, the classifier data sets of one institution and of a head with
// its branches ("Свод"), the barcode text, the blank form, and the layout's
// pages switched for a preview.
#include "printing/PrintData.h"

#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "exchange/Hash.h"
#include "reports/Layout.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace lun7;
using namespace lun7::printing;
using lun7::test::TempFolder;

namespace {

// The form number given to every inserted data row and to each hash text that a barcode is checked
// against; no test here uses another form.
constexpr int kForm = 21;

// Returns the first set with the name. A missing set throws, so a test fails with a message
// instead of reading a reference to nothing.
const reports::DataSet& dataSet(const PrintData& data, const std::string& name) {
    for (const auto& ds : data.dataSets)
        if (ds.name == name)
            return ds;
    throw std::runtime_error("no data set " + name);
}

// The field of every record of a data set.
std::vector<std::string> column(const reports::DataSet& ds, const std::string& field) {
    std::vector<std::string> values;
    // A negative index means the set has no such field. Checking before indexing keeps a missing
    // field from reading past the end of each row.
    const int c = ds.field(field);
    if (c < 0)
        throw std::runtime_error("no field " + field + " in " + ds.name);
    for (const auto& row : ds.rows)
        values.push_back(row[std::size_t(c)]);
    return values;
}

// The "<unset>" marker lets a test tell a variable that was never set from one set to the empty
// text, as the title fields are.
std::string variable(const PrintData& data, const std::string& name) {
    const auto it = data.variables.find(name);
    return it == data.variables.end() ? "<unset>" : it->second;
}

// A cell variable has a name like "R5_S1_C3": it starts with R and contains both "_S" and "_C".
// Title names such as "Report_Type" or "Responsible_Tel" lack these parts. Each bool adds 0 or 1.
int cellVariableCount(const PrintData& data) {
    int n = 0;
    for (const auto& [name, value] : data.variables)
        n += name.starts_with("R") && name.find("_S") != std::string::npos &&
             name.find("_C") != std::string::npos;
    return n;
}

} // namespace

// Only values above zero print. They use a comma as the decimal separator, whole numbers print
// without a fraction, and large values print with no grouping. Zero, negatives, empty values and
// text all print as a dash.
TEST(PrintData, CellTextPrintsPositiveNumbersAndADashForTheRest) {
    struct Case {
        db::Value value;
        const char* text;
    } cases[] = {
        {db::Value(0.0), "-"},
        {db::Value(), "-"}, // empty
        {db::Value(-3.0), "-"},
        {db::Value(0.5), "0,5"},
        {db::Value(12.0), "12"},
        {db::Value(12.5), "12,5"},
        {db::Value(std::int64_t{7}), "7"},
        {db::Value(std::int64_t{0}), "-"},
        {db::Value(1234567.0), "1234567"},
        {db::Value(std::string("abc")), "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cellText(c.value), c.text) << db::toText(c.value);
}

// The plan for code 0 and the one for code 1 are each listed in full. Codes 3, 5 and 7 share a
// plan that leaves out pages 11, 14 and 15. With the title page chosen, kTitlePage comes first and
// the plan follows unchanged.
TEST(PrintData, PagePlanByFormOfStudyAndTitlePage) {
    const std::vector<int> sections2 = {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16, 17};
    struct Case {
        int vo;
        std::vector<int> pages; // without the title page
    } cases[] = {
        {0, {2, 18, 19, 20, 21}}, {1, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {3, sections2},           {5, sections2},
        {7, sections2},
    };
    for (const auto& c : cases) {
        std::vector<int> withTitle = {kTitlePage};
        withTitle.insert(withTitle.end(), c.pages.begin(), c.pages.end());
        EXPECT_EQ(pagePlan(c.vo, true), withTitle) << c.vo;
        EXPECT_EQ(pagePlan(c.vo, false), c.pages) << c.vo;
    }
}

// The table's order is the codes 1, 3, 5, 7, 0. studyFormItem returns a pointer into that same
// table, not a copy. A code not in the table, here 2, gives nullptr. Item 1's caption keeps a
// trailing space that its variable text drops.
TEST(PrintData, StudyFormItemsGiveTheirCodesAndVariableTexts) {
    ASSERT_EQ(kStudyFormItems.size(), 5u);
    EXPECT_EQ(kStudyFormItems[1].caption, "Очно-заочное (вечернее) обучение ");
    EXPECT_EQ(kStudyFormItems[1].nVo, "Очно-заочное (вечернее) обучение");
    const int codes[] = {1, 3, 5, 7, 0};
    for (std::size_t i = 0; i < kStudyFormItems.size(); ++i) {
        EXPECT_EQ(kStudyFormItems[i].vo, codes[i]);
        EXPECT_EQ(studyFormItem(codes[i]), &kStudyFormItems[i]);
    }
    EXPECT_EQ(studyFormItem(2), nullptr);
}

// A head installation: the head 1 with its branches 2 and 4, another head 3.
class PrintDataDb : public ::testing::Test {
protected:
    // Declared first because conn and programFolder below are built from it, and members are
    // initialised in declaration order.
    TempFolder folder;
    db::Connection conn{folder.openDatabase()};
    // Points at the same temporary folder, so the layout files the tests write there are the ones
    // preparePrint and makePrintDocument find.
    ProgramFolder programFolder{folder.dir()};
    std::int64_t entryA = 0, entryB = 0; // two entries of the bachelor list, A's code first
    std::string kodA, kodB, nameA;

    // A head is a record whose PARENT_ID is its own ID. Institution 3 is a separate head, so its
    // rows must never join head 1's sums. The two classifier entries are the first two by KOD, so
    // kodA sorts before kodB. The asserts stop the test if fewer than two entries exist.
    void SetUp() override {
        conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головной'), "
                  "(2, 1, 'Филиал'), (3, 3, 'Другой'), (4, 1, 'Второй филиал');");
        db::Statement st(conn, "SELECT ID_DIC, KOD, NAME FROM T_CLASSIFIER "
                               "WHERE CLASSIFIER = 'BAK_FGOS' ORDER BY KOD LIMIT 2;");
        ASSERT_TRUE(st.step());
        entryA = st.getInt(0);
        kodA = st.getText(1);
        nameA = st.getText(2);
        ASSERT_TRUE(st.step());
        entryB = st.getInt(0);
        kodB = st.getText(1);
    }

    // Values are keyed by column number. Where dic is 0 the row has no classifier entry and feeds
    // the cell variables. A nullopt value gives a cell that prints as a dash, as the cases below
    // expect.
    void row(std::int64_t id, int vo, int section, int r, std::int64_t dic,
             std::map<int, std::optional<double>> values) {
        test::insertDataRow(conn, id, kForm, vo, section, r, dic, values);
    }

    // By default this prepares code 1, which the tests expect to print as full-time study, with
    // the title page included.
    PrintData prepare(PrintKind kind, std::int64_t institution, int vo = 1, bool title = true) {
        return preparePrint(
            conn, programFolder,
            {.kind = kind, .vo = vo, .titlePage = title, .institution = institution});
    }
};

TEST_F(PrintDataDb, CellVariablesCoverTheCellTableWhetherOrNotRowsExist) {
    row(1, 1, 5, 1, 0, {{3, 0.5}, {4, 0}, {25, 7}});
    row(1, 1, 5, 2, 0, {{3, std::nullopt}, {5, -1}});
    row(1, 1, 5, 17, 0, {{3, 9}}); // beyond the table: no variable
    row(1, 3, 5, 3, 0, {{3, 4}});  // another form of study
    row(1, 1, 5, 4, entryA, {{3, 8}});

    const PrintData data = prepare(PrintKind::Report, 1);

    // Each section contributes rows × columns from kFirstCellColumn to lastColumn. Section 5 has
    // variables up to S16 and C25, so with columns from 3 that is 16 × 23 = 368.
    int section5 = 0, all = 0;
    for (const CellSection& s : kCellTable) {
        all += s.rows * (s.lastColumn - kFirstCellColumn + 1);
        if (s.section == 5)
            section5 = s.rows * (s.lastColumn - kFirstCellColumn + 1);
    }
    EXPECT_EQ(section5, 368);
    // Every cell of the table has a variable even where no row exists. The row past the table and
    // the row of code 3 add none.
    EXPECT_EQ(cellVariableCount(data), all);
    // S2 holds an empty value and a negative one, both shown as a dash. S3 only has a row of
    // another form of study. S4 only has a classifier-entry row, which does not feed the cell
    // variable.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"R5_S1_C3", "0,5"}, {"R5_S1_C4", "-"}, {"R5_S1_C25", "7"},   {"R5_S1_C5", "-"},
        {"R5_S2_C3", "-"},   {"R5_S2_C5", "-"}, {"R5_S3_C3", "-"},    {"R5_S4_C3", "-"},
        {"R5_S16_C25", "-"}, {"R1_S1_C3", "-"}, {"R19_S13_C23", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variable(data, c.name), c.text) << c.name;
    // Outside the table a variable is absent, not a dash. Section 1 ends at column 3, so C4 does
    // not exist there.
    EXPECT_EQ(variable(data, "R5_S17_C3"), "<unset>");
    EXPECT_EQ(variable(data, "R5_S1_C26"), "<unset>");
    EXPECT_EQ(variable(data, "R1_S1_C4"), "<unset>");
}

// With code 0, sections 1 and 19 are read from rows stored with code 0. The section 6 row of code
// 1 is not read, so its cell shows a dash.
TEST_F(PrintDataDb, FormOfStudyZeroReadsTheSectionsWithoutFormOfStudy) {
    row(1, 0, 1, 2, 0, {{3, 1}});
    row(1, 0, 19, 13, 0, {{23, 2.25}});
    row(1, 1, 6, 1, 0, {{3, 5}});
    const PrintData data = prepare(PrintKind::Report, 1, 0);
    EXPECT_EQ(variable(data, "R1_S2_C3"), "1");
    EXPECT_EQ(variable(data, "R19_S13_C23"), "2,25");
    EXPECT_EQ(variable(data, "R6_S1_C3"), "-");
    EXPECT_EQ(variable(data, "N_VO"), "Сведения об учреждении (без разбивки по формам обучения)");
    // The title page, then the code 0 plan.
    EXPECT_EQ(data.pagesShown, (std::vector<int>{1, 2, 18, 19, 20, 21}));
}

TEST_F(PrintDataDb, ReportReadsOneInstitution) {
    row(1, 1, 3, 1, entryB, {{3, 2}, {4, 0}});
    row(1, 1, 3, 1, entryA, {{3, 1.5}});
    row(1, 1, 3, 2, entryA, {{5, 3}});
    row(1, 1, 3, 1, 0, {{3, 3.5}});
    row(2, 1, 3, 1, entryA, {{3, 100}}); // a branch: not in the head's report
    row(1, 5, 3, 1, entryA, {{3, 100}}); // another form of study

    const PrintData data = prepare(PrintKind::Report, 1);

    EXPECT_EQ(data.layoutFile, folder.file("Report.fr3"));
    // A report leaves Report_Type empty; a consolidated form sets it to "(СВОД)".
    EXPECT_EQ(variable(data, "Report_Type"), "");
    EXPECT_EQ(variable(data, "N_VO"), "Очное обучение");
    EXPECT_EQ(variable(data, "R3_S1_C3"), "3,5");
    ASSERT_TRUE(data.barcodeText);
    // The barcode holds the MD5 digest of the institution's hash text with the consolidated flag
    // off. 32 characters is the length of that digest written in hex.
    EXPECT_EQ(*data.barcodeText, exchange::MD5(exchange::hashText(conn, 1, kForm, false)));
    EXPECT_EQ(data.barcodeText->size(), 32u);

    std::vector<std::string> names;
    for (const auto& ds : data.dataSets)
        names.push_back(ds.name);
    // The classifier sets come first, in section order, then the ordinary set and the title set.
    EXPECT_EQ(names, (std::vector<std::string>{"frDS_R3", "frDS_R4", "frDS_R5", "frDS_R13",
                                               "frDS_R14", "frDS_R", "frDS_Titul"}));
    for (int s : kClassifierSetSections)
        EXPECT_EQ(dataSet(data, "frDS_R" + std::to_string(s)).fields, classifierRowFields()) << s;
    EXPECT_EQ(dataSet(data, "frDS_R").fields, ordinaryRowFields());
    EXPECT_EQ(dataSet(data, "frDS_Titul").fields, titleFields());

    // By parent row, then by the classifier code; values as print text.
    const auto& r3 = dataSet(data, "frDS_R3");
    // Rows are ordered by parent row, then by classifier code. STRK is the row number padded to
    // two digits. The row without a classifier entry went to R3_S1_C3 and is not in the set.
    EXPECT_EQ(column(r3, "ROW"), (std::vector<std::string>{"1", "1", "2"}));
    EXPECT_EQ(column(r3, "STRK"), (std::vector<std::string>{"01", "01", "02"}));
    EXPECT_EQ(column(r3, "KOD"), (std::vector<std::string>{kodA, kodB, kodA}));
    EXPECT_EQ(column(r3, "ENTRY_NAME")[0], nameA);
    // Row 1 of entryA has 1.5 in column 3. Row 2 has no column 3 value, so it prints a dash. A
    // zero, as in column 4, prints the same dash.
    EXPECT_EQ(column(r3, "GR3"), (std::vector<std::string>{"1,5", "2", "-"}));
    EXPECT_EQ(column(r3, "GR4"), (std::vector<std::string>{"-", "-", "-"}));
    EXPECT_EQ(column(r3, "GR5"), (std::vector<std::string>{"-", "-", "3"}));
    // A section with no rows still has its set, only empty.
    EXPECT_TRUE(dataSet(data, "frDS_R5").rows.empty());
}

TEST_F(PrintDataDb, TitleVariablesAreTextsNeverNull) {
    // Data is stored as a timestamp and prints as day.month.year. The type and region names are
    // looked up from codes in the database.
    conn.exec("UPDATE T_INSTITUTION SET NAME_FULL = 'Полное', OKPO = '12345678', TER = '01', "
              "OKIN = '12', POST = 'Адрес', Leader_Fio = 'Иванов', Responsible_Tel = '22-33', "
              "Data = '2012-10-01 00:00:00', TYPE_OU = 2 WHERE ID = 1;");
    const PrintData head = prepare(PrintKind::Report, 1);
    struct Case {
        const char* field;
        const char* text;
    } cases[] = {
        {"NAME", "Головной"},
        {"NAME_FULL", "Полное"},
        {"OKPO", "12345678"},
        {"TER", "01"},
        {"OKIN", "12"},
        {"POST", "Адрес"},
        {"Leader_Fio", "Иванов"},
        {"Leader_Tel", ""},
        {"Responsible_Tel", "22-33"},
        {"Responsible_Position", ""},
        {"Data", "01.10.2012"},
        {"TYPE_OU_NAME", "Государственная академия"},
        {"REGION_NAME", "Алтайский край"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variable(head, c.field), c.text) << c.field;
    // The title set holds exactly one record.
    ASSERT_EQ(dataSet(head, "frDS_Titul").rows.size(), 1u);

    // Nothing filled in: every field empty.
    const PrintData branch = prepare(PrintKind::Report, 2);
    // Every title field is set as a variable. Fields the database leaves empty give "" and never
    // "<unset>".
    for (const std::string& field : titleFields())
        EXPECT_EQ(variable(branch, field), field == "NAME" ? "Филиал" : "") << field;
}

TEST_F(PrintDataDb, ConsolidatedSumsTheHeadAndItsBranchesRowByRowAndEntryByEntry) {
    conn.exec("UPDATE T_INSTITUTION SET OKPO = '11111111' WHERE ID = 1;");
    // Per parent row and entry: entryA row 1 is 1 + 2 = 3, with column 4 as 0.5 plus an empty
    // value = 0,5. entryB row 1 is 5, from branch 4. entryA row 2 is 7, from branch 2 only.
    row(1, 1, 3, 1, entryA, {{3, 1}, {4, 0.5}});
    row(2, 1, 3, 1, entryA, {{3, 2}, {4, std::nullopt}});
    row(4, 1, 3, 1, entryB, {{3, 5}});
    row(2, 1, 3, 2, entryA, {{3, 7}});
    row(3, 1, 3, 1, entryA, {{3, 1000}}); // another head: not summed
    // Section 6 cells: C3 is 1 + 2.5 = 3,5 and C4 is 4. C5 sums to 0 and prints a dash. The rows
    // of head 3 are left out.
    row(1, 1, 6, 1, 0, {{3, 1}, {5, 0}});
    row(2, 1, 6, 1, 0, {{3, 2.5}, {4, 4}});
    row(3, 1, 6, 1, 0, {{3, 1000}});

    // The head chosen, or one of its branches: the head's form throughout.
    for (std::int64_t chosen : {1, 2}) {
        SCOPED_TRACE(chosen);
        // Choosing branch 2 still yields head 1's form: its name, its OKPO and the hash text of
        // institution 1 with the consolidated flag on, which differs from the plain one.
        const PrintData data = prepare(PrintKind::Consolidated, chosen);
        EXPECT_EQ(variable(data, "Report_Type"), "(СВОД)");
        EXPECT_EQ(variable(data, "R6_S1_C3"), "3,5");
        EXPECT_EQ(variable(data, "R6_S1_C4"), "4");
        EXPECT_EQ(variable(data, "R6_S1_C5"), "-");
        const auto& r3 = dataSet(data, "frDS_R3");
        EXPECT_EQ(column(r3, "ROW"), (std::vector<std::string>{"1", "1", "2"}));
        EXPECT_EQ(column(r3, "KOD"), (std::vector<std::string>{kodA, kodB, kodA}));
        EXPECT_EQ(column(r3, "GR3"), (std::vector<std::string>{"3", "5", "7"}));
        EXPECT_EQ(column(r3, "GR4"), (std::vector<std::string>{"0,5", "-", "-"}));
        EXPECT_EQ(variable(data, "NAME"), "Головной");
        EXPECT_EQ(variable(data, "OKPO"), "11111111");
        ASSERT_TRUE(data.barcodeText);
        EXPECT_EQ(*data.barcodeText, exchange::MD5(exchange::hashText(conn, 1, kForm, true)));
        EXPECT_NE(*data.barcodeText, exchange::MD5(exchange::hashText(conn, 1, kForm, false)));
    }
}

TEST_F(PrintDataDb, ConsolidatedFormOfABranchInstallationIsItsOwnRecord) {
    conn.exec("DELETE FROM T_INSTITUTION;");
    // PARENT_ID 0 differs from the record's own ID, so the record is not a head. The consolidated
    // form reads only its own rows.
    conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (9999, 0, 'Филиал');");
    row(9999, 1, 6, 1, 0, {{3, 2}});
    row(9999, 1, 3, 1, entryA, {{3, 4}});
    const PrintData data = prepare(PrintKind::Consolidated, 9999);
    EXPECT_EQ(variable(data, "R6_S1_C3"), "2");
    EXPECT_EQ(column(dataSet(data, "frDS_R3"), "GR3"), (std::vector<std::string>{"4"}));
    EXPECT_EQ(variable(data, "NAME"), "Филиал");
    // The sums of one institution are its values: the same hash text.
    ASSERT_TRUE(data.barcodeText);
    EXPECT_EQ(*data.barcodeText, exchange::MD5(exchange::hashText(conn, 9999, kForm, false)));
    // Shows that the hash text taken for the record is not empty.
    EXPECT_NE(*data.barcodeText, exchange::MD5(""));
}

TEST_F(PrintDataDb, BlankFormReadsNothingButKeepsTheChoices) {
    // Blank forms read no rows, so this value never shows.
    row(1, 7, 6, 1, 0, {{3, 2}});
    // "Экстернат" chosen before "Пустой бланк" greyed it out: it still counts.
    for (bool title : {true, false}) {
        // Institution 0 is accepted for a blank form, while reports refuse it below. The study
        // form and title choice still shape the variables and the pages.
        const PrintData data = prepare(PrintKind::Blank, 0, 7, title);
        EXPECT_EQ(data.layoutFile, folder.file("Report_empty.fr3"));
        // A blank form has no barcode text, no cell variables and no title variables, but it keeps
        // every data set's fields.
        EXPECT_FALSE(data.barcodeText);
        EXPECT_EQ(cellVariableCount(data), 0);
        EXPECT_EQ(variable(data, "Report_Type"), "");
        EXPECT_EQ(variable(data, "N_VO"), "Экстернат");
        EXPECT_EQ(variable(data, "NAME"), "<unset>");
        std::vector<int> pages = {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16, 17};
        if (title)
            pages.insert(pages.begin(), 1);
        EXPECT_EQ(data.pagesShown, pages);
        EXPECT_EQ(data.titlePage, title);
        for (const auto& ds : data.dataSets)
            EXPECT_TRUE(ds.rows.empty()) << ds.name;
        EXPECT_EQ(dataSet(data, "frDS_R14").fields, classifierRowFields());
        EXPECT_EQ(dataSet(data, "frDS_Titul").fields, titleFields());
    }
}

TEST_F(PrintDataDb, AnInstitutionNotInTheDatabaseIsRefused) {
    for (PrintKind kind : {PrintKind::Report, PrintKind::Consolidated}) {
        // Both 0 and a code absent from T_INSTITUTION raise PrintError. The message names the
        // code.
        EXPECT_THROW(prepare(kind, 0), PrintError);
        try {
            prepare(kind, 77);
            ADD_FAILURE() << "no refusal";
        } catch (const PrintError& e) {
            EXPECT_EQ(std::string(e.what()), "Учреждение с кодом 77 не найдено в базе данных.");
        }
    }
}

// A layout of 22 pages, each with one line naming it; pages from 2 on hidden
// as the printed form's layouts keep them, the title page as `title` says.
std::string pagesLayout(bool titleHidden, int count = 22) {
    // Page 0 is hidden in every case and no plan lists it, so it never reaches the preview. Page
    // 1, the title page, follows titleHidden. With 22 pages the indexes reach 21, the highest
    // planned page.
    std::string text = "layout 1\n";
    for (int p = 0; p < count; ++p) {
        text += "page";
        if (p == 0 || p >= 2 || (p == 1 && titleHidden))
            text += " hidden";
        text += "\n  title\n    line \"page " + std::to_string(p) + "\"\n  end\nend\n";
    }
    return text;
}

// Width is 2 per byte of text and every line is 5 high, so the layout does not depend on installed
// fonts.
reports::TextMeasure fixedMeasure() {
    reports::TextMeasure m;
    m.width = [](std::string_view text, const reports::TextStyle&) {
        return 2.0 * double(text.size());
    };
    m.lineHeight = [](const reports::TextStyle&) { return 5.0; };
    return m;
}

// The preview text the plan alone should give: one line per planned page, in plan order, without
// the title page.
std::string pageLines(int vo) {
    std::string text;
    for (int p : pagePlan(vo, false))
        text += "page " + std::to_string(p) + "\n";
    return text;
}

// Whatever hidden flags the layout stores, the preview shows exactly the title page, if chosen,
// and the planned pages. The same holds for reports and blank forms.
TEST_F(PrintDataDb, PreviewSwitchesThePlannedPagesAndTheTitlePage) {
    for (bool storedHidden : {false, true}) {
        folder.write("Report.fr3", pagesLayout(storedHidden));
        folder.write("Report_empty.fr3", pagesLayout(storedHidden));
        for (int vo : {0, 1, 3, 7}) {
            for (bool title : {true, false}) {
                SCOPED_TRACE(std::to_string(vo) + (title ? " title" : "") +
                             (storedHidden ? " stored hidden" : ""));
                const std::string expected = (title ? "page 1\n" : "") + pageLines(vo);
                const PrintData report = prepare(PrintKind::Report, 1, vo, title);
                EXPECT_EQ(reports::documentText(makePrintDocument(report, fixedMeasure())),
                          expected);
                const PrintData blank = prepare(PrintKind::Blank, 0, vo, title);
                EXPECT_EQ(reports::documentText(makePrintDocument(blank, fixedMeasure())),
                          expected);
            }
        }
    }
}

// No Report.fr3 yet gives LayoutError. A 20-page layout holds pages 0 to 19, so the code 0 plan's
// page 20 is refused with a PrintError naming it.
TEST_F(PrintDataDb, PreviewRefusesAMissingLayoutOrPage) {
    const PrintData data = prepare(PrintKind::Report, 1, 0);
    EXPECT_THROW(makePrintDocument(data, fixedMeasure()), reports::LayoutError);
    folder.write("Report.fr3", pagesLayout(false, 20));
    try {
        makePrintDocument(data, fixedMeasure());
        ADD_FAILURE() << "no refusal";
    } catch (const PrintError& e) {
        EXPECT_NE(std::string(e.what()).find("нет страницы 20"), std::string::npos) << e.what();
    }
}

// The title page with the form's variables and two barcodes, page 3 with the
// classifier rows of 2.1.1 and a cell variable; the other pages empty.
std::string dataLayout() {
    // Page 1 is the title, with two barcodes in its footer. Page 3 prints R3_S1_C3 and one line
    // per frDS_R3 record. Pages 0, 2 and 4 to 21 print nothing, so only these lines appear.
    std::string text = "layout 1\n"
                       "variable R* N_VO Report_Type NAME\n"
                       "source frDS_R3 ROW STRK KOD ENTRY_NAME GR3\n"
                       "page hidden\n  title\n    line \"data\"\n  end\nend\n"
                       "page\n"
                       "  footer height=30\n"
                       "    barcode Barcode1 x=0 y=0 size=20 \"stored\"\n"
                       "    barcode Barcode20 x=30 y=0 size=20 \"stored\"\n"
                       "  end\n"
                       "  title\n    line \"[NAME] [N_VO][Report_Type]\"\n  end\n"
                       "end\n"
                       "page hidden\nend\n"
                       "page hidden\n"
                       "  title\n    line \"R3 [R3_S1_C3]\"\n  end\n"
                       "  data frDS_R3\n    line \"[STRK] [KOD] [GR3]\"\n  end\n"
                       "end\n";
    for (int p = 4; p < 22; ++p)
        text += "page hidden\nend\n";
    return text;
}

// Collects "name=text" for each barcode on each page, in page order.
std::vector<std::string> barcodeTexts(const reports::Document& document) {
    std::vector<std::string> texts;
    for (const auto& page : document.pages)
        for (const auto& barcode : page.barcodes)
            texts.push_back(barcode.name + "=" + barcode.text);
    return texts;
}

TEST_F(PrintDataDb, PreviewPrintsTheVariablesDataSetsAndBarcodes) {
    folder.write("Report.fr3", dataLayout());
    folder.write("Report_empty.fr3", dataLayout());
    row(1, 1, 3, 1, 0, {{3, 2}});
    row(1, 1, 3, 1, entryA, {{3, 2}});
    row(2, 1, 3, 1, entryA, {{3, 0.5}});

    const PrintData report = prepare(PrintKind::Report, 1);
    reports::Document document = makePrintDocument(report, fixedMeasure());
    // R3_S1_C3 is 2, from the row without an entry. The set has only the head's entryA row, since
    // branch 2 is outside a report. Both stored barcode texts are replaced by the hash.
    EXPECT_EQ(reports::documentText(document),
              "Головной Очное обучение\nR3 2\n01 " + kodA + " 2\n");
    const std::string hash = *report.barcodeText;
    EXPECT_EQ(barcodeTexts(document),
              (std::vector<std::string>{"Barcode1=" + hash, "Barcode20=" + hash}));

    const PrintData consolidated = prepare(PrintKind::Consolidated, 2);
    document = makePrintDocument(consolidated, fixedMeasure());
    // Consolidated through branch 2: entryA is 2 + 0.5 = 2,5, and "(СВОД)" follows the study form.
    // R3_S1_C3 stays 2 because only the head has a row without an entry.
    EXPECT_EQ(reports::documentText(document),
              "Головной Очное обучение(СВОД)\nR3 2\n01 " + kodA + " 2,5\n");
    EXPECT_EQ(barcodeTexts(document)[0], "Barcode1=" + *consolidated.barcodeText);

    // The blank form: no data, the barcodes as the layout has them.
    document = makePrintDocument(prepare(PrintKind::Blank, 0), fixedMeasure());
    // Unset NAME and cell variables print as nothing, not a dash. No data rows print, and the
    // barcodes keep the text stored in the layout.
    EXPECT_EQ(reports::documentText(document), " Очное обучение\nR3 \n");
    EXPECT_EQ(barcodeTexts(document),
              (std::vector<std::string>{"Barcode1=stored", "Barcode20=stored"}));
}
