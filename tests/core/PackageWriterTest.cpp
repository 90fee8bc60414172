// The output packages read back as a receiver reads them: the archive opened
// with libzip and the password (and by unzip), the document parsed by libxml2.
#include "exchange/PackageWriter.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "exchange/Hash.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <zip.h>

namespace fs = std::filesystem;
namespace ex = lun7::exchange;
using lun7::test::TempFolder;

namespace {

constexpr int kForm = 21;

// ---- reading a package back ---------------------------------------------------

// Every entry of an archive, decrypted with the package password.
std::map<std::string, std::string> readArchive(const fs::path& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error("not a zip: " + path.string());
    zip_set_default_password(zip, std::string(ex::kPackagePassword).c_str());
    std::map<std::string, std::string> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (!file)
            throw std::runtime_error(std::string("cannot open entry: ") + zip_strerror(zip));
        std::string content;
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_fread(file, buf, sizeof buf)) > 0)
            content.append(buf, std::size_t(n));
        zip_fclose(file);
        entries[zip_get_name(zip, zip_uint64_t(i), 0)] = content;
    }
    zip_close(zip);
    return entries;
}

// How each entry is stored: compression and encryption method.
std::vector<std::pair<int, int>> storage(const fs::path& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    std::vector<std::pair<int, int>> methods;
    for (zip_int64_t i = 0; zip && i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        methods.emplace_back(st.comp_method, st.encryption_method);
    }
    if (zip)
        zip_close(zip);
    return methods;
}

// An element with its attributes (in order), text and child elements.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<Node> children;

    const Node& child(const std::string& n) const {
        for (const Node& c : children)
            if (c.name == n)
                return c;
        throw std::runtime_error("no element " + n + " under " + name);
    }
    std::vector<std::string> childNames() const {
        std::vector<std::string> names;
        for (const Node& c : children)
            names.push_back(c.name);
        return names;
    }
    std::string attributeText() const {
        std::string text;
        for (const auto& [n, v] : attributes)
            text += (text.empty() ? "" : " ") + n + "=" + v;
        return text;
    }
};

Node toNode(xmlNodePtr e) {
    Node node{reinterpret_cast<const char*>(e->name), {}, {}, {}};
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        node.attributes.emplace_back(reinterpret_cast<const char*>(a->name),
                                     reinterpret_cast<const char*>(v));
        xmlFree(v);
    }
    for (xmlNodePtr c = e->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            node.children.push_back(toNode(c));
        else if (c->type == XML_TEXT_NODE)
            node.text += reinterpret_cast<const char*>(c->content);
    }
    if (!node.children.empty())
        node.text.clear(); // layout only
    return node;
}

// The document as libxml2 reads it (its own declared encoding, no network).
Node parse(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!doc)
        throw std::runtime_error("not well-formed XML");
    Node root = toNode(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return root;
}

// A Row element as "ID=1 VO=1 DIC_VAL=0 | GR3=12,5 GR4=0 ...".
std::string rowText(const Node& row) {
    std::string text = row.attributeText() + " |";
    for (const Node& c : row.children)
        text += " " + c.attributes.at(0).second + "=" + c.text;
    return text;
}

std::vector<std::string> rowsOf(const Node& report, const std::string& institution,
                                const std::string& section) {
    for (const Node& sections : report.child("Data").children)
        if (sections.attributes.at(0).second == institution)
            for (const Node& s : sections.children)
                if (s.attributes.at(0).second == section) {
                    std::vector<std::string> rows;
                    for (const Node& r : s.children)
                        rows.push_back(rowText(r));
                    return rows;
                }
    throw std::runtime_error("no section " + section + " of " + institution);
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &local);
    return buf;
}

// ---- the data -------------------------------------------------------------------

// A head installation: head 1 with branch 2 (both with data), branch 3 with
// rows of zeros only, branch 4 with a value in column 28 only.
class Package : public ::testing::Test {
protected:
    TempFolder folder;
    lun7::db::Connection conn{folder.openDatabase()};
    fs::path out = folder.file("Outputdata");

