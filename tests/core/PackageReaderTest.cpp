// Reading branch packages: a good package written by hand in windows-1251,
// then a table of faulty packages, each built here with libzip and expected
// to fail with a message naming its fault.
#include "exchange/PackageReader.h"

#include "core/NumberText.h"
#include "support/TempFolder.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iconv.h>
#include <iterator>
#include <libxml/parser.h>
#include <stdexcept>
#include <zip.h>

using namespace lun7;
using namespace lun7::exchange;
using lun7::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Default password of every Entry, so fixture archives are encrypted with it unless an entry says
// otherwise; the good packages read only if the reader opens entries with this same password.
constexpr const char* kPassword = "tolkemar,sivundrap480";

// Converts UTF-8 text to windows-1251 bytes in a single iconv call, so the hand-written fixtures
// match the encoding their XML declaration names.
std::string toCp1251(const std::string& utf8) {
    iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open");
    // One output byte per input byte is enough: windows-1251 codes each character in one byte and
    // UTF-8 takes at least one, so "Ирбит" (10 bytes in UTF-8) fills 5 of the 10 reserved.
    std::string in = utf8, out(utf8.size(), '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t srcLeft = in.size(), dstLeft = out.size();
    // A character the code page lacks, or input that is not UTF-8, makes iconv return -1, and the
    // function throws rather than return a partial conversion.
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1))
        throw std::runtime_error("iconv");
    // dstLeft counts the unused tail of the buffer, so this trims the result to the bytes actually
    // converted.
    out.resize(out.size() - dstLeft);
    return out;
}

// One archive entry for writeZip to create: its name, its raw bytes and how it is stored.
struct Entry {
    std::string name;
    std::string bytes;
    const char* password = kPassword; // nullptr: not encrypted
    // ZIP_CM_STORE instead keeps the bytes as they are inside the archive, which the checksum case
    // relies on to edit a letter in place.
    zip_int32_t compression = ZIP_CM_DEFLATE;
};

// Builds a new archive at path, truncating any file there; a failed ASSERT ends the function early
// and fails the calling test.
void writeZip(const fs::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const Entry& e : entries) {
        // With freep 0 libzip reads e.bytes without taking or freeing them, so they must stay
        // alive until zip_close below writes the archive.
        zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        // Names are flagged as UTF-8; the returned index addresses the new entry for its
        // compression and encryption settings.
        const zip_int64_t i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << zip_strerror(za);
        ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(i), e.compression, 0), 0);
        if (e.password) {
            ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE,
                                              e.password),
                      0);
        }
    }
    // libzip writes the archive only here, so the file on disk is complete only once this
    // succeeds.
    ASSERT_EQ(zip_close(za), 0);
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Little-endian 32-bit number at offset at, as zip headers store them: bytes 00 00 C0 12 give
// 0x12C00000, which is 300 << 20.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A branch package as the branch installation writes it: two institutions
// here, so that rows are seen to follow their Sections.
const std::string kGoodXml = R"(<?xml version="1.0" encoding="windows-1251"?>
<Report>
  <Service>
    <ReportName>izfmw2i</ReportName>
    <CodeTemplate>0609519_2012_P</CodeTemplate>
    <VersionTemplate>1.0</VersionTemplate>
    <Type_DB>1</Type_DB>
    <Date>25.12.2012 9:05:03</Date>
  </Service>
  <Institutions>
    <Institution>
      <ID>9999</ID>
      <PARENT_ID>0</PARENT_ID>
      <NAME>Филиал в г. Ирбит</NAME>
      <OKPO>12345678</OKPO>
      <TER/>
      <OKIN></OKIN>
      <POST>624850, г. Ирбит, ул. Ленина, 1</POST>
      <Leader_Fio>Иванов И. И.</Leader_Fio>
      <Leader_Tel>8 (34355) 1-23-45</Leader_Tel>
      <Data>25.12.2012</Data>
      <Responsible_Position>Экономист</Responsible_Position>
      <Responsible_Fio>Петрова А. Б.</Responsible_Fio>
      <Responsible_Tel>2-34-56</Responsible_Tel>
      <TYPE_OU>2</TYPE_OU>
    </Institution>
    <Institution>
      <id>10000</id>
      <NAME>Второй &amp; последний</NAME>
      <Data>01.02.2013 9:05:03</Data>
    </Institution>
  </Institutions>
  <Data>
    <Sections INSTITUTION_ID="9999">
      <Section ID="1">
        <Row ID="1" VO="0" DIC_VAL="0">
          <Column Field="GR3">12,5</Column>
          <Column Field="GR4"/>
          <Column Field="GR28">1,5E20</Column>
        </Row>
      </Section>
      <Section ID="2"/>
      <Section ID="3">
        <Row ID="7" VO="1" DIC_VAL="345">
          <Column Field="GR3">1E-6</Column>
          <Column Field="gr5">-3</Column>
          <Column Field="GR6">0</Column>
        </Row>
      </Section>
    </Sections>
    <Sections INSTITUTION_ID="10000">
      <Section ID="19"><Row ID="255" VO="5" DIC_VAL="0"><Column Field="GR27">123456789012345</Column></Row></Section>
    </Sections>
  </Data>
