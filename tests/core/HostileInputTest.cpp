// Hostile and out-of-domain input through lun7cli, as a user would meet it:
// a table of branch packages for read-package and a table of institution
// files for setup, each built here by a generator, each refused with exit
// code 2 and its one Russian line on stderr (nothing of libxml2's), nothing
// printed and nothing written. The large inputs are the smallest that pass a
// limit; what the rejected inputs used to cost in memory and time is measured
// by bench/HostileInputBench.cpp. Every row runs in a process of its own
// whose peak memory must stay under 150 MB (HostileRun.h).
#include "HostileRun.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "exchange/PackageFormat.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <zip.h>

namespace fs = std::filesystem;
using lun7::test::TempFolder;

namespace {

using Make = std::function<void(std::ostream&)>;

using CliRun = lun7::test::hostile::ChildRun;

// lun7cli with the arguments, in a process of its own: its stdout, stderr,
// code and peak memory.
CliRun cli(std::vector<std::string> args) {
    // LUN7_CLI_PATH goes in front so that args become the whole command line with the program
    // first; callers pass only what follows, e.g. {"read-package", zip} becomes {LUN7_CLI_PATH,
    // "read-package", zip}.
    args.insert(args.begin(), LUN7_CLI_PATH);
    // Every call starts a new process, so the peak memory it reports belongs to this one command
    // alone.
    return lun7::test::hostile::runProgram(args);
}

// Binary mode keeps the generator's bytes as written, stray high bytes and line breaks included;
// out.good() is checked only after make has run, so a failed open or any failed write ends the
// helper with a fatal failure.
void writeText(const fs::path& file, const Make& make) {
    std::ofstream out(file, std::ios::binary);
    // make streams straight into the file, so even a generator of many megabytes never builds its
    // document as one string, and the 4 GiB row can seek within the stream.
    make(out);
    ASSERT_TRUE(out.good());
}

// The text streamed from a file into the single encrypted entry of a package,
// so that a document of many megabytes is never held in memory.
void writePackage(const fs::path& zip, const Make& make) {
    // The plain text lives in a TempFolder of its own rather than beside the archive, so the
    // caller's folder ends up holding the zip alone, which the package test counts.
    TempFolder scratch(TempFolder::Db::None);
    const fs::path text = scratch.file("izfmw2i.xml");
    writeText(text, make);
    // error receives libzip's code if zip_open fails; only the null handle is checked here.
    int error = 0;
    // ZIP_TRUNCATE drops any archive already at that path, so the archive holds only the entry
    // added below.
    zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    // Start 0 and length -1 take the whole file, which libzip reads when zip_close writes the
    // archive; scratch, and with it the text file, must therefore last until that call, which it
    // does as a local of this function.
    zip_source_t* source = zip_source_file(za, text.c_str(), 0, -1);
    const zip_int64_t i = zip_file_add(za, "izfmw2i.xml", source, 0);
    ASSERT_GE(i, 0) << zip_strerror(za);
    // The entry is encrypted as a branch package's entry is, with the package password, so each
    // row's document gets past the archive and is judged by the XML reader.
    ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE,
                                      lun7::exchange::kPackagePassword),
              0);
    // zip_close is where the entry is read, compressed, encrypted and written; on failure libzip's
    // message comes with the assertion.
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

// The document is moved into the lambda, so each Make owns its copy and may be called after the
// string it was built from is gone.
Make text(std::string document) {
    return [document = std::move(document)](std::ostream& out) { out << document; };
}

// Only the first occurrence of from is replaced; text is taken by value, so the base document
// stays unchanged for the next row.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // An anchor missing from the fixture throws while the table is built; otherwise the row would
    // quietly run the unchanged base document, which is read without error.
    if (at == std::string::npos)
        throw std::logic_error("fixture text lacks " + from);
    return text.replace(at, from.size(), to);
}

// The whole size is reserved once: for "1<!---->" (8 bytes) times 100,000 that is 800,000 bytes,
// with no regrowth in the loop.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// attributes(3) gives ` a0="1" a1="1" a2="1"`: every attribute has a name of its own, so the only
// thing wrong with the element is how many there are.
std::string attributes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += " a" + std::to_string(i) + "=\"1\"";
    return out;
}