    void SetUp() override {
        fs::create_directory(out);
        conn.exec(
            "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, OKPO, TER, OKIN, POST, "
            "Leader_Fio, Leader_Tel, Responsible_Position, Responsible_Fio, Responsible_Tel, "
            "Data, TYPE_OU) VALUES "
            "(1, 1, 'Университет € ≠ 😀 & <ё>', 'Полное имя', '12345678', '65401', '01', "
            "'г. Екатеринбург', 'Иванов', '375-44-44', 'Начальник', 'Петрова', '375-41-43', "
            "'2012-12-25', 3),"
            "(2, 1, 'Филиал', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "'2012-12-25 09:05:03', NULL),"
            "(3, 1, 'Пустой филиал', NULL, '3', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL),"
            "(4, 1, 'Филиал с графой 28', NULL, '4', NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL);");
        row(1, 1, 9, 2, 0, {{3, 12.5}, {4, 12}});
        row(1, 1, 9, 1, 0, {{7, 1e-6}});
        row(1, 3, 9, 1, 0, {});
        row(1, 1, 3, 1, 100001, {{4, 7}});
        row(1, 1, 3, 1, 0, {{4, 7}});
        row(1, 1, 9, 1, 0, {{3, 99}}, 22); // another form
        row(2, 0, 1, 1, 0, {{3, 1}});
        row(3, 1, 9, 1, 0, {});
        row(4, 1, 9, 1, 0, {{28, 5}});
    }

    void row(int id, int vo, int section, int r, std::int64_t dic,
             std::map<int, std::optional<double>> values, int form = kForm) {
        lun7::test::insertDataRow(conn, id, form, vo, section, r, dic, values);
    }

    std::string entry(const ex::PackageResult& p) { return readArchive(p.archive).at(p.entryName); }
};

const std::vector<std::string> kMinistryInstitution = {"ID",
                                                       "PARENT_ID",
                                                       "NAME",
                                                       "NAME_FULL",
                                                       "OKPO",
                                                       "TER",
                                                       "OKIN",
                                                       "POST",
                                                       "Leader_Fio",
                                                       "Leader_Tel",
                                                       "Responsible_Position",
                                                       "Responsible_Fio",
                                                       "Responsible_Tel",
                                                       "Data",
                                                       "TYPE_OU",
                                                       "Hash"};
const std::vector<std::string> kBranchInstitution = {"ID",
                                                     "PARENT_ID",
                                                     "NAME",
                                                     "OKPO",
                                                     "TER",
                                                     "OKIN",
                                                     "POST",
                                                     "Leader_Fio",
                                                     "Leader_Tel",
                                                     "Data",
                                                     "Responsible_Position",
                                                     "Responsible_Fio",
                                                     "Responsible_Tel",
                                                     "TYPE_OU"};

