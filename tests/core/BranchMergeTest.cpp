// The merge of branch packages into a head installation: the lists, adding
// and replacing a branch (each all or nothing), the comparison before a
// replacement, and lun7cli merge over a real branch installation's package.
#include "exchange/BranchMerge.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "entry/SectionData.h"
#include "exchange/Hash.h"
#include "exchange/PackageReader.h"
#include "exchange/PackageWriter.h"
#include "institution/Branches.h"
#include "support/DataRows.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/wait.h>

using namespace lun7;
using namespace lun7::exchange;
using lun7::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Form ID of every data row these tests write and compare; rows given form 22 below stand for
// another form, which the branch list's data flag ignores but a replacement removes.
constexpr int kForm = 21;

// A branch package written by hand (UTF-8), stored as the package writer
// stores it: for what the writer never writes (an empty Column, a row
// without some columns, several branches).
fs::path handPackage(const TempFolder& folder, const std::string& institutions,
                     const std::string& data, const std::string& name = "izfmw2i.zip") {
    // Institutions and data are pasted into the XML as they stand, with no escaping, so callers
    // pass well-formed fragments; the package's Institutions and Data are read from these two
    // places.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report><Service>"
                            "<ReportName>izfmw2i</ReportName></Service><Institutions>" +
                            institutions + "</Institutions><Data>" + data + "</Data></Report>\n";
    // The XML goes through an anonymous temporary file because storeInArchive takes a FILE*; the
    // flush puts every byte in the file before the archive reads it, and the close, which also
    // deletes the file, comes only after.
    std::FILE* content = std::tmpfile();
    std::fwrite(xml.data(), 1, xml.size(), content);
    std::fflush(content);
    // The archive lands in the test's folder under the given name, izfmw2i.zip unless a test needs
    // another one; its single entry is izfmw2i.xml.
    const fs::path archive = folder.file(name);
    storeInArchive(archive, "izfmw2i.xml", content);
    std::fclose(content);
    return archive;
}

// Apart from ID, name and OKPO, every institution gets the same requisites: PARENT_ID 0, POST
// "Адрес", the date 25.12.2012 (read back as 2012-12-25), TYPE_OU 2, and empty elements for the
// rest.
std::string institutionXml(int id, const std::string& name, const std::string& okpo = "") {
    return "<Institution><ID>" + std::to_string(id) + "</ID><PARENT_ID>0</PARENT_ID><NAME>" + name +
           "</NAME><OKPO>" + okpo +
           "</OKPO><TER/><OKIN/><POST>Адрес</POST><Leader_Fio/><Leader_Tel/>"
           "<Data>25.12.2012</Data><Responsible_Position/><Responsible_Fio/><Responsible_Tel/>"
           "<TYPE_OU>2</TYPE_OU></Institution>";
}

// A head installation: the head (ID 1) and, as asked, branches of it.
struct Head {
    // The folder is declared before the connection so it exists before the database is opened and
    // outlives the connection on destruction.
    TempFolder folder{TempFolder::Db::Head};
    db::Connection conn = folder.openDatabase();

    // The head is its own parent (ID 1, parent 1); a record whose parent is itself counts as a
    // head, as record 5 with parent 5 does further down.
    Head() { addBranchRecord(conn, 1, 1, "Университет"); }

    // Each branch added here hangs under head 1.
    void branch(int id, const std::string& name) { addBranchRecord(conn, id, 1, name); }

    // The rows of an institution as "form vo section row dic: GR3..GR28" lines.
    std::vector<std::string> rows(std::int64_t id) {
        // Ordering by the key columns makes the lines of two institutions comparable as plain
        // vectors; std::to_string prints doubles with six decimals, so 2.5 shows as "2.500000".
        db::Statement st(conn, "SELECT " + schema::dataColumnList() +
                                   " FROM T_DATA WHERE ID = :ID ORDER BY " +
                                   schema::keyColumnList() + ";");
        st.bind(":ID", id);
        std::vector<std::string> lines;
        while (st.step()) {
            const schema::DataRecord r = schema::readDataRecord(st);
            std::string line = std::to_string(r.form) + " " + std::to_string(r.vo) + " " +
                               std::to_string(r.section) + " " + std::to_string(r.row) + " " +
                               std::to_string(r.dicVal) + ":";
            for (const auto& v : r.values)
                line += " " + (v ? std::to_string(*v) : std::string("NULL"));
            lines.push_back(line);
        }
        return lines;
    }

    // Returns every column of the institution's record, so a test can look up fields by name or
    // compare whole rows.
    db::RowSet record(std::int64_t id) {
        db::Statement st(conn, "SELECT * FROM T_INSTITUTION WHERE ID = :ID;");
        st.bind(":ID", id);
        return st.fetchAll();
    }
};