</Report>
)";

// Replaces only the first occurrence; the throw keeps a fault case from silently testing the
// unchanged good package once the fixture no longer contains its anchor text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("fixture text lacks " + from);
    return text.replace(at, from.size(), to);
}

// The good package: one entry named izfmw2i.xml, converted to windows-1251, deflated and encrypted
// with the default password.
void writeGood(const fs::path& zip, const std::string& xml = kGoodXml) {
    writeZip(zip, {{"izfmw2i.xml", toCp1251(xml)}});
}

TEST(PackageReader, ReadsTheInstitutionsAndRowsOfABranchPackage) {
    TempFolder folder(TempFolder::Db::None);
    const fs::path zip = folder.file("izfmw2i.zip");
    writeGood(zip);

    const BranchPackage package = readBranchPackage(zip);

    // Two institutions, although the second spells its identifier as lowercase <id>.
    ASSERT_EQ(package.institutions.size(), 2u);
    const PackageInstitution& branch = package.institutions[0];
    EXPECT_EQ(branch.id(), 9999);
    EXPECT_EQ(branch.value("PARENT_ID"), db::Value(std::int64_t{0}));
    EXPECT_EQ(branch.value("NAME"), db::Value(std::string("Филиал в г. Ирбит")));
    EXPECT_EQ(branch.value("OKPO"), db::Value(std::string("12345678")));
    EXPECT_TRUE(db::isNull(branch.value("TER")));  // short empty element
    EXPECT_TRUE(db::isNull(branch.value("OKIN"))); // long empty element
    EXPECT_EQ(branch.value("Responsible_Position"), db::Value(std::string("Экономист")));
    // A dd.mm.yyyy date comes back as ISO text; the second institution's "9:05:03" comes back
    // zero-padded as 09:05:03.
    EXPECT_EQ(branch.value("Data"), db::Value(std::string("2012-12-25")));
    // Lookups ignore case: "type_ou" finds <TYPE_OU>.
    EXPECT_EQ(branch.value("type_ou"), db::Value(std::int64_t{2}));
    const PackageInstitution& second = package.institutions[1];
    EXPECT_EQ(second.id(), 10000); // element names in any case
    EXPECT_EQ(second.value("NAME"), db::Value(std::string("Второй & последний")));
    EXPECT_EQ(second.value("Data"), db::Value(std::string("2013-02-01 09:05:03")));
    EXPECT_TRUE(db::isNull(second.value("PARENT_ID"))); // missing element
    // A name outside the institution's elements throws, unlike a known element that is absent,
    // which reads as NULL.
    EXPECT_THROW((void)second.value("NAME_FULL"), std::out_of_range);

    // Three rows: Section 2 is empty and contributes none.
    ASSERT_EQ(package.rows.size(), 3u);
    const PackageRow& r1 = package.rows[0];
    EXPECT_EQ(r1.institution, 9999);
    EXPECT_EQ(r1.section, 1);
    EXPECT_EQ(r1.row, 1);
    EXPECT_EQ(r1.vo, 0);
    EXPECT_EQ(r1.dicVal, 0);
    // values holds GR3 to GR28 at index GR minus 3, so GR3 is 0 and GR28 is 25; "12,5" uses a
    // comma as decimal separator and reads as 12.5.
    EXPECT_EQ(r1.values[0], 12.5);
    EXPECT_FALSE(r1.values[1].has_value()); // a Column without text
    EXPECT_FALSE(r1.values[2].has_value()); // no Column at all
    EXPECT_EQ(r1.values[25], 1.5e20);
    const PackageRow& r2 = package.rows[1];
    EXPECT_EQ(r2.section, 3);
    EXPECT_EQ(r2.row, 7);
    EXPECT_EQ(r2.vo, 1);
    EXPECT_EQ(r2.dicVal, 345);
    EXPECT_EQ(r2.values[0], 1e-6);
    // Index 2 is GR5, given in the fixture as lowercase Field="gr5".
    EXPECT_EQ(r2.values[2], -3.0);
    EXPECT_EQ(r2.values[3], 0.0);
    const PackageRow& r3 = package.rows[2];
    EXPECT_EQ(r3.institution, 10000);
    EXPECT_EQ(r3.section, 19);
    EXPECT_EQ(r3.row, 255);
    EXPECT_EQ(r3.vo, 5);
    // Index 24 is GR27; a 15-digit integer survives exactly as a double.
    EXPECT_EQ(r3.values[24], 123456789012345.0);

    // Read in memory: nothing was extracted beside the archive.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir()), fs::directory_iterator()), 1);
}