TEST_F(Package, MinistryPackageRoundTrip) {
    const std::string day = today();
    const ex::PackageResult p = ex::writeMinistryPackage(conn, 1, kForm, out);
    EXPECT_EQ(p.reportName, "12345678_0609519_" + day + "_2012");
    EXPECT_EQ(p.archive, out / (p.reportName + ".zip"));
    EXPECT_EQ(p.entryName, p.reportName + ".xml");
    EXPECT_EQ(folderListing(out), std::vector<std::string>{p.reportName + ".zip"});
    EXPECT_EQ(storage(p.archive),
              (std::vector<std::pair<int, int>>{{ZIP_CM_DEFLATE, ZIP_EM_TRAD_PKWARE}}));

    const Node report = parse(entry(p));
    ASSERT_EQ(report.name, "Report");
    EXPECT_EQ(report.childNames(),
              (std::vector<std::string>{"Service", "Institutions", "List_Filials", "Data"}));
    const Node& service = report.child("Service");
    EXPECT_EQ(service.childNames(),
              (std::vector<std::string>{"ReportName", "CodeTemplate", "VersionTemplate", "Type_DB",
                                        "Date"}));
    EXPECT_EQ(service.child("ReportName").text, p.reportName);
    EXPECT_EQ(service.child("CodeTemplate").text, "0609519_2012_P");
    EXPECT_EQ(service.child("VersionTemplate").text, "1.0");
    EXPECT_EQ(service.child("Type_DB").text, "0");
    EXPECT_TRUE(std::regex_match(service.child("Date").text,
                                 std::regex(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)")))
        << service.child("Date").text;
    EXPECT_TRUE(report.child("List_Filials").children.empty());
    EXPECT_EQ(report.child("List_Filials").text, "");

    // Institutions with data, by ID: not 3 (zeros only); 4 counts through GR28.
    const Node& institutions = report.child("Institutions");
    ASSERT_EQ(institutions.children.size(), 3u);
    std::vector<std::string> ids;
    for (const Node& i : institutions.children) {
        EXPECT_EQ(i.childNames(), kMinistryInstitution);
        ids.push_back(i.child("ID").text);
        EXPECT_EQ(i.child("Hash").text,
                  ex::dataHash(conn, std::stoll(i.child("ID").text), kForm, false));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "4"}));
    const Node& head = institutions.children[0];
    std::vector<std::string> headValues;
    for (const Node& c : head.children)
        if (c.name != "Hash")
            headValues.push_back(c.text);
    EXPECT_EQ(headValues, (std::vector<std::string>{
                              "1", "1", "Университет € ≠ 😀 & <ё>", "Полное имя", "12345678",
                              "65401", "01", "г. Екатеринбург", "Иванов", "375-44-44", "Начальник",
                              "Петрова", "375-41-43", "25.12.2012", "3"}));
    // NULL columns are empty elements; a time of day goes with the date.
    const Node& branch = institutions.children[1];
    EXPECT_EQ(branch.child("OKPO").text, "");
    EXPECT_EQ(branch.child("TYPE_OU").text, "");
    EXPECT_EQ(branch.child("Data").text, "25.12.2012 9:05:03");

    // Data: one Sections per institution, every section of the form, rows by
    // form of study, row and classifier entry, the section's value columns.
    const Node& data = report.child("Data");
    ASSERT_EQ(data.children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(data.children[i].attributeText(), "INSTITUTION_ID=" + ids[i]);
        ASSERT_EQ(data.children[i].children.size(), 19u);
        for (std::size_t s = 0; s < 19; ++s)
            EXPECT_EQ(data.children[i].children[s].attributeText(), "ID=" + std::to_string(s + 1));
    }
    EXPECT_EQ(rowsOf(report, "1", "9"),
              (std::vector<std::string>{"ID=1 VO=1 DIC_VAL=0 | GR3=0 GR4=0 GR5=0 GR6=0 GR7=1E-6",
                                        "ID=2 VO=1 DIC_VAL=0 | GR3=12,5 GR4=12 GR5=0 GR6=0 GR7=0",
                                        "ID=1 VO=3 DIC_VAL=0 | GR3=0 GR4=0 GR5=0 GR6=0 GR7=0"}));
    const std::vector<std::string> section3 = rowsOf(report, "1", "3");
    ASSERT_EQ(section3.size(), 2u);
    EXPECT_EQ(section3[0].substr(0, 28), "ID=1 VO=1 DIC_VAL=0 | GR4=7 ");
    EXPECT_EQ(section3[1].substr(0, 33), "ID=1 VO=1 DIC_VAL=100001 | GR4=7 ");
    EXPECT_TRUE(rowsOf(report, "1", "1").empty());
    EXPECT_EQ(rowsOf(report, "4", "9"),
              std::vector<std::string>{"ID=1 VO=1 DIC_VAL=0 | GR3=0 GR4=0 GR5=0 GR6=0 GR7=0"});
}