// A package of one branch (ID 9999) with a row of 2.2 full-time holding
// GR3 = 5 and GR4 = 2.5, and a row of 3.1.1 holding zeros.
const std::string kOneBranchData =
    "<Sections INSTITUTION_ID=\"9999\"><Section ID=\"6\"><Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\">"
    "<Column Field=\"GR3\">5</Column><Column Field=\"GR4\">2,5</Column></Row></Section>"
    "<Section ID=\"16\"><Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">0</Column>"
    "</Row></Section></Sections>";

// The cases show which data make the flag "has data": zeros, data only in form 22, a 9 next to an
// empty GR4, and a negative value all leave it false.
TEST(BranchMerge, TheDatabaseBranchesAreTheInstitutionsThatAreNoHeadWithTheirDataFlag) {
    struct Case {
        const char* what;
        // Fills branch 2 with each case's rows; the arguments are ID, form, VO, section, row, DIC
        // value, then column and value pairs.
        std::function<void(db::Connection&)> rows; // for branch 2
        bool hasData;
    };
    const Case cases[] = {
        {"no rows", [](db::Connection&) {}, false},
        {"zeros only", [](db::Connection& c) { test::insertDataRow(c, 2, kForm, 1, 6, 1, 0, {}); },
         false},
        {"a value in the form",
         [](db::Connection& c) {
             // GR28, the last value column, counts like any other.
             test::insertDataRow(c, 2, kForm, 1, 6, 1, 0, {{28, 0.5}});
         },
         true},
        {"a value of a classifier row",
         [](db::Connection& c) {
             // A row of section 3 with DIC value 77 also counts as data.
             test::insertDataRow(c, 2, kForm, 1, 3, 1, 77, {{5, 1}});
         },
         true},
        {"a value in another form only",
         [](db::Connection& c) {
             test::insertDataRow(c, 2, 22, 1, 6, 1, 0, {{3, 9}});
         },
         false},
        {"an empty cell beside the value",
         [](db::Connection& c) {
             // With GR4 empty the flag stays false even though GR3 holds 9.
             test::insertDataRow(c, 2, kForm, 1, 6, 1, 0, {{3, 9}, {4, std::nullopt}});
         },
         false},
        {"a negative sum",
         [](db::Connection& c) {
             test::insertDataRow(c, 2, kForm, 1, 6, 1, 0, {{3, -1}});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh installation, so no case sees rows left by another.
        Head head;
        head.branch(2, "Филиал");
        c.rows(head.conn);
        // Argument order is ID, parent, name; because this record is its own parent it is a second
        // head, and only the branch under head 1 is listed.
        addBranchRecord(head.conn, 5, 5, "Второй головной"); // a head: never listed
        const auto branches = databaseBranches(head.conn, kForm);
        ASSERT_EQ(branches.size(), 1u);
        EXPECT_EQ(branches[0].id, 2);
        EXPECT_EQ(branches[0].parentId, 1);
        EXPECT_EQ(branches[0].name, "Филиал");
        EXPECT_EQ(branches[0].hasData, c.hasData);
    }
}

// Each add takes one more than the highest ID in use: with 7 present, the two adds return 8 and
// then 9, and each receives its own copy of the package's rows.
TEST(BranchMerge, AddingTheSameBranchTwiceGivesTwoBranchesWithConsecutiveIdsAndTheirData) {
    Head head;
    head.branch(7, "Старый филиал");
    const BranchPackage package =
        readBranchPackage(handPackage(head.folder, institutionXml(9999, "Ирбит"), kOneBranchData));

    // Arguments are the package, the index of the branch inside it (0 is the first), the head's ID
    // and the form.
    EXPECT_EQ(addBranch(head.conn, package, 0, 1, kForm), 8);
    EXPECT_EQ(addBranch(head.conn, package, 0, 1, kForm), 9);

    const auto branches = databaseBranches(head.conn, kForm);
    ASSERT_EQ(branches.size(), 3u);
    // The list is ordered so that the old branch 7 comes first, which puts the two new ones at
    // indices 1 and 2.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(branches[i].name, "Ирбит");
        EXPECT_EQ(branches[i].parentId, 1);
        EXPECT_TRUE(branches[i].hasData); // "Есть"
    }
    EXPECT_FALSE(branches[0].hasData);
    // Both copies hold the two rows of kOneBranchData, one in 2.2 and one in 3.1.1.
    EXPECT_EQ(head.rows(8), head.rows(9));
    EXPECT_EQ(head.rows(8).size(), 2u);
    // The first institution added to a database without any gets ID 1.
    db::Connection empty = TempFolder(TempFolder::Db::Head).openDatabase();
    // With no institution rows at all, the next ID starts at 1.
    EXPECT_EQ(nextInstitutionId(empty), 1);
}

// An empty element (GR3, GR6) and a column the row leaves out are both stored as 0, never as NULL.
TEST(BranchMerge, EmptyAndMissingColumnsAreWrittenAsZero) {
    Head head;
    const BranchPackage package = readBranchPackage(handPackage(
        head.folder, institutionXml(9999, "Ирбит"),
        "<Sections INSTITUTION_ID=\"9999\"><Section ID=\"6\"><Row ID=\"3\" VO=\"5\" DIC_VAL=\"0\">"
        "<Column Field=\"GR3\"/><Column Field=\"GR5\">7</Column><Column Field=\"GR6\"></Column>"
        "</Row></Section></Sections>"));
    // values[0] is GR3, and the reader keeps it empty; turning it into 0 happens only when
    // addBranch writes the row.
    ASSERT_FALSE(package.rows[0].values[0]); // read as empty
    const std::int64_t id = addBranch(head.conn, package, 0, 1, kForm);
    db::Statement st(head.conn, "SELECT " + schema::valueColumnList() +
                                    " FROM T_DATA WHERE ID = :ID AND ID_FORM = 21 AND ID_VO = 5 "
                                    "AND ID_SECTION = 6 AND ID_ROW = 3 AND DIC_VAL = 0;");
    st.bind(":ID", id);
    ASSERT_TRUE(st.step());
    // Index i reads column GR(i+3); i == 2 is GR5, the only column holding a value, 7.
    for (int i = 0; i < schema::kValueColumnCount; ++i) {
        ASSERT_FALSE(st.isNull(i)) << schema::valueColumnName(i + 3);
        EXPECT_EQ(st.getDouble(i), i == 2 ? 7.0 : 0.0) << schema::valueColumnName(i + 3);
    }
}

// The package holds two institutions; index 1 picks the second one (ID 10000) together with its
// own rows and no others.
TEST(BranchMerge, TheBranchAddedIsTheOneChosenAmongSeveral) {
    Head head;
    const BranchPackage package = readBranchPackage(handPackage(
        head.folder, institutionXml(9999, "Первый") + institutionXml(10000, "Второй", "7654321"),
        kOneBranchData +
            "<Sections INSTITUTION_ID=\"10000\"><Section ID=\"19\"><Row ID=\"2\" VO=\"0\" "
            "DIC_VAL=\"0\"><Column Field=\"GR27\">4</Column></Row></Section></Sections>"));
    // Row counts come per institution: the two rows of kOneBranchData for 9999, and one for 10000.
    EXPECT_EQ(rowCountOf(package, 0), 2u);
    EXPECT_EQ(rowCountOf(package, 1), 1u);
    const std::int64_t id = addBranch(head.conn, package, 1, 1, kForm);
    // Column 2 of T_INSTITUTION is NAME, following ID and PARENT_ID in the positional insert of
    // the next test.
    EXPECT_EQ(db::toText(head.record(id).rows.at(0).at(2)), "Второй");
    ASSERT_EQ(head.rows(id).size(), 1u);
    // The 13-character prefix is form 21, VO 0, section 19, row 2, DIC 0, i.e. the single row of
    // institution 10000.
    EXPECT_EQ(head.rows(id)[0].substr(0, 13), "21 0 19 2 0: ");
    // Index 2 lies past the two institutions in the package and is refused.
    EXPECT_THROW(addBranch(head.conn, package, 2, 1, kForm), MergeError);
}

TEST(BranchMerge, ReplacingKeepsTheIdAndTakesEveryOtherColumnAndExactlyThePackagesRows) {
    Head head;
    // A positional insert filling all 15 columns, so the test can see which of them the
    // replacement overwrites.
    head.conn.exec("INSERT INTO T_INSTITUTION VALUES (4, 1, 'Старое имя', 'Полное имя', '111', "
                   "'22', '33', 'Старый адрес', 'Руководитель', '1-11', 'Должность', 'ФИО', "
                   "'2-22', '2011-01-01', 5);");
    test::insertDataRow(head.conn, 4, kForm, 1, 6, 1, 0, {{3, 100}}); // changes
    test::insertDataRow(head.conn, 4, kForm, 1, 6, 9, 0, {{3, 1}});   // goes
    test::insertDataRow(head.conn, 4, 22, 1, 6, 1, 0, {{3, 1}});      // another form: goes
    test::insertDataRow(head.conn, 3, kForm, 1, 6, 1, 0, {{3, 1}});   // another institution
    const BranchPackage package = readBranchPackage(
        handPackage(head.folder, institutionXml(9999, "Новое имя", "12345678"), kOneBranchData));

    // Arguments are the package, the branch index inside it, the target ID 4, the head ID and the
    // form.
    replaceBranch(head.conn, package, 0, 4, 1, kForm);

    const db::RowSet record = head.record(4);
    ASSERT_EQ(record.rows.size(), 1u);
    const auto& r = record.rows[0];
    auto col = [&](const char* name) { return r.at(std::size_t(record.column(name))); };
    EXPECT_EQ(db::toInt(col("ID")), 4);
    EXPECT_EQ(db::toInt(col("PARENT_ID")), 1);
    EXPECT_EQ(db::toText(col("NAME")), "Новое имя");
    // Every field is checked one at a time: the ID and parent stay, and each requisite takes the
    // package's value or NULL.
    EXPECT_TRUE(db::isNull(col("NAME_FULL"))); // the package has none: the schema's default
    EXPECT_EQ(db::toText(col("OKPO")), "12345678");
    EXPECT_TRUE(db::isNull(col("TER")));
    EXPECT_TRUE(db::isNull(col("OKIN")));
    EXPECT_EQ(db::toText(col("POST")), "Адрес");
    // The empty elements in the package become NULL here, not empty strings.
    for (const char* empty :
         {"Leader_Fio", "Leader_Tel", "Responsible_Position", "Responsible_Fio", "Responsible_Tel"})
        EXPECT_TRUE(db::isNull(col(empty))) << empty;
    // The package's 25.12.2012 is stored in year-month-day form.
    EXPECT_EQ(db::toText(col("Data")), "2012-12-25");
    EXPECT_EQ(db::toInt(col("TYPE_OU")), 2);

    // Adding the same package as a new branch gives reference rows: after the replacement, branch
    // 4 must hold exactly those and nothing from before.
    const BranchPackage again = readBranchPackage(
        handPackage(head.folder, institutionXml(9999, "Новое имя", "12345678"), kOneBranchData));
    const std::int64_t added = addBranch(head.conn, again, 0, 1, kForm);
    EXPECT_EQ(head.rows(4), head.rows(added)); // exactly the package's rows
    // The replacement touches only its target; institution 3 keeps its row.
    EXPECT_EQ(head.rows(3).size(), 1u);
}

// The question's wording depends on institutionHasAnyData: zeros count as no data, but unlike the
// branch list's flag, data in another form counts; either way the replacement that follows is the
// same.
TEST(BranchMerge, BothQuestionsLeadToTheSameReplacement) {
    struct Case {
        const char* what;
        std::function<void(db::Connection&)> rows; // of the target, ID 2
        std::string question;
    };
    const Case cases[] = {
        {"no data", [](db::Connection&) {}, "Заменить в БД данные: Филиал\r\nна данные: Ирбит?"},
        {"zeros", [](db::Connection& c) { test::insertDataRow(c, 2, kForm, 1, 6, 1, 0, {}); },
         "Заменить в БД данные: Филиал\r\nна данные: Ирбит?"},
        {"data in the form",
         [](db::Connection& c) {
             test::insertDataRow(c, 2, kForm, 1, 6, 1, 0, {{3, 4}});
         },
         "В БД уже есть данные по: Филиал\r\nЗаменить его данными: Ирбит?"},
        {"data in another form only",
         [](db::Connection& c) {
             test::insertDataRow(c, 2, 22, 1, 6, 1, 0, {{3, 4}});
         },
         "В БД уже есть данные по: Филиал\r\nЗаменить его данными: Ирбит?"},
    };
    // Holds branch 2's rows after the first case's replacement; every later case must end with the
    // same rows, whatever the target held before.
    std::optional<std::vector<std::string>> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Head head;
        head.branch(2, "Филиал");
        c.rows(head.conn);
        // The question's lines are separated by "\r\n".
        const Message question =
            replaceQuestion("Филиал", "Ирбит", institutionHasAnyData(head.conn, 2));
        EXPECT_EQ(question.text, c.question);
        EXPECT_EQ(question.caption, "Сообщение");
        EXPECT_EQ(question.icon, Message::Icon::Warning);
        const BranchPackage package = readBranchPackage(
            handPackage(head.folder, institutionXml(9999, "Ирбит"), kOneBranchData));
        replaceBranch(head.conn, package, 0, 2, 1, kForm);
        if (!first)
            first = head.rows(2);
        EXPECT_EQ(head.rows(2), *first);
    }
}