// Entities of entities: a few hundred bytes that expand a billion times.
const std::string kLaughs = R"(<!DOCTYPE Report [
<!ENTITY a "aaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
<!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
<!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
]>
)";

// One row of a table: make writes the hostile document to a stream, and message must be found in
// the single line lunc7cli prints on stderr.
struct Hostile {
    // The row's name, passed to rowSelected and to LUN7_HOSTILE_ROW_SCOPE.
    const char* what;
    Make make;
    std::string message; // a fragment of the one line on stderr
};

// What is printed for every refusal: one line, ours; and what it cost.
void expectOneLineOfOurs(const CliRun& run, const std::string& message) {
    // Peak memory is checked for refusals too, since a limit that fires only after the whole input
    // was taken in would still pass every other check here.
    lun7::test::hostile::expectPeakWithinBound(run);
    // Exit code 2 is the refusal; stdout must stay empty, so nothing of a partial result is
    // printed before it.
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    // rfind at position 0 finds "lun7cli: " only if stderr begins with it.
    EXPECT_EQ(run.err.rfind("lun7cli: ", 0), 0u) << run.err;
    // Exactly one line break on stderr: any second line, such as a libxml2 warning printed beside
    // ours, fails the row.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The fragment may sit anywhere in the line; an empty fragment would match any line, since
    // find of "" never gives npos.
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

// ---- Branch packages --------------------------------------------------------

// A branch package of two institutions; line 11 holds the longest number read
// (64 digits), line 14 the largest section, DIC_VAL and VO 7 the last form of study.
const std::string kPackage = R"(<?xml version="1.0" encoding="windows-1251"?>
<Report>
<Institutions>
<Institution><ID>9999</ID><PARENT_ID>0</PARENT_ID><NAME>Filial</NAME></Institution>
<Institution><ID>10000</ID><NAME>Second</NAME></Institution>
</Institutions>
<Data>
<Sections INSTITUTION_ID="9999">
<Section ID="1">
<Row ID="1" VO="0" DIC_VAL="0"><Column Field="GR3">1</Column></Row>
<Row ID="2" VO="0" DIC_VAL="0"><Column Field="GR3">1111111111111111111111111111111111111111111111111111111111111111</Column></Row>
</Section>
<Section ID="19">
<Row ID="1" VO="1" DIC_VAL="2147483647"><Column Field="GR27">3</Column></Row>
</Section>
</Sections>
<Sections INSTITUTION_ID="10000">
<Section ID="3"><Row ID="1" VO="7" DIC_VAL="0"/></Section>
</Sections>
</Data>
</Report>
)";

// The base package with one piece replaced; replaced throws while the table is built if from is
// absent.
Make package(const std::string& from, const std::string& to) {
    return text(replaced(kPackage, from, to));
}

// The declaration for documents the generators write whole; it takes the first line, so their own
// content starts on the second.
const std::string kXmlDecl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";