TEST_F(Package, DocumentIsIndentedWindows1251WithCharacterReferences) {
    const std::string xml = entry(ex::writeMinistryPackage(conn, 1, kForm, out));
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report>\n  "
                        "<Service>\n    <ReportName>12345678_",
                        0),
              0u);
    // Cyrillic and the euro sign as single bytes of the code page, what it
    // lacks as character references, markup characters escaped.
    EXPECT_NE(xml.find("<NAME>\xD3\xED\xE8\xE2\xE5\xF0\xF1\xE8\xF2\xE5\xF2 \x88 &#8800; "
                       "&#128512; &amp; &lt;\xB8&gt;</NAME>"),
              std::string::npos);
    EXPECT_NE(xml.find("\n  <Data>\n    <Sections INSTITUTION_ID=\"1\">\n      <Section "
                       "ID=\"1\"/>\n      <Section ID=\"2\"/>\n      <Section ID=\"3\">\n"
                       "        <Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\">\n"
                       "          <Column Field=\"GR4\">7</Column>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("\n      <OKPO></OKPO>\n"), std::string::npos);
    EXPECT_NE(xml.find("\n  <List_Filials/>\n"), std::string::npos);
}

TEST_F(Package, BranchPackageLeavesColumn28OutOfTheChoice) {
    const ex::PackageResult p = ex::writeBranchPackage(conn, kForm, out);
    EXPECT_EQ(p.reportName, "izfmw2i");
    EXPECT_EQ(p.archive, out / "izfmw2i.zip");
    EXPECT_EQ(p.entryName, "izfmw2i.xml");
    const Node report = parse(entry(p));
    EXPECT_EQ(report.childNames(), (std::vector<std::string>{"Service", "Institutions", "Data"}));
    EXPECT_EQ(report.child("Service").child("ReportName").text, "izfmw2i");
    std::vector<std::string> ids;
    for (const Node& i : report.child("Institutions").children) {
        EXPECT_EQ(i.childNames(), kBranchInstitution);
        ids.push_back(i.child("ID").text);
    }
    // 4 has a value in GR28 only: not a branch with data here.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(report.child("Data").children.size(), 2u);
    EXPECT_EQ(rowsOf(report, "2", "1").at(0).substr(0, 27), "ID=1 VO=0 DIC_VAL=0 | GR3=1");
}

TEST_F(Package, ReportNameFromOkpoOkudDateAndYear) {
    const std::string day = today();
    struct Case {
        const char* okpo; // nullptr: NULL
        std::int64_t head;
        std::string name;
    } cases[] = {
        {"12345678", 1, "12345678_0609519_" + day + "_2012"},
        {"", 1, "_0609519_" + day + "_2012"},
        {nullptr, 1, "_0609519_" + day + "_2012"},
        {"", 77, "0609519_" + day + "_2012"}, // no such head: its part is missing
    };
    for (const auto& c : cases) {
        lun7::db::Statement st(conn, "UPDATE T_INSTITUTION SET OKPO = :OKPO WHERE ID = 1;");
        c.okpo ? st.bind(":OKPO", c.okpo) : st.bindNull(":OKPO");
        st.exec();
        EXPECT_EQ(ex::ministryReportName(conn, c.head, kForm), c.name) << c.head;
    }
    const ex::PackageResult p = ex::writeMinistryPackage(conn, 1, kForm, out);
    EXPECT_EQ(p.archive, out / ("_0609519_" + day + "_2012.zip"));
}

TEST_F(Package, SecondPackageOfTheDayReplacesItsEntryAndKeepsTheOthers) {
    for (bool ministry : {true, false}) {
        SCOPED_TRACE(ministry);
        auto write = [&] {
            return ministry ? ex::writeMinistryPackage(conn, 1, kForm, out)
                            : ex::writeBranchPackage(conn, kForm, out);
        };
        const ex::PackageResult first = write();
        {
            // Another entry put into the archive by someone else, and the
            // package's entry renamed in capitals, as a Windows tool may
            // leave it: still the same name.
            zip_t* zip = zip_open(first.archive.c_str(), 0, nullptr);
            ASSERT_NE(zip, nullptr);
            std::string upper = first.entryName;
            for (char& ch : upper)
                ch = char(std::toupper((unsigned char)ch));
            ASSERT_EQ(zip_file_rename(zip, 0, upper.c_str(), 0), 0);
            static const char note[] = "заметка";
            zip_source_t* src = zip_source_buffer(zip, note, sizeof note - 1, 0);
            ASSERT_GE(zip_file_add(zip, "note.txt", src, 0), 0);
            ASSERT_EQ(zip_close(zip), 0);
        }
        conn.exec("UPDATE T_DATA SET GR3 = 13.25 WHERE ID = 1 AND ID_SECTION = 9 AND ID_ROW = 2 "
                  "AND ID_FORM = 21;");
        const ex::PackageResult second = write();
        EXPECT_EQ(second.archive, first.archive);
        const auto entries = readArchive(second.archive);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries.at("note.txt"), "заметка");
        EXPECT_EQ(rowsOf(parse(entries.at(second.entryName)), "1", "9").at(1),
                  "ID=2 VO=1 DIC_VAL=0 | GR3=13,25 GR4=12 GR5=0 GR6=0 GR7=0");
        conn.exec("UPDATE T_DATA SET GR3 = 12.5 WHERE ID = 1 AND ID_SECTION = 9 AND ID_ROW = 2 "
                  "AND ID_FORM = 21;");
    }
    // Nothing of the work is left beside the archives.
    EXPECT_EQ(folderListing(out).size(), 2u);
}