TEST(BranchMerge, TheWindowsTextsAreExact) {
    EXPECT_EQ(addedMessage("Ирбит").text, "Ирбит добавлен в БД.");
    EXPECT_EQ(replacedMessage("Ирбит").text, "Ирбит заменен в БД");
    EXPECT_EQ(noFileChosenMessage().text, "Файл izfmw2i.zip для объединения не выбран.");
    for (const Message& m : {addedMessage("x"), replacedMessage("x"), noFileChosenMessage()}) {
        EXPECT_EQ(m.caption, "Сообщение");
        EXPECT_EQ(m.icon, Message::Icon::Information);
    }
    // Fields are ID, parent, name and the data flag; " Ирбит " with spaces still matches "Ирбит",
    // so names are compared without their surrounding blanks.
    const std::vector<DatabaseBranch> branches = {{2, 1, " Ирбит ", false}, {3, 1, "Тавда", true}};
    const auto same = sameNameQuestion("Ирбит", branches);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->text, "Ирбит уже есть в БД. Добавить ещё один филиал?");
    // Neither a different name nor an empty list yields a question.
    EXPECT_FALSE(sameNameQuestion("Ирбит-2", branches));
    EXPECT_FALSE(sameNameQuestion("Ирбит", {}));
}

// Each refusal must throw MergeError with its exact text; comparing against a missing branch gives
// the same "не заменены" text as replacing one.
TEST(BranchMerge, ThingsThatAreNoBranchOrNoHeadAreRefusedWithNothingWritten) {
    Head head;
    head.branch(2, "Филиал");
    const BranchPackage package =
        readBranchPackage(handPackage(head.folder, institutionXml(9999, "Ирбит"), kOneBranchData));
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string message;
    };
    const Case cases[] = {
        {"add under a branch", [&] { addBranch(head.conn, package, 0, 2, kForm); },
         "Учреждение с ID 2 не является головным. Данные филиала не загружены."},
        {"add under nobody", [&] { addBranch(head.conn, package, 0, 0, kForm); },
         "Головное учреждение (ID 0) не найдено в БД. Данные филиала не загружены."},
        {"replace the head", [&] { replaceBranch(head.conn, package, 0, 1, 1, kForm); },
         "Учреждение с ID 1 - головное, а не филиал. Данные филиала не заменены."},
        {"replace a branch gone", [&] { replaceBranch(head.conn, package, 0, 6, 1, kForm); },
         "Филиал с ID 6 не найден в БД. Данные филиала не заменены."},
        {"compare with a branch gone", [&] { compareBranch(head.conn, package, 0, 6, 1, kForm); },
         "Филиал с ID 6 не найден в БД. Данные филиала не заменены."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            // Reached only when the call returned normally instead of throwing.
            ADD_FAILURE() << "not refused";
        } catch (const MergeError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // The head and branch 2 are still the only institutions and no data row was written, so
        // the refusal came before any write.
        EXPECT_EQ(test::institutionCount(head.conn), 2);
        EXPECT_EQ(test::scalar(head.conn, "SELECT count(*) FROM T_DATA;"), 0);
    }
}