// One faulty package: a label for the trace, a function that writes it at the given path, and the
// expected message fragment.
struct BadPackage {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* message; // a fragment of the expected message
};

// Flips a byte of the first entry's data, past the 12 bytes of its encryption header.
void damageData(const fs::path& zip) {
    // The first entry's local header opens the file; its name and extra-field lengths sit at
    // offsets 26 and 28, and its data starts after the 30-byte fixed part plus both, so with
    // izfmw2i.xml (11 bytes) and an empty extra field byte 30 + 11 + 40 = 81 is flipped.
    std::string b = readBytes(zip);
    const std::size_t nameLength = static_cast<unsigned char>(b[26]) | b[27] << 8;
    const std::size_t extraLength = static_cast<unsigned char>(b[28]) | b[29] << 8;
    // XOR with 0x55 changes the byte whatever its value.
    b[30 + nameLength + extraLength + 40] ^= 0x55;
    writeBytes(zip, b);
}

// Makes the central directory claim a 300 MB entry.
void claimHugeEntry(const fs::path& zip) {
    std::string b = readBytes(zip);
    // The first central directory header; the good package has one entry, so it describes that
    // entry.
    const std::size_t central = b.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // 300 << 20 is 314,572,800 bytes, above the 256 MB limit the expected message names; offset 24
    // of the header is the uncompressed size, so only the claim changes while the data stays
    // small.
    const std::uint32_t size = 300u << 20;
    for (int i = 0; i < 4; ++i)
        b[central + 24 + i] = static_cast<char>(size >> (8 * i));
    ASSERT_EQ(le32(b, central + 24), size);
    writeBytes(zip, b);
}

// Captures xml by value so the returned lambda owns its text after the argument is gone.
auto xmlCase(std::string xml) {
    return [xml](const fs::path& zip) { writeGood(zip, xml); };
}