TEST_F(Package, RefusedPackageLeavesTheOldArchiveInPlace) {
    const ex::PackageResult first = ex::writeBranchPackage(conn, kForm, out);
    const std::string before = fileBytes(first.archive);

    // A NULL in a written value column stops the package (here in a row of
    // zeros of an institution with data).
    conn.exec("UPDATE T_DATA SET GR5 = NULL WHERE ID = 1 AND ID_VO = 3;");
    try {
        ex::writeBranchPackage(conn, kForm, out);
        ADD_FAILURE() << "a NULL value was written";
    } catch (const ex::PackageError& e) {
        EXPECT_NE(std::string(e.what()).find("GR5"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fileBytes(first.archive) == before);

    // An archive of that name that is not a zip file is not overwritten.
    conn.exec("UPDATE T_DATA SET GR5 = 0 WHERE ID = 1 AND ID_VO = 3;");
    { std::ofstream(first.archive, std::ios::binary | std::ios::trunc) << "not a zip"; }
    EXPECT_THROW(ex::writeBranchPackage(conn, kForm, out), std::runtime_error);
    EXPECT_EQ(fileBytes(first.archive), "not a zip");
    EXPECT_EQ(folderListing(out), std::vector<std::string>{"izfmw2i.zip"});

    // A missing folder.
    try {
        ex::writeBranchPackage(conn, kForm, out / "missing");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const ex::PackageFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Папка \"" + (out / "missing").string() +
                                             "\" не найдена. Выходной файл не сформирован.");
    }
}

TEST_F(Package, NullRowAttributesAreLeftOut) {
    // A data table that lets the identifying columns be empty, as a foreign
    // database file might.
    std::string columns;
    for (int k = 3; k <= 28; ++k)
        columns += ", GR" + std::to_string(k) + " REAL";
    conn.exec("DROP TABLE T_DATA; CREATE TABLE T_DATA (ID INTEGER, ID_FORM INTEGER, ID_VO INTEGER, "
              "ID_SECTION INTEGER, ID_ROW INTEGER, DIC_VAL INTEGER" +
              columns + ");");
    row(2, 0, 9, 1, 0, {{3, 1}});
    conn.exec("UPDATE T_DATA SET ID_VO = NULL, DIC_VAL = NULL;");
    row(2, 1, 9, 2, 0, {{3, 2}});
    const Node report = parse(entry(ex::writeBranchPackage(conn, kForm, out)));
    EXPECT_EQ(rowsOf(report, "2", "9"),
              (std::vector<std::string>{"ID=1 | GR3=1 GR4=0 GR5=0 GR6=0 GR7=0",
                                        "ID=2 VO=1 DIC_VAL=0 | GR3=2 GR4=0 GR5=0 GR6=0 GR7=0"}));
}

// ---- one state of the database ---------------------------------------------------

// The row of institution 1 the tests change from another connection, as the
// package writes it before the change.
const std::string kRowBefore = "ID=2 VO=1 DIC_VAL=0 | GR3=12,5 GR4=12 GR5=0 GR6=0 GR7=0";
constexpr const char* kChangeRow = "UPDATE T_DATA SET GR3 = 99 WHERE ID = 1 AND ID_FORM = 21 AND "
                                   "ID_SECTION = 9 AND ID_ROW = 2 AND ID_VO = 1;";

// Between the hashes and the rows, another connection that may not wait tries
// to change a row: it is refused, and the package's hash and rows are both of
// the state before.
TEST_F(Package, AWriteOfAnotherConnectionCannotSplitAPackage) {
    lun7::db::Connection other = folder.openDatabase();
    other.setBusyTimeout(0);
    const std::string hashBefore = ex::dataHash(conn, 1, kForm, false);
    for (bool ministry : {true, false}) {
        SCOPED_TRACE(ministry ? "ministry" : "branch");
        int tries = 0;
        const ex::WriteHook changeRow = [&](ex::WriteStep step) {
            if (step != ex::WriteStep::RowsNext)
                return 0;
            ++tries;
            try {
                other.exec(kChangeRow);
                ADD_FAILURE() << "a write slipped in between the hashes and the rows";
            } catch (const lun7::db::DbError& e) {
                EXPECT_TRUE(e.busy()) << e.what();
            }
            return 0;
        };
        const ex::PackageResult p = ministry
                                        ? ex::writeMinistryPackage(conn, 1, kForm, out, changeRow)
                                        : ex::writeBranchPackage(conn, kForm, out, changeRow);
        EXPECT_EQ(tries, 1);
        const Node report = parse(entry(p));
        EXPECT_EQ(rowsOf(report, "1", "9").at(1), kRowBefore);
        if (ministry) {
            EXPECT_EQ(report.child("Institutions").children.at(0).child("Hash").text, hashBefore);
        }
        EXPECT_FALSE(conn.inTransaction());
    }
    EXPECT_EQ(ex::dataHash(conn, 1, kForm, false), hashBefore);
}

// A writer that waits (another program's, with the usual busy timeout) holds
// its change ready while the package reads its rows and commits after them:
// the package is wholly of the state before, the database has the change.
TEST_F(Package, AWriterThatWaitsCommitsAfterTheDocument) {
    const std::string hashBefore = ex::dataHash(conn, 1, kForm, false);
    std::thread writer;
    std::promise<void> changePending;
    std::exception_ptr writerFailure;
    const ex::WriteHook changeRow = [&](ex::WriteStep step) {
        if (step != ex::WriteStep::RowsNext)
            return 0;
        writer = std::thread([&] {
            try {
                lun7::db::Connection other = folder.openDatabase();
                other.exec(std::string("BEGIN IMMEDIATE; ") + kChangeRow);
                changePending.set_value();
                other.exec("COMMIT;"); // waits for the package's read to end
            } catch (...) {
                writerFailure = std::current_exception();
                changePending.set_value();
            }
        });
        changePending.get_future().wait();
        return 0;
    };
    const ex::PackageResult p = ex::writeMinistryPackage(conn, 1, kForm, out, changeRow);
    ASSERT_TRUE(writer.joinable());
    writer.join();
    EXPECT_FALSE(writerFailure) << "the waiting writer failed";

    const Node report = parse(entry(p));
    EXPECT_EQ(rowsOf(report, "1", "9").at(1), kRowBefore);
    EXPECT_EQ(report.child("Institutions").children.at(0).child("Hash").text, hashBefore);
    EXPECT_NE(ex::dataHash(conn, 1, kForm, false), hashBefore) << "the change is in afterwards";
}

// ---- the target folder ----------------------------------------------------------

// What a write cut off by a kill leaves: our temporary names (and libzip's
// working copies of them), the names of earlier versions for this archive.
// The next write removes those and nothing else.
TEST_F(Package, LeftoversOfACutOffWriteAreRemovedByTheNext) {
    const std::vector<std::string> leftovers = {
        ".lun7-izfmw2i.zip-0123456789", ".lun7-izfmw2i.zip-0123456789.Ab12Cd",
        ".lun7-package-Xy34Zw", "izfmw2i.zip.tmp", "izfmw2i.zip.tmp.Q1w2E3"};
    const std::vector<std::string> others = {"izfmw2i.zip.tmp.a-longer-name", "notes.txt",
                                             "other.zip.tmp", "Копия izfmw2i.zip"};
    for (const auto& name : leftovers)
        std::ofstream(out / name) << std::string(4096, 'x');
    for (const auto& name : others)
        std::ofstream(out / name) << "keep";
    fs::create_directory(out / ".lun7-a-folder");

    ex::writeBranchPackage(conn, kForm, out);
    std::vector<std::string> expected = others;
    expected.push_back(".lun7-a-folder");
    expected.push_back("izfmw2i.zip");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderListing(out), expected);
}