// A write that fails at its n-th row (a trigger), or is cancelled half-way,
// leaves the target (or the database, for an add) as it was.
TEST(BranchMerge, AWriteThatFailsMidwayLeavesEverythingAsItWas) {
    Head head;
    // Branch 2 starts with OKPO '999' and five rows of 2.2; both are snapshotted below to check
    // they are restored.
    head.conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, OKPO) VALUES (2, 1, 'Филиал', "
                   "'999');");
    for (int row = 1; row <= 5; ++row)
        test::insertDataRow(head.conn, 2, kForm, 1, 6, row, 0, {{3, row}});
    // 40 rows: the progress is told once, at the end (every 4096 rows before it).
    std::string rows;
    // Forty rows of section 7 (2.3), one value each, so the trigger at row 30 fires midway through
    // the write.
    for (int row = 1; row <= 40; ++row)
        rows += "<Row ID=\"" + std::to_string(row) +
                "\" VO=\"1\" DIC_VAL=\"0\"><Column "
                "Field=\"GR3\">1</Column></Row>";
    const BranchPackage package = readBranchPackage(handPackage(
        head.folder, institutionXml(9999, "Ирбит"),
        "<Sections INSTITUTION_ID=\"9999\"><Section ID=\"7\">" + rows + "</Section></Sections>"));
    const auto before = head.rows(2);
    const db::RowSet recordBefore = head.record(2);

    // The trigger aborts the insert of row 30 only, after 29 rows have already gone in.
    head.conn.exec("CREATE TRIGGER fail_at_row BEFORE INSERT ON T_DATA WHEN NEW.ID_ROW = 30 "
                   "BEGIN SELECT RAISE(ABORT, 'сбой записи'); END;");
    // The database error goes out to the caller unchanged, and both the rows and the record read
    // as they did before the call.
    EXPECT_THROW(replaceBranch(head.conn, package, 0, 2, 1, kForm), db::DbError);
    EXPECT_EQ(head.rows(2), before);
    EXPECT_EQ(head.record(2).rows, recordBefore.rows);
    // An add stopped the same way leaves no new institution behind.
    EXPECT_THROW(addBranch(head.conn, package, 0, 1, kForm), db::DbError);
    EXPECT_EQ(test::institutionCount(head.conn), 2);
    // Neither failed write leaves a transaction open on the connection.
    EXPECT_FALSE(head.conn.inTransaction());

    // Without the trigger the write can run to its end, where the progress callback cancels it.
    head.conn.exec("DROP TRIGGER fail_at_row;");
    std::vector<std::pair<std::size_t, std::size_t>> told;
    // The callback receives rows written and rows in total; returning false cancels with
    // MergeCancelled.
    EXPECT_THROW(replaceBranch(head.conn, package, 0, 2, 1, kForm,
                               [&](std::size_t written, std::size_t total) {
                                   told.push_back({written, total});
                                   return false;
                               }),
                 MergeCancelled);
    // For 40 rows the callback fires once, at 40 of 40; cancelling even at that point still rolls
    // back everything.
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{40, 40}}));
    EXPECT_EQ(head.rows(2), before);
    EXPECT_EQ(head.record(2).rows, recordBefore.rows);
}