// Each row changes one thing in kPackage or builds its document whole, and its message names the
// line of the refusal, counted in kPackage: institutions on 4 and 5, Sections on 8 and 17, Section
// on 9 and 13, rows on 10, 11 and 14.
std::vector<Hostile> hostilePackages() {
    // The opening tag of the first row, on kPackage's tenth line; the domain rows swap its VO or
    // DIC_VAL for a value out of range.
    const std::string row10 = "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\">";
    return {
        // Limits: memory and time.
        {"10,001 institutions",
         [](std::ostream& o) {
             o << kXmlDecl << "<Report><Institutions>\n";
             // One over the 10,000 that the message allows.
             for (int id = 1; id <= 10'001; ++id)
                 o << "<Institution><ID>" << id << "</ID></Institution>\n";
             o << "</Institutions></Report>\n";
         },
         "Пакет «izfmw2i.zip», строка 10003: в пакете больше 10000 учреждений."},
        {"2,000,001 rows",
         [](std::ostream& o) {
             // The rows all go on the line of the Section tag; each empty row is 32 bytes, so the
             // document is about 64 MB before compression.
             o << kXmlDecl
               << "<Report><Institutions><Institution><ID>1</ID></Institution></Institutions>\n"
                  "<Data><Sections INSTITUTION_ID=\"1\"><Section ID=\"1\">";
             // One row over the 2,000,000 the message names.
             for (int i = 0; i < 2'000'001; ++i)
                 o << "<Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\"/>";
             // The document is closed after the loop, so nothing but the number of rows is at
             // fault.
             o << "</Section></Sections></Data></Report>\n";
         },
         "в пакете больше 2000000 строк данных (элементов <Row>)."},
        // The reader used to take gigabytes for a value in millions of pieces:
        // it parses all up to the next tag before it hands over the first.
        {"a number split by comments into 100,000 pieces",
         package("<Column Field=\"GR3\">1</Column>",
                 "<Column Field=\"GR3\">" + repeated("1<!---->", 100'000) + "</Column>"),
         "Пакет «izfmw2i.zip», строка 10: между двумя тегами больше 256 КБ текста и "
         "комментариев."},
        {"a number split by comments into 1000 pieces",
         package("<Column Field=\"GR3\">1</Column>",
                 "<Column Field=\"GR3\">" + repeated("1<!---->", 1000) + "</Column>"),
         "Пакет «izfmw2i.zip», строка 10: значение графы GR3 длиннее 64 символов."},
        {"a number of 65 digits", package(">1111", ">11111"),
         "строка 11: значение графы GR3 длиннее 64 символов."},
        {"a name split by comments", package(">Filial<", ">" + repeated("x<!-- -->", 1000) + "<"),
         "строка 4: значение элемента <NAME> длиннее 255 символов."},
        {"one element with 50,000 attributes",
         package("<Report>", "<Report>\n<Service" + attributes(50'000) + "/>"),
         "Пакет «izfmw2i.zip», строка 3: у элемента <Service> больше 16 атрибутов."},
        {"a tag of 5000 bytes",
         package("<Report>", "<Report>\n<Service a=\"" + std::string(5000, 'x') + "\"/>"),
         "строка 3: тег длиннее 4096 байт."},
        {"entities expanding a billion times", package("<Report>", kLaughs + "<Report>&h;"),
         "Пакет «izfmw2i.zip», строка 2: объявление DOCTYPE не допускается."},
        {"an encoding that hides tags", package("windows-1251", "UTF-7"),
         "кодировка «UTF-7» не поддерживается"},
        {"text not in its declared encoding",
         package("windows-1251\"?>\n<Report>", "UTF-8\"?>\n<Report>\xCF\xF0"),
         "Пакет «izfmw2i.zip» содержит неправильный XML-документ: строка 2: текст не "
         "соответствует объявленной кодировке."},
        // libxml2 used to print "encoding error : input conversion failed" and,
        // met in the first piece it parses, "xmlParseChunk: encoder error" on
        // stderr: 0x98 is no letter of windows-1251.
        {"a byte the declared encoding lacks",
         text(kXmlDecl + "<Report><Institutions><Institution><ID>1</ID><NAME>Fil\x98"
                         "al</NAME></Institution></Institutions></Report>\n"),
         "Пакет «izfmw2i.zip» содержит неправильный XML-документ: текст не соответствует "
         "объявленной кодировке."},
        {"an undeclared entity", package(">Second<", ">&secret;<"),
         "строка 5: ссылка на неизвестную сущность"},
        // Domains.
        {"form of study 2", package(row10, "<Row ID=\"1\" VO=\"2\" DIC_VAL=\"0\">"),
         "строка 10: атрибут VO=\"2\" элемента <Row>: формы обучения 2 нет (допускаются 0, 1, 3, "
         "5, 7)."},
        {"form of study 6", package(row10, "<Row ID=\"1\" VO=\"6\" DIC_VAL=\"0\">"),
         "атрибут VO=\"6\" элемента <Row>: формы обучения 6 нет"},
        {"form of study 9", package(row10, "<Row ID=\"1\" VO=\"9\" DIC_VAL=\"0\">"),
         "атрибут VO=\"9\" элемента <Row>: формы обучения 9 нет"},
        {"section 0", package("<Section ID=\"1\">", "<Section ID=\"0\">"),
         "строка 9: атрибут ID=\"0\" элемента <Section> не является целым числом от 1 до 19."},
        {"section 20", package("<Section ID=\"19\">", "<Section ID=\"20\">"),
         "строка 13: атрибут ID=\"20\" элемента <Section> не является целым числом от 1 до 19."},
        {"rows of an institution not in the package",
         package("INSTITUTION_ID=\"10000\"", "INSTITUTION_ID=\"10001\""),
         "строка 17: данные учреждения INSTITUTION_ID=\"10001\", которого нет среди учреждений "
         "пакета"},
        {"rows before their institution",
         text(replaced(
             replaced(kPackage, "<Institution><ID>10000</ID><NAME>Second</NAME></Institution>\n",
                      ""),
             "</Data>\n",
             "</Data>\n<Institutions><Institution><ID>10000</ID></Institution></Institutions>\n")),
         "строка 16: данные учреждения INSTITUTION_ID=\"10000\", которого нет среди учреждений"},
        {"a row twice in one section", package("<Row ID=\"2\" VO=\"0\"", "<Row ID=\"1\" VO=\"0\""),
         "строка 11: <Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"> раздела 1 учреждения 9999 уже был в "
         "строке 10"},
        {"a row twice in two Sections of one institution",
         package("</Data>",
                 "<Sections INSTITUTION_ID=\"9999\"><Section ID=\"19\">"
                 "<Row ID=\"1\" VO=\"1\" DIC_VAL=\"2147483647\"/></Section></Sections>\n</Data>"),
         "строка 20: <Row ID=\"1\" VO=\"1\" DIC_VAL=\"2147483647\"> раздела 19 учреждения 9999 уже "
         "был в строке 14"},
        {"an institution twice", package("<ID>10000</ID>", "<ID>9999</ID>"),
         "строка 5: учреждение с ID 9999 уже описано в строке 4."},
        {"institution ID 0", package("<ID>10000</ID>", "<ID>0</ID>"),
         "строка 5: ID учреждения 0 вне допустимых значений (от 1 до 2147483647)."},
        {"a negative institution ID", package("<ID>10000</ID>", "<ID>-10000</ID>"),
         "ID учреждения -10000 вне допустимых значений"},
        {"an institution ID beyond 32 bits", package("<ID>10000</ID>", "<ID>2147483648</ID>"),
         "ID учреждения 2147483648 вне допустимых значений"},
        {"INSTITUTION_ID 0", package("INSTITUTION_ID=\"9999\"", "INSTITUTION_ID=\"0\""),
         "строка 8: атрибут INSTITUTION_ID=\"0\" элемента <Sections> не является целым числом от "
         "1 до 2147483647."},
        {"a negative DIC_VAL", package(row10, "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"-1\">"),
         "атрибут DIC_VAL=\"-1\" элемента <Row> не является целым числом от 0 до 2147483647."},
        {"a DIC_VAL beyond 32 bits", package("DIC_VAL=\"2147483647\"", "DIC_VAL=\"2147483648\""),
         "строка 14: атрибут DIC_VAL=\"2147483648\" элемента <Row> не является целым числом"},
        // Structure.
        {"elements nested 100,000 deep",
         package("<Report>", "<Report>\n<Service>" + repeated("<a>", 100'000)),
         "Пакет «izfmw2i.zip» содержит неправильный XML-документ: строка 3"},
        {"a document cut off inside a row", text(kPackage.substr(0, kPackage.find("</Column>"))),
         "Пакет «izfmw2i.zip» содержит неправильный XML-документ: строка 10: элемент не закрыт до "
         "конца документа"},
        {"not XML at all", text(std::string("PK\x03\x04\0\0binary\xff\xfe", 14)),
         "Пакет «izfmw2i.zip» содержит неправильный XML-документ"},
        {"an empty document", text(""), "Пакет «izfmw2i.zip»"},
        {"an external entity",
         package("<Report>", "<!DOCTYPE Report [<!ENTITY s SYSTEM \"file:///etc/passwd\">]>\n"
                             "<Report>&s;"),
         "строка 2: объявление DOCTYPE не допускается."},
        {"a DOCTYPE without entities", package("<Report>", "<!DOCTYPE Report>\n<Report>"),
         "строка 2: объявление DOCTYPE не допускается."},
        // Numbers that are no numbers, and numbers beyond a double.
        {"a number with letters", package(">1</Column>", ">12abc</Column>"),
         "строка 10: значение «12abc» графы GR3 не является числом."},
        {"a number with a point", package(">1</Column>", ">1.5</Column>"),
         "значение «1.5» графы GR3 не является числом."},
        {"a hexadecimal number", package(">1</Column>", ">0x10</Column>"),
         "значение «0x10» графы GR3 не является числом."},
        {"two decimal commas", package(">1</Column>", ">1,2,3</Column>"),
         "значение «1,2,3» графы GR3 не является числом."},
        {"NaN", package(">1</Column>", ">NaN</Column>"),
         "значение «NaN» графы GR3 не является числом."},
        {"Inf", package(">1</Column>", ">-Inf</Column>"),
         "значение «-Inf» графы GR3 не является числом."},
        {"Infinity", package(">1</Column>", ">Infinity</Column>"),
         "значение «Infinity» графы GR3 не является числом."},
        {"beyond the double range", package(">1</Column>", ">1E309</Column>"),
         "значение «1E309» графы GR3 не является числом."},
        {"beyond the double range, negative", package(">1</Column>", ">-1,8E308</Column>"),
         "значение «-1,8E308» графы GR3 не является числом."},
        {"an exponent of 64 digits",
         package(">1</Column>", ">1E" + std::string(62, '9') + "</Column>"),
         "графы GR3 не является числом."},
        {"a field that is no value column", package("Field=\"GR27\"", "Field=\"GR29\""),
         "строка 14: Field=\"GR29\" не является графой GR3…GR28 таблицы данных."},
        {"an ID that is no number", package("<ID>10000</ID>", "<ID>1e4</ID>"),
         "строка 5: значение «1e4» элемента <ID> не является целым числом."},
        {"a date that is no day",
         package("</NAME></Institution>\n<Institution><ID>10000",
                 "</NAME><Data>31.02.2024</Data></Institution>\n"
                 "<Institution><ID>10000"),
         "строка 4: значение «31.02.2024» элемента <Data> не является датой."},
        // Found by fuzz_package_xml: the declared name used to be quoted as
        // it stood, bytes that are no UTF-8 and line breaks included.
        {"an encoding name with bytes that are no UTF-8",
         package("windows-1251", "windows-12\x80\xff"
                                 "51"),
         "строка 1: кодировка «windows-12??51» не поддерживается"},
        {"an encoding name with a line break", package("windows-1251", "windows\n1251"),
         "кодировка «windows?1251» не поддерживается"},
        {"a name longer than its column", package(">Filial<", ">" + std::string(300, 'x') + "<"),
         "строка 4: значение элемента <NAME> длиннее 255 символов."},
    };
}

TEST(HostileInput, ThePackageBaseOfTheTableIsRead) {
    TempFolder folder(TempFolder::Db::None);
    const fs::path zip = folder.file("izfmw2i.zip");
    writePackage(zip, text(kPackage));
    // Run without --dir, against the archive alone.
    const CliRun run = cli({"read-package", zip.string()});
    // A successful read must stay under the memory bound too.
    lun7::test::hostile::expectPeakWithinBound(run);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("учреждений: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("строк: 4\n"), std::string::npos) << run.out;
    // Success prints nothing on stderr, not even a warning.
    EXPECT_EQ(run.err, "");
}

// Rows run one by one, each in a fresh folder and a child process of its own; rows for which
// rowSelected is false are skipped.
TEST(HostileInput, PackagesAreRefusedWithOneLineOfOurs) {
    for (const Hostile& c : hostilePackages()) {
        if (!lun7::test::hostile::rowSelected(c.what))
            continue;
        LUN7_HOSTILE_ROW_SCOPE(c.what);
        // A folder per row, so no row sees another's archive.
        TempFolder folder(TempFolder::Db::None);
        const fs::path zip = folder.file("izfmw2i.zip");
        // writePackage streams the document through a file, so a large row never sits in this
        // process as one string.
        writePackage(zip, c.make);
        expectOneLineOfOurs(cli({"read-package", zip.string()}), c.message);
        // Read in memory: nothing written beside the archive.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir()), fs::directory_iterator()), 1);
    }
}

// ---- Institution files ------------------------------------------------------

// Two heads, one with a branch; the largest ID; codes from both ends of the lists.
const std::string kInstitutions = R"(<?xml version="1.0" encoding="UTF-8"?>
<Institutions>
  <Institution><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>Университет</NAME><TER>65</TER><TYPE_OU>1</TYPE_OU></Institution>
  <Institution><ID>2</ID><PARENT_ID>1</PARENT_ID><NAME>Филиал</NAME><TER>71100</TER><TYPE_OU> 11 </TYPE_OU></Institution>
  <Institution><ID>2147483647</ID><PARENT_ID>2147483647</PARENT_ID><TER/><TYPE_OU></TYPE_OU></Institution>
</Institutions>
)";

// The base institution file with one piece replaced; an absent anchor throws as for packages.
Make institutions(const std::string& from, const std::string& to) {
    return text(replaced(kInstitutions, from, to));
}

// The database is opened afresh after the child has exited, so the count is of what reached the
// file.
std::int64_t institutionCount(const fs::path& database) {
    lun7::db::Connection conn = lun7::test::openDatabase(database.string());
    // count(*) yields a single row; step moves onto it before getInt reads column 0.
    lun7::db::Statement st(conn, "SELECT count(*) FROM T_INSTITUTION;");
    st.step();
    return st.getInt(0);
}

// Line numbers in the messages count kInstitutions: the declaration is 1, <Institutions> 2, and
// institutions 1, 2 and 2147483647 sit on 3, 4 and 5.
std::vector<Hostile> hostileInstitutionFiles() {
    // Every setup message for this file starts with this text, "lun7cli: " included, so the rows
    // that use it also fix how the line begins.
    const std::string prefix = "lun7cli: Ошибка подключения к БД - InfoScriptGenerate.xml";
    const std::string branch = "<ID>2</ID><PARENT_ID>1</PARENT_ID>";
    return {
        // Limits: memory, time and the database's growth.
        {"10,001 institutions",
         [](std::ostream& o) {
             // Each institution is its own head, so each is valid and only the count exceeds the
             // limit; institution n is on line n + 2, the 10,001st on 10003.
             o << "<?xml version=\"1.0\"?>\n<Institutions>\n";
             for (int id = 1; id <= 10'001; ++id)
                 o << "<Institution><ID>" << id << "</ID><PARENT_ID>" << id
                   << "</PARENT_ID></Institution>\n";
             o << "</Institutions>\n";
         },
         prefix + ", строка 10003: в файле больше 10000 учреждений"},
        // The size used to be cut to an int: 148 bytes were read, and imported.
        {"4 GiB and 148 bytes",
         [](std::ostream& o) {
             // One valid head in a complete document, shorter than 148 bytes.
             const std::string head = "<?xml version=\"1.0\"?><Institutions><Institution><ID>1</ID>"
                                      "<PARENT_ID>1</PARENT_ID></Institution></Institutions>";
             // Spaces pad it to exactly 148 bytes and leave it well-formed.
             o << head << std::string(148 - head.size(), ' ');
             // From byte 148, a seek of 4 GiB − 1 and one byte put make the file 4 GiB + 148 bytes
             // long with 149 bytes written; that size taken modulo 2^32 is 148, exactly the valid
             // document.
             o.seekp((std::streamoff{4} << 30) - 1,
                     std::ios::cur); // a hole of zeros up to the last byte
             // The byte put here sets the file's size, since the seek alone writes nothing.
             o.put(' ');
         },
         prefix + ": файл слишком велик (4097 МБ; допускается не более 64 МБ)"},
        {"a full name split by comments into 100,000 pieces",
         institutions("<NAME>Филиал</NAME>",
                      "<NAME_FULL>" + repeated("Ф<!---->", 100'000) + "</NAME_FULL>"),
         prefix + ", строка 4: между двумя тегами больше 256 КБ текста и комментариев."},
        {"a full name split by comments into 5000 pieces",
         institutions("<NAME>Филиал</NAME>",
                      "<NAME_FULL>" + repeated("Ф<!---->", 5000) + "</NAME_FULL>"),
         prefix + ", строка 4: значение элемента <NAME_FULL> длиннее 4096 символов"},
        {"an ID of 65 digits", institutions("<ID>2</ID>", "<ID>" + std::string(65, '2') + "</ID>"),
         prefix + ", строка 4: значение элемента <ID> длиннее 64 символов"},
        {"one element with 50,000 attributes",
         institutions("<Institutions>", "<Institutions" + attributes(50'000) + ">"),
         prefix + ", строка 2: у элемента <Institutions> больше 16 атрибутов."},
        {"a tag of 5000 bytes",
         institutions("<Institutions>", "<Institutions a=\"" + std::string(5000, 'x') + "\">"),
         prefix + ", строка 2: тег длиннее 4096 байт."},
        {"entities expanding a billion times",
         institutions("<Institutions>",
                      replaced(kLaughs, "Report", "Institutions") + "<Institutions>"),
         prefix + ", строка 2: объявление DOCTYPE не допускается."},
        {"an external entity",
         institutions("<Institutions>",
                      "<!DOCTYPE Institutions [<!ENTITY s SYSTEM \"file:///etc/passwd\">]>\n"
                      "<Institutions>"),
         prefix + ", строка 2: объявление DOCTYPE не допускается."},
        {"an undeclared entity", institutions(">Филиал<", ">&secret;<"),
         prefix + ", строка 4: ссылка на неизвестную сущность"},
        {"an encoding that hides tags", institutions("UTF-8", "UTF-7"),
         prefix + ", строка 1: кодировка «UTF-7» не поддерживается"},
        {"text not in its declared encoding", institutions("Филиал", "\xD4\xE8\xEB\xE8\xE0\xEB"),
         prefix + ", строка 4: текст не соответствует объявленной кодировке"},
        {"a byte the declared encoding lacks",
         text("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Institutions><Institution>"
              "<ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>Fil\x98"
              "al</NAME></Institution></Institutions>\n"),
         prefix + ": текст не соответствует объявленной кодировке"},
        // Domains.
        {"ID 0", institutions("<ID>2</ID>", "<ID>0</ID>"),
         prefix + ", строка 4: ID 0 вне допустимых значений (от 1 до 2147483647)"},
        {"a negative ID", institutions("<ID>2</ID>", "<ID>-2</ID>"),
         "ID -2 вне допустимых значений"},
        {"an ID beyond 32 bits", institutions("<ID>2</ID>", "<ID>4294967298</ID>"),
         "ID 4294967298 вне допустимых значений"},
        {"PARENT_ID 0", institutions(branch, "<ID>2</ID><PARENT_ID>0</PARENT_ID>"),
         prefix + ", строка 4: PARENT_ID 0 вне допустимых значений"},
        {"PARENT_ID pointing nowhere", institutions(branch, "<ID>2</ID><PARENT_ID>5</PARENT_ID>"),
         prefix + ", строка 4: PARENT_ID 5 учреждения 2 не совпадает ни с одним ID файла: "
                  "головного учреждения этого филиала в файле нет"},
        {"a branch of a branch",
         institutions("</Institutions>", "<Institution><ID>3</ID>\n<PARENT_ID>2</PARENT_ID>"
                                         "</Institution>\n</Institutions>"),
         prefix + ", строка 7: PARENT_ID 2 учреждения 3 указывает на филиал (его PARENT_ID 1); "
                  "филиал принадлежит только головному учреждению"},
        {"no PARENT_ID", institutions(branch, "<ID>2</ID>"),
         prefix + ", строка 4: у учреждения не задан элемент <PARENT_ID>"},
        {"TYPE_OU 0", institutions("<TYPE_OU>1<", "<TYPE_OU>0<"),
         prefix + ", строка 3: типа учреждения TYPE_OU 0 нет в списке типов (1, 2, 3, 4, 5, 6, 7, "
                  "8, 9, 10, 11)"},
        {"TYPE_OU 12", institutions("<TYPE_OU> 11 <", "<TYPE_OU>12<"),
         "типа учреждения TYPE_OU 12 нет в списке типов"},
        {"TER not a region", institutions("<TER>65<", "<TER>999<"),
         prefix + ", строка 3: кода территории TER «999» нет в списке регионов"},
        // Malformed files.
        // libxml2 calls this content after the document element.
        {"an element never closed", institutions("</Institutions>\n", ""),
         prefix + ", строка 5: элемент не закрыт до конца документа"},
        {"two document elements", institutions("</Institutions>\n", "</Institutions>\n<x/>\n"),
         prefix + ", строка 7: после корневого элемента есть лишнее содержимое"},
        {"elements nested 100,000 deep",
         institutions("<TER/>", "<TER/><Extra>" + repeated("<a>", 100'000)),
         prefix + ", строка 5: "},
        {"binary bytes", text(std::string("\x00\x01\xff\xfe\x7f<\x00I", 8)), prefix},
        {"UTF-16 declared, UTF-8 given", institutions("UTF-8", "UTF-16"), prefix},
        // Values.
        // Found by fuzz_institution_file (as for packages).
        {"an encoding name with bytes that are no UTF-8",
         institutions("UTF-8", "UTF-\xff\xff"
                               "8"),
         prefix + ", строка 1: кодировка «UTF-??8» не поддерживается"},
        {"a name longer than its column", institutions(">Филиал<", ">" + repeated("Ф", 300) + "<"),
         prefix + ", строка 4: значение элемента <NAME> длиннее"},
        {"a date that is no day",
         institutions("<TER>71100</TER>", "<TER>71100</TER><DATA>31.02.2024</DATA>"),
         prefix + ", строка 4: значение «31.02.2024» элемента <Data> не является датой"},
        {"a date of year 0",
         institutions("<TER>71100</TER>", "<TER>71100</TER><DATA>01.01.0000</DATA>"),
         "элемента <Data> не является датой"},
        {"an ID twice", institutions("<ID>2</ID>", "<ID>1</ID>"), prefix + ", строка 4: "},
        {"an ID with letters", institutions("<ID>2</ID>", "<ID>2a</ID>"),
         prefix + ", строка 4: значение «2a» элемента <ID> не является целым числом"},
        {"an element no column has", institutions("<TER/>", "<TER/><Password>x</Password>"),
         prefix + ", строка 5: элемент <Password> не соответствует ни одному столбцу"},
    };
}

// A default TempFolder has a database, and setup imports the three institutions of kInstitutions:
// the base of the table is accepted.
TEST(HostileInput, TheInstitutionFileBaseOfTheTableIsImported) {
    TempFolder folder;
    writeText(folder.file("InfoScriptGenerate.xml"), text(kInstitutions));
    // --dir points setup at the folder that holds both the database and InfoScriptGenerate.xml.
    const CliRun run = cli({"--dir", folder.dir().string(), "setup"});
    lun7::test::hostile::expectPeakWithinBound(run);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // All three, including ID 2147483647 with an empty TER and TYPE_OU and branch 2 with " 11 "
    // padded by spaces.
    EXPECT_EQ(institutionCount(folder.database()), 3);
}

TEST(HostileInput, InstitutionFilesAreRefusedWithOneLineOfOursAndNothingWritten) {
    for (const Hostile& c : hostileInstitutionFiles()) {
        if (!lun7::test::hostile::rowSelected(c.what))
            continue;
        LUN7_HOSTILE_ROW_SCOPE(c.what);
        // A fresh database per row, so no row's check of zero institutions depends on the rows
        // before it.
        TempFolder folder;
        writeText(folder.file("InfoScriptGenerate.xml"), c.make);
        // The size is taken before the run so that the check after it also catches writes that
        // grow the file while leaving no institution.
        const auto sizeBefore = fs::file_size(folder.database());
        expectOneLineOfOurs(cli({"--dir", folder.dir().string(), "setup"}), c.message);
        EXPECT_EQ(institutionCount(folder.database()), 0);
        EXPECT_EQ(fs::file_size(folder.database()), sizeBefore);
    }
}

} // namespace