// Two writers into one folder at once: each builds under its own name, the
// second never takes the first one's files for leftovers, both succeed, and
// the archive in place is one of the two complete packages (the one renamed
// last).
TEST_F(Package, TwoWritersIntoOneFolderBothSucceed) {
    std::optional<ex::PackageResult> second;
    std::vector<std::string> duringSecond;
    const ex::WriteHook writeAnother = [&](ex::WriteStep step) {
        if (step != ex::WriteStep::ArchiveCopied || second)
            return 0;
        conn.exec("UPDATE T_DATA SET GR3 = 13.25 WHERE ID = 1 AND ID_FORM = 21 AND "
                  "ID_SECTION = 9 AND ID_ROW = 2;");
        second = ex::writeBranchPackage(conn, kForm, out);
        EXPECT_EQ(rowsOf(parse(entry(*second)), "1", "9").at(1),
                  "ID=2 VO=1 DIC_VAL=0 | GR3=13,25 GR4=12 GR5=0 GR6=0 GR7=0");
        duringSecond = folderListing(out);
        return 0;
    };
    const ex::PackageResult first = ex::writeBranchPackage(conn, kForm, out, writeAnother);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->archive, first.archive);
    // While the first was still at work: its copy and the second's archive.
    ASSERT_EQ(duringSecond.size(), 2u);
    EXPECT_EQ(duringSecond[0].rfind(".lun7-izfmw2i.zip-", 0), 0u) << duringSecond[0];
    EXPECT_EQ(duringSecond[1], "izfmw2i.zip");

    const auto entries = readArchive(first.archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(rowsOf(parse(entries.at(first.entryName)), "1", "9").at(1), kRowBefore);
    EXPECT_EQ(folderListing(out), std::vector<std::string>{"izfmw2i.zip"});
}