TEST(BranchMerge, TheComparisonTellsPerSectionAndFormOfStudyWhatChanges) {
    Head head;
    // The target's requisites match the package's except for the name, so only the name shows up
    // as a changed requisite.
    head.conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, OKPO, POST, Data, TYPE_OU) "
                   "VALUES (2, 1, 'Ирбит', '', 'Адрес', '2012-12-25', 2);");
    // 2.2 full-time row 1: GR3 5 and GR4 2.5 in the package; here GR4 is 3.
    test::insertDataRow(head.conn, 2, kForm, 1, 6, 1, 0, {{3, 5}, {4, 3}});
    // 3.1.1 row 1 all zeros in both, but an empty GR5 here: a change (it becomes 0).
    test::insertDataRow(head.conn, 2, kForm, 0, 16, 1, 0, {{5, std::nullopt}});
    // 2.2 extramural row 2: only here, goes.
    test::insertDataRow(head.conn, 2, kForm, 5, 6, 2, 0, {{3, 8}});
    test::insertDataRow(head.conn, 2, 22, 1, 6, 1, 0, {{3, 8}}); // another form
    const BranchPackage package = readBranchPackage(
        handPackage(head.folder, institutionXml(9999, "Ирбит-новый"), kOneBranchData));

    const BranchComparison c = compareBranch(head.conn, package, 0, 2, 1, kForm);
    EXPECT_EQ(c.targetName, "Ирбит");
    EXPECT_EQ(c.readName, "Ирбит-новый");
    // Only rows of form 21 are counted here (three); the form-22 row shows up separately as
    // otherFormRows.
    EXPECT_EQ(c.oldRows, 3u);
    EXPECT_EQ(c.newRows, 2u);
    EXPECT_EQ(c.otherFormRows, 1u);
    // One entry per section and VO pair that differs, ordered by section and then VO.
    ASSERT_EQ(c.sections.size(), 3u);
    struct Expected {
        int section, vo;
        std::size_t changed, added, removed;
        double oldSum, newSum;
    };
    // 2.2 full-time: one row changed, sums 5+3=8 against 5+2.5=7.5; 2.2 extramural: one row
    // removed, 8 against 0; 3.1.1: one changed row (the NULL GR5 becomes 0) although both sums are
    // 0.
    const Expected expected[] = {
        {6, 1, 1, 0, 0, 8, 7.5}, {6, 5, 0, 0, 1, 8, 0}, {16, 0, 1, 0, 0, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SectionDifference& d = c.sections[i];
        EXPECT_EQ(d.section, expected[i].section);
        EXPECT_EQ(d.vo, expected[i].vo);
        EXPECT_EQ(d.changed, expected[i].changed);
        EXPECT_EQ(d.added, expected[i].added);
        EXPECT_EQ(d.removed, expected[i].removed);
        EXPECT_EQ(d.oldSum, expected[i].oldSum);
        EXPECT_EQ(d.newSum, expected[i].newSum);
    }
    ASSERT_EQ(c.requisites.size(), 1u);
    EXPECT_EQ(c.requisites[0].caption, "Наименование");
    EXPECT_EQ(c.requisites[0].oldValue, "Ирбит");
    EXPECT_EQ(c.requisites[0].newValue, "Ирбит-новый");
    // Tab-separated; sums use a decimal comma (7,5), and VO 1, 5 and 0 appear as Очная, Заочная
    // and Без учета формы обучения.
    EXPECT_EQ(comparisonText(c),
              "Замена данных филиала \"Ирбит\" (ID 2) данными \"Ирбит-новый\" из файла\n"
              "Строк в БД: 3, в файле: 2\n"
              "Раздел\tФорма обучения\tИзменится строк\tПоявится строк\tИсчезнет строк\t"
              "Сумма в БД\tСумма в файле\n"
              "2.2\tОчная\t1\t0\t0\t8\t7,5\n"
              "2.2\tЗаочная\t0\t0\t1\t8\t0\n"
              "3.1.1\tБез учета формы обучения\t1\t0\t0\t0\t0\n"
              "Исчезнет строк других форм: 1\n"
              "Реквизит\tВ БД\tВ файле\n"
              "Наименование\tИрбит\tИрбит-новый\n");

    // After the replacement the same package compares as identical, and a
    // row the package brings anew is told as appearing.
    replaceBranch(head.conn, package, 0, 2, 1, kForm);
    // After the replacement both rows and name match, so the text collapses to the row counts and
    // the "nothing changes" line.
    const BranchComparison same = compareBranch(head.conn, package, 0, 2, 1, kForm);
    EXPECT_TRUE(same.identical());
    EXPECT_EQ(comparisonText(same),
              "Замена данных филиала \"Ирбит-новый\" (ID 2) данными \"Ирбит-новый\" из файла\n"
              "Строк в БД: 2, в файле: 2\n"
              "Данные и реквизиты в файле совпадают с данными филиала в БД: замена ничего не "
              "изменит.\n");
    // Removing section 16 here lets the package's 3.1.1 row show up as a row that appears.
    head.conn.exec("DELETE FROM T_DATA WHERE ID = 2 AND ID_SECTION = 16;");
    const BranchComparison appears = compareBranch(head.conn, package, 0, 2, 1, kForm);
    ASSERT_EQ(appears.sections.size(), 1u);
    EXPECT_EQ(appears.sections[0].added, 1u);
    // The name was already taken over by the replacement, so no requisite differs.
    EXPECT_TRUE(appears.requisites.empty());
}

