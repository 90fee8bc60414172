// First-run import of the institution file. Every file of
// tests/fixtures/import/ is a case; it states what it expects in a comment
// "expect: ok N" (N institutions imported) or "expect: error TEXT" (the error
// names TEXT and nothing is imported). Hostile and out-of-domain files are
// the table of HostileInputTest.cpp, through lun7cli.
#include "institution/InstitutionImport.h"

#include "core/FileText.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <regex>

using namespace lun7;
using lun7::test::TempFolder;
namespace fs = std::filesystem;

namespace {

TEST(InstitutionImport, EveryFixtureMeetsItsExpectation) {
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(lun7::test::fixture("import"))) {
        const fs::path file = entry.path();
        SCOPED_TRACE(file.filename().string());
        std::smatch m;
        const std::string text = lun7::readWholeFile(file).value_or("");
        ASSERT_TRUE(std::regex_search(text, m, std::regex("expect: (ok|error) (.*) -->")));
        ++cases;

        TempFolder folder;
        folder.copyIn(file, "InfoScriptGenerate.xml");
        db::Connection conn = folder.openDatabase();
        if (m[1] == "ok") {
            EXPECT_TRUE(importInstitutionFile(conn, folder.file("InfoScriptGenerate.xml")));
            EXPECT_EQ(lun7::test::institutionCount(conn), std::stoi(m[2]));
        } else {
            try {
                importInstitutionFile(conn, folder.file("InfoScriptGenerate.xml"));
                ADD_FAILURE() << "imported a faulty file";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find(m[2].str()), std::string::npos) << e.what();
            }
            // One transaction: what came before the fault is not kept either.
            EXPECT_EQ(lun7::test::institutionCount(conn), 0);
        }
    }
    EXPECT_GT(cases, 0);
}

TEST(InstitutionImport, ValuesArriveConvertedAndEmptyElementsStayEmpty) {
    TempFolder folder;
    folder.copyIn(lun7::test::fixture("import/ok_utf8_mixed_case.xml"), "InfoScriptGenerate.xml");
    db::Connection conn = folder.openDatabase();
    ASSERT_TRUE(importInstitutionFile(conn, folder.file("InfoScriptGenerate.xml")));
    auto rows = conn.prepare("SELECT ID, PARENT_ID, NAME, OKPO, Data, TYPE_OU, typeof(TYPE_OU) "
                             "FROM T_INSTITUTION ORDER BY ID;")
                    .fetchAll();
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(db::toText(rows.rows[0][2]), "Университет");
    EXPECT_TRUE(db::isNull(rows.rows[0][3])); // <OKPO/> leaves the column empty
    EXPECT_EQ(db::toText(rows.rows[0][4]), "2012-10-01");
    EXPECT_EQ(db::toText(rows.rows[0][6]), "integer");
    EXPECT_EQ(db::toText(rows.rows[1][2]), "  Филиал в г. Тагил  "); // text as written
    EXPECT_EQ(db::toText(rows.rows[1][4]), "2012-09-30");
}

TEST(InstitutionImport, ReadsTheEncodingTheFileDeclares) {
    TempFolder folder;
    folder.copyIn(lun7::test::fixture("import/ok_windows1251.xml"), "InfoScriptGenerate.xml");
    db::Connection conn = folder.openDatabase();
    ASSERT_TRUE(importInstitutionFile(conn, folder.file("InfoScriptGenerate.xml")));
    auto st = conn.prepare("SELECT NAME FROM T_INSTITUTION;");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.getText(0), "Государственный университет «Ёлочка»");
}

// No DTD, so no entity is ever declared: an external one is refused with its
// DOCTYPE, a reference without one is an unknown entity. The refusing entity
// loader is the import's own, not the process's.
TEST(InstitutionImport, NeverReadsExternalEntities) {
    const xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
    const std::string record =
        "<Institutions><Institution><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME_FULL>&secret;"
        "</NAME_FULL></Institution></Institutions>\n";
    const std::pair<std::string, std::string> cases[] = {
        {"<!DOCTYPE Institutions [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n" + record,
         "InfoScriptGenerate.xml, строка 1: объявление DOCTYPE не допускается."},
        {record, "InfoScriptGenerate.xml, строка 1: ссылка на неизвестную сущность"},
    };
    for (const auto& [document, message] : cases) {
        SCOPED_TRACE(message);
        TempFolder folder;
        folder.write("InfoScriptGenerate.xml", document);
        db::Connection conn = folder.openDatabase();
        try {
            importInstitutionFile(conn, folder.file("InfoScriptGenerate.xml"));
            ADD_FAILURE() << "imported";
        } catch (const ImportError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
        EXPECT_EQ(lun7::test::institutionCount(conn), 0);
    }
    EXPECT_EQ(xmlGetExternalEntityLoader(), loader);
}

// The test whether the set-up is done is made again inside the import's
// transaction: a database set up meanwhile is left as it is, the file unread.
TEST(InstitutionImport, ADatabaseSetUpMeanwhileIsLeftAsItIs) {
    TempFolder folder;
    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    db::Connection conn = folder.openDatabase();
    ASSERT_EQ(importInstitutions(conn, folder.file("InfoScriptGenerate.xml")),
              ImportResult::Imported);
    folder.write("InfoScriptGenerate.xml", "not XML at all");
    EXPECT_EQ(importInstitutions(conn, folder.file("InfoScriptGenerate.xml")),
              ImportResult::AlreadySetUp);
    EXPECT_EQ(lun7::test::institutionCount(conn), 3);
    fs::remove(folder.file("InfoScriptGenerate.xml"));
    EXPECT_EQ(importInstitutions(conn, folder.file("InfoScriptGenerate.xml")),
              ImportResult::NoFile);
}

TEST(InstitutionImport, AMissingFileIsNoImport) {
    TempFolder folder;
    db::Connection conn = folder.openDatabase();
    EXPECT_FALSE(importInstitutionFile(conn, folder.file("InfoScriptGenerate.xml")));
}

TEST(InstitutionImport, TheDeliveredSampleImports) {
    TempFolder folder;
    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    db::Connection conn = folder.openDatabase();
    ASSERT_TRUE(importInstitutionFile(conn, folder.file("InfoScriptGenerate.xml")));
    auto rows = conn.prepare("SELECT ID, PARENT_ID FROM T_INSTITUTION ORDER BY ID;").fetchAll();
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(db::toText(rows.rows[0][0]) + "/" + db::toText(rows.rows[0][1]), "1/1");
    EXPECT_EQ(db::toText(rows.rows[2][1]), "1");
}

} // namespace