// ---- faults of the disk -------------------------------------------------------------

// A disk that fills up (or turns read-only, or fails) at any step: the user
// reads why in Russian, nothing reaches stderr, the archive in place is the
// old one and nothing of the write is left beside it.
TEST_F(Package, ADiskFaultIsToldInRussianAndLeavesTheOldArchive) {
    const ex::PackageResult good = ex::writeBranchPackage(conn, kForm, out);
    const std::string before = fileBytes(good.archive);
    const std::string folderName = "\"" + out.string() + "\"";
    struct Case {
        ex::WriteStep step;
        int error;
        std::string text;
    } cases[] = {
        {ex::WriteStep::RowsNext, EDQUOT,
         "Недостаточно места на диске для записи в папку " + folderName +
             ". Выходной файл не сформирован."},
        {ex::WriteStep::ArchiveCopied, ENOSPC,
         "Недостаточно места на диске для записи в папку " + folderName +
             ". Выходной файл не сформирован."},
        {ex::WriteStep::ArchiveBuilt, EROFS,
         "Нет прав на запись в папку " + folderName + ". Выходной файл не сформирован."},
        {ex::WriteStep::ArchiveCopied, EACCES,
         "Нет прав на запись в папку " + folderName + ". Выходной файл не сформирован."},
        {ex::WriteStep::ArchiveBuilt, EIO,
         "Ошибка записи в папку " + folderName +
             ": Input/output error. Выходной файл не сформирован."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        try {
            ex::writeBranchPackage(
                conn, kForm, out, [&](ex::WriteStep step) { return step == c.step ? c.error : 0; });
            ADD_FAILURE() << "the fault went unnoticed";
        } catch (const ex::PackageFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.systemError, c.error);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(fileBytes(good.archive) == before);
        EXPECT_EQ(folderListing(out), std::vector<std::string>{"izfmw2i.zip"});
    }
}

// The document itself on a full disk (/dev/full refuses every write with
// ENOSPC): libxml2's "I/O error : write error" stays off stderr and the
// message says what happened.
TEST_F(Package, AFullDiskUnderTheDocumentIsToldInRussian) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full, nullptr, _IONBF, 0);
    testing::internal::CaptureStderr();
    try {
        ex::writePackageDocument(conn, ex::PackageKind::Ministry, kForm, "name", full);
        ADD_FAILURE() << "a document written onto a full disk";
    } catch (const ex::PackageFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Недостаточно места на диске. Выходной файл не сформирован.");
        EXPECT_EQ(e.systemError, ENOSPC);
    }
    std::fclose(full);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(conn.inTransaction());
}