// ---- lun7cli merge over real installations ----------------------------------

struct CliRun {
    // Exit status of lun7cli, or -1 when it could not be started or did not exit normally.
    int code;
    std::string out;
};

CliRun cli(const std::string& args) {
    // LUN7_CLI_PATH is the lun7cli binary; "2>&1" merges error messages into the captured output.
    const std::string command = std::string(LUN7_CLI_PATH) + " " + args + " 2>&1";
    CliRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    std::size_t n;
    // Reads until end of file in 4096-byte chunks, so output of any length is captured.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    const int status = pclose(pipe);
    // A process ended by a signal reports -1, like a failed popen.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string quoted(const fs::path& p) {
    // The single quotes keep paths with spaces together as one shell word.
    return "'" + p.string() + "'";
}

// The dump without its first column (the institution's ID, which the merge changes).
std::string withoutIds(const std::string& dump) {
    // Drops everything up to and including the first tab on each line; on a line without a tab,
    // find gives npos, npos + 1 wraps to 0, and the whole line is kept.
    std::istringstream in(dump);
    std::string line, result;
    while (std::getline(in, line))
        result += line.substr(line.find('\t') + 1) + "\n";
    return result;
}

TEST(BranchMergeCli, ABranchsDataMergedIntoTheHeadDumpAsTheBranchHoldsThem) {
    // The branch installation: its own record and data in several sections,
    // forms of study and a classifier row.
    TempFolder branch(TempFolder::Db::Branch);
    {
        // The inner block closes this connection before lun7cli opens the same database.
        db::Connection conn = branch.openDatabase();
        // The branch's own record has ID 9999, as the update below shows.
        createOwnBranchRecord(conn, "Филиал в г. Ирбит");
        conn.exec("UPDATE T_INSTITUTION SET OKPO = '12345678', POST = 'Ирбит', Data = "
                  "'2012-12-25' WHERE ID = 9999;");
        // Keys are institution, form, VO and section; seeding fills each section with its rows
        // before values are set.
        for (const SectionKey& key : {SectionKey{9999, 21, 1, 6}, SectionKey{9999, 21, 5, 6},
                                      SectionKey{9999, 21, 0, 16}, SectionKey{9999, 21, 1, 3}})
            seedMissingRows(conn, key);
        // A classifier row of section 3 with DIC value 4.
        test::insertDataRow(conn, 9999, 21, 1, 3, 1, 4, {{4, 12}, {5, 3}});
        conn.exec("UPDATE T_DATA SET GR3 = 12.5, GR4 = 1, GR5 = 0.1 WHERE ID_SECTION = 6 AND "
                  "ID_ROW IN (1, 2, 3);");
        conn.exec("UPDATE T_DATA SET GR3 = 40 WHERE ID_SECTION = 16;");
    }
    // write-package --branch puts izfmw2i.zip into the branch folder.
    const CliRun written = cli("--dir " + quoted(branch.dir()) + " write-package --branch --out " +
                               quoted(branch.dir()));
    ASSERT_EQ(written.code, 0) << written.out;
    const fs::path package = branch.file("izfmw2i.zip");

    TempFolder head;
    // The head installation is set up from the sample script before any merge.
    head.copyIn(test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    ASSERT_EQ(cli("--dir " + quoted(head.dir()) + " setup").code, 0);
    const std::string headDir = "--dir " + quoted(head.dir());

    const CliRun listed = cli(headDir + " merge " + quoted(package) + " --list");
    ASSERT_EQ(listed.code, 0) << listed.out;
    // The branch in the file is numbered from 1 on the command line, while the API counts from 0.
    EXPECT_NE(listed.out.find("Филиалы в файле:\nN\tNAME\tOKPO\tPOST\tResponsible_Position\t"
                              "Responsible_Fio\tResponsible_Tel\tData\tСтрок\n"
                              "1\tФилиал в г. Ирбит\t12345678\tИрбит\t\t\t\t2012-12-25\t"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Филиалы в БД:\nID\tPARENT_ID\tNAME\tНаличие данных\n"),
              std::string::npos);

    const CliRun added = cli(headDir + " merge " + quoted(package) + " --add 1");
    ASSERT_EQ(added.code, 0) << added.out;
    // The new branch's ID is read from the last "ID\t" line of the output.
    const std::string idLine = added.out.substr(added.out.rfind("ID\t") + 3);
    const std::string id = idLine.substr(0, idLine.find('\n'));
    EXPECT_EQ(added.out, "Филиал в г. Ирбит добавлен в БД.\nID\t" + id + "\n");
    // The list now shows the new branch under head 1, with data.
    EXPECT_NE(cli(headDir + " merge " + quoted(package) + " --list")
                  .out.find(id + "\t1\tФилиал в г. Ирбит\tЕсть\n"),
              std::string::npos);

    const CliRun branchDump = cli("--dir " + quoted(branch.dir()) + " dump --institution 9999");
    const CliRun headDump = cli(headDir + " dump --institution " + id);
    ASSERT_EQ(branchDump.code, 0) << branchDump.out;
    ASSERT_EQ(headDump.code, 0) << headDump.out;
    // More than 40 lines, so the comparison of the two dumps covers a real amount of data.
    EXPECT_GT(std::count(branchDump.out.begin(), branchDump.out.end(), '\n'), 40);
    // With the ID column removed, the head holds the branch's rows exactly as the branch
    // installation does.
    EXPECT_EQ(withoutIds(headDump.out), withoutIds(branchDump.out));

    // Replacing with the same package changes nothing: the comparison says so
    // and the consolidated hash of the head stays.
    const std::string hash = headDir + " hash --institution 1 --consolidated";
    const CliRun before = cli(hash);
    const CliRun diff =
        cli(headDir + " merge " + quoted(package) + " --replace 1 --into " + id + " --diff-only");
    EXPECT_EQ(diff.code, 0);
    EXPECT_NE(diff.out.find("замена ничего не изменит."), std::string::npos) << diff.out;
    const CliRun replaced =
        cli(headDir + " merge " + quoted(package) + " --replace 1 --into " + id);
    EXPECT_EQ(replaced.code, 0) << replaced.out;
    EXPECT_TRUE(replaced.out.ends_with("Филиал в г. Ирбит заменен в БД\n")) << replaced.out;
    EXPECT_EQ(cli(hash).out, before.out);
    EXPECT_EQ(cli(headDir + " dump --institution " + id).out, headDump.out);

    // A second add of the same branch, on purpose, still adds it.
    const CliRun twice = cli(headDir + " merge " + quoted(package) + " --add 1 --head 1");
    EXPECT_EQ(twice.code, 0);
    EXPECT_TRUE(twice.out.starts_with("Внимание: филиал с наименованием \"Филиал в г. Ирбит\" уже "
                                      "есть в БД; добавлен ещё один.\n"))
        << twice.out;
    EXPECT_NE(twice.out.find("ID\t" + std::to_string(std::stoll(id) + 1) + "\n"),
              std::string::npos);
}

TEST(BranchMergeCli, BadCallsAndBadPackagesAreRefused) {
    TempFolder head;
    head.copyIn(test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    ASSERT_EQ(cli("--dir " + quoted(head.dir()) + " setup").code, 0);
    head.write("broken.zip", "no zip");
    // A valid package, so every case below fails only because of its arguments.
    const fs::path good = handPackage(head, institutionXml(9999, "Ирбит"), kOneBranchData);
    const std::string dir = "--dir " + quoted(head.dir()) + " merge ";
    struct Case {
        std::string args;
        int code;
        std::string start; // of the output
    };
    // Each case must exit with code 2 and print a message beginning with the given text; the last
    // two cases point at an archive that is not a zip and at a file that does not exist.
    const Case cases[] = {
        {quoted(good), 2, "lun7cli: merge: задайте --list, --add N или --replace N --into ID"},
        {quoted(good) + " --list --add 1", 2, "lun7cli: merge: задайте"},
        {quoted(good) + " --replace 1", 2, "lun7cli: merge: --into ID задаётся вместе с"},
        {quoted(good) + " --add 1 --diff-only", 2, "lun7cli: merge: --diff-only задаётся"},
        {quoted(good) + " --add 2", 2, "lun7cli: --add: в файле нет филиала 2 (филиалов: 1)"},
        {quoted(good) + " --add 1 --head 99", 2, "lun7cli: "},
        {quoted(good) + " --replace 1 --into 1", 2,
         "lun7cli: Учреждение с ID 1 - головное, а не филиал."},
        {quoted(head.file("broken.zip")) + " --list", 2, "lun7cli: "},
        {quoted(head.file("missing.zip")) + " --list", 2, "lun7cli: "},
    };
    // The info output before and after shows that none of the refused calls changed the
    // installation.
    const auto before = cli("--dir " + quoted(head.dir()) + " info").out;
    for (const Case& c : cases) {
        const CliRun run = cli(dir + c.args);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.out;
        EXPECT_TRUE(run.out.starts_with(c.start)) << c.args << "\n" << run.out;
    }
    EXPECT_EQ(cli("--dir " + quoted(head.dir()) + " info").out, before);
}

} // namespace