TEST(PackageReader, RefusesFaultyPackagesNamingTheFault) {
    // Each case is built fresh and must fail with a PackageReadError containing its fragment; the
    // NAME_FULL case expects "строка 15" because the inserted element shares the <OKPO> line, the
    // fifteenth of kGoodXml.
    const std::vector<BadPackage> cases = {
        {"missing file", [](const fs::path&) {}, "не найден"},
        {"empty file", [](const fs::path& z) { writeBytes(z, ""); }, "не является zip-архивом"},
        {"text file", [](const fs::path& z) { writeBytes(z, kGoodXml); },
         "не является zip-архивом"},
        {"wrong password",
         [](const fs::path& z) {
             // Encrypted with another password; the bytes stay UTF-8 since decryption fails before
             // any parsing.
             writeZip(z, {{"izfmw2i.xml", kGoodXml, "izfmw2i"}});
         },
         "парол"},
        {"archive without entries",
         [](const fs::path& z) {
             // An end-of-central-directory record alone: its 4-byte signature and 18 zero bytes
             // declare zero entries.
             writeBytes(z, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
         },
         "нет ни одного файла"},
        {"two entries",
         [](const fs::path& z) {
             // Both entries carry the default password, so only their count is at fault.
             writeZip(z, {{"izfmw2i.xml", toCp1251(kGoodXml)}, {"readme.txt", "x"}});
         },
         "несколько файлов (2)"},
        {"entry in a folder",
         [](const fs::path& z) {
             writeZip(z, {{"SubmitData/izfmw2i.xml", toCp1251(kGoodXml)}});
         },
         "содержит папку"},
        {"entry climbing out",
         [](const fs::path& z) {
             // A backslash is taken as a separator too, and ".." leads out of the folder; the same
             // folder message is expected.
             writeZip(z, {{"..\\izfmw2i.xml", toCp1251(kGoodXml)}});
         },
         "содержит папку или \"..\""},
        {"entry claiming 300 MB",
         [](const fs::path& z) {
             writeGood(z);
             claimHugeEntry(z);
         },
         "слишком велик (300 МБ; допускается не более 256 МБ)"},
        {"damaged encrypted data",
         [](const fs::path& z) {
             writeGood(z);
             damageData(z);
         },
         "повреждён или зашифрован другим паролем"},
        // Stored and not encrypted, one letter changed: still a well-formed
        // document, found only by the checksum at the end of the entry.
        {"damaged letter, caught by the checksum",
         [](const fs::path& z) {
             // Stored without encryption, so the windows-1251 text lies literally in the file and
             // one byte can be changed in place.
             writeZip(z, {{"izfmw2i.xml", toCp1251(kGoodXml), nullptr, ZIP_CM_STORE}});
             std::string b = readBytes(z);
             // The first match is in the first institution's NAME, ahead of the same word in POST.
             const std::size_t at = b.find(toCp1251("Ирбит"));
             ASSERT_NE(at, std::string::npos);
             // Й is one byte in windows-1251, so the document keeps its length and stays
             // well-formed.
             b[at] = toCp1251("Й")[0];
             writeBytes(z, b);
         },
         "контрольная сумма файла «izfmw2i.xml» не совпадает"},
        {"malformed XML", xmlCase(replaced(kGoodXml, "</NAME>", "</NAM>")),
         "содержит неправильный XML-документ: строка"},
        {"windows-1251 text declared as UTF-8",
         xmlCase(replaced(kGoodXml, "windows-1251", "UTF-8")), "неправильный XML-документ"},
        {"DOCTYPE with an external entity",
         xmlCase(replaced(kGoodXml, "<Report>",
                          "<!DOCTYPE Report [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                          "<Report>&x;")),
         "Пакет «izfmw2i.zip», строка 2: объявление DOCTYPE не допускается."},
        {"another document", xmlCase(replaced(kGoodXml, "<Report>", "<Other><Report>")),
         "корневой элемент <Other>"},
        {"ministry package (NAME_FULL)",
         xmlCase(replaced(kGoodXml, "<OKPO>", "<NAME_FULL>Полное</NAME_FULL><OKPO>")),
         "строка 15: элемент <NAME_FULL> учреждения бывает только в выходном файле для "
         "министерства. Это не пакет филиала"},
        {"ministry package (Hash)",
         xmlCase(replaced(kGoodXml, "<TYPE_OU>2</TYPE_OU>",
                          "<TYPE_OU>2</TYPE_OU><Hash>0123456789ABCDEF0123456789ABCDEF</Hash>")),
         "элемент <Hash> учреждения бывает только в выходном файле для министерства"},
        {"unknown institution element",
         xmlCase(replaced(kGoodXml, "<TER/>", "<TER/><Okogu>1</Okogu>")),
         "неизвестный элемент <Okogu> в описании учреждения"},
        {"institution without ID", xmlCase(replaced(kGoodXml, "<id>10000</id>", "")),
         "у учреждения нет элемента <ID>"},
        {"ID not a number", xmlCase(replaced(kGoodXml, "<ID>9999</ID>", "<ID>99a</ID>")),
         "значение «99a» элемента <ID> не является целым числом"},
        {"text too long for its column",
         xmlCase(replaced(kGoodXml, "<OKPO>12345678<", "<OKPO>123456789<")),
         "значение элемента <OKPO> длиннее 8 символов"},
        {"date not a date", xmlCase(replaced(kGoodXml, "<Data>25.12.2012<", "<Data>31.02.2012<")),
         "значение «31.02.2012» элемента <Data> не является датой"},
        {"Row without VO", xmlCase(replaced(kGoodXml, " VO=\"1\"", "")),
         "у элемента <Row> нет атрибута VO"},
        {"Row without DIC_VAL", xmlCase(replaced(kGoodXml, " DIC_VAL=\"345\"", "")),
         "у элемента <Row> нет атрибута DIC_VAL"},
        {"Sections without INSTITUTION_ID",
         xmlCase(replaced(kGoodXml, " INSTITUTION_ID=\"10000\"", "")),
         "нет атрибута INSTITUTION_ID"},
        {"section out of range",
         xmlCase(replaced(kGoodXml, "Section ID=\"19\"", "Section ID=\"256\"")),
         "атрибут ID=\"256\" элемента <Section> не является целым числом от 1 до 19"},
        {"point as decimal separator", xmlCase(replaced(kGoodXml, ">12,5<", ">12.5<")),
         "значение «12.5» графы GR3 не является числом"},
        {"word as value", xmlCase(replaced(kGoodXml, ">-3<", ">много<")),
         "значение «много» графы gr5 не является числом"},
        {"unknown Field", xmlCase(replaced(kGoodXml, "Field=\"GR6\"", "Field=\"GR29\"")),
         "Field=\"GR29\" не является графой"},
        {"element in place of a value",
         xmlCase(replaced(kGoodXml, ">0</Column>", "><b>0</b></Column>")),
         "элемент <Column> содержит элемент <b> вместо значения"},
        {"stray element in Data",
         xmlCase(
             replaced(kGoodXml, "<Section ID=\"2\"/>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"/>")),
         "элемент <Row> внутри <Sections> вместо <Section>"},
    };
    // The process-wide entity loader before any case runs, compared with the one after the loop.
    const xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
    for (const BadPackage& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so no archive of one case is read by the next; the "missing
        // file" case relies on this.
        TempFolder folder(TempFolder::Db::None);
        const fs::path zip = folder.file("izfmw2i.zip");
        c.make(zip);
        // Only PackageReadError is caught: any other exception escapes and fails the test, and a
        // read that returns is reported as a failure.
        try {
            readBranchPackage(zip);
            ADD_FAILURE() << "read a faulty package";
        } catch (const PackageReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The refusing entity loader is the package reader's own, not the process's.
    EXPECT_EQ(xmlGetExternalEntityLoader(), loader);
}

// Only the values present are kept, side by side in blocks of the package:
// each must come back under its own column whatever the order of the Column
// elements, across the blocks' boundaries, after the package has been moved.
TEST(PackageReader, RowValuesKeepTheirColumnsAcrossTheStoreAndAMove) {
    // 1,000 rows with 23 values and 2,000 with 26 leave 75,000 values present.
    constexpr int kRows = 3000; // 78,000 values: more than one block
    std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Report><Institutions>"
                      "<Institution><ID>1</ID></Institution></Institutions><Data>"
                      "<Sections INSTITUTION_ID=\"1\"><Section ID=\"1\">";
    // Distinct for each row and column, since gr stays below 100: row 12, GR7 gives 1207, so a
    // value stored under another column or row shows.
    const auto value = [](int row, int gr) { return row * 100 + gr; };
    for (int r = 0; r < kRows; ++r) {
        // Every Row has ID 1; DIC_VAL carries the row index, so the order of rows is checked
        // below.
        xml += "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"" + std::to_string(r) + "\">";
        // Every third row leaves GR3..GR5 out; the columns come last to first,
        // GR10 twice (the second without text: no value).
        for (int gr = 28; gr >= 3; --gr)
            if (r % 3 != 0 || gr > 5)
                xml += "<Column Field=\"GR" + std::to_string(gr) + "\">" +
                       std::to_string(value(r, gr)) + "</Column>";
        // Coming after the GR10 with text, this empty one must leave GR10 without a value, as the
        // check below expects.
        xml += "<Column Field=\"GR10\"/></Row>";
    }
    xml += "</Section></Sections></Data></Report>";
    TempFolder folder(TempFolder::Db::None);
    const fs::path zip = folder.file("izfmw2i.zip");
    // The document is plain ASCII, the same bytes in windows-1251, so it needs no conversion.
    writeZip(zip, {{"izfmw2i.xml", xml}});

    BranchPackage read = readBranchPackage(zip);
    // Moving into a const package checks that each row still finds its values after the move.
    const BranchPackage package = std::move(read);

    ASSERT_EQ(package.rows.size(), std::size_t{kRows});
    for (int r = 0; r < kRows; ++r) {
        const PackageRow& row = package.rows[static_cast<std::size_t>(r)];
        ASSERT_EQ(row.dicVal, r);
        for (int gr = 3; gr <= 28; ++gr) {
            const auto v = row.values[static_cast<std::size_t>(gr - 3)];
            // Absent: GR10 in every row, and GR3 to GR5 in every third row.
            if (gr == 10 || (r % 3 == 0 && gr <= 5))
                EXPECT_FALSE(v.has_value()) << r << " GR" << gr;
            else
                EXPECT_EQ(v, value(r, gr)) << r << " GR" << gr;
        }
        EXPECT_FALSE(row.values[26].has_value()); // past GR28
    }
}

// Whatever numberText writes must parse back to exactly the same double.
TEST(PackageReader, NumberTextReadsBackWhatTheGeneralFormatWrites) {
    for (double v : {0.0, 12.0, 12.5, -0.25, 1e-6, 1.5e20, -1.5e-20, 0.00001, 123456789012345.0,
                     1.23456789012345e20, 3.14159265358979, 1e300, 987654.321}) {
        const std::string text = numberText(v);
        EXPECT_EQ(parseNumberText(text), v) << text;
    }
    // Surrounding spaces and a leading plus are accepted; the list below shows a point separator,
    // a leading or trailing comma, hex, infinities and an exponent beyond the double range
    // refused.
    EXPECT_EQ(parseNumberText(" +3 "), 3.0);
    EXPECT_EQ(parseNumberText("1e-6"), 1e-6);
    EXPECT_EQ(parseNumberText("2,5E+3"), 2500.0);
    for (const char* bad : {"", " ", "12.5", "1,", ",5", "1E", "1,5E+", "--1", "abc", "INF", "NAN",
                            "0x10", "1 000", "1,5,0", "1E400"})
        EXPECT_FALSE(parseNumberText(bad).has_value()) << '"' << bad << '"';
}

} // namespace