// Text the encoder cannot read (bytes that are not UTF-8, as a foreign tool
// may have stored them): libxml2's "encoding error" becomes part of the
// message instead of a line on stderr, and the old archive stays.
TEST_F(Package, TextThatIsNotUtf8IsRefusedWithLibxmlsReport) {
    const ex::PackageResult good = ex::writeBranchPackage(conn, kForm, out);
    const std::string before = fileBytes(good.archive);
    conn.exec("UPDATE T_INSTITUTION SET NAME = CAST(X'C0FF41' AS TEXT) WHERE ID = 2;");
    testing::internal::CaptureStderr();
    try {
        ex::writeBranchPackage(conn, kForm, out);
        ADD_FAILURE() << "wrote text that is not UTF-8";
    } catch (const std::runtime_error& e) {
        // libxml2's words after ours ("encoder error" in 2.9).
        const std::string text = e.what();
        const std::string ours = "Не удалось записать выходной файл: ";
        EXPECT_EQ(text.rfind(ours, 0), 0u) << text;
        EXPECT_GT(text.size(), ours.size() + std::string(". Выходной файл не сформирован.").size())
            << text;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fileBytes(good.archive) == before);
    EXPECT_EQ(folderListing(out), std::vector<std::string>{"izfmw2i.zip"});
}

TEST_F(Package, UnzipOpensTheArchiveWithThePassword) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip is not installed";
    const ex::PackageResult p = ex::writeMinistryPackage(conn, 1, kForm, out);
    const std::string command = "unzip -P '" + std::string(ex::kPackagePassword) + "' -p '" +
                                p.archive.string() + "' '" + p.entryName + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(text, entry(p));
    EXPECT_FALSE(text.empty());
}

} // namespace
