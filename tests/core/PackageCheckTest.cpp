// The check of a package that has left the program (verify-package): the
// hashes recomputed from the package's own rows must equal what the program
// computes of its database, a value changed inside the archive must show,
// and a printed form's digest must find its institution.
#include "exchange/PackageCheck.h"

#include "core/db/Connection.h"
#include "entry/SectionData.h"
#include "exchange/Hash.h"
#include "exchange/PackageWriter.h"
#include "institution/Branches.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <zip.h>

namespace fs = std::filesystem;
namespace ex = lun7::exchange;
using namespace lun7;
using lun7::test::insertDataRow;
using lun7::test::TempFolder;

namespace {

// This is the form whose rows the package and every hash are taken from.
constexpr int kForm = 21;

// The one entry of a package, decrypted, with its name.
std::pair<std::string, std::string> readEntry(const fs::path& archive) {
    int error = 0;
    // If zip_open fails, error is filled and zip is null, which the next line turns into an
    // exception.
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error("not a zip");
    // Entry 0 is opened with the package password, so a wrong password fails here with libzip's
    // message.
    zip_file_t* file = zip_fopen_index_encrypted(zip, 0, 0, ex::kPackagePassword);
    if (!file)
        throw std::runtime_error(zip_strerror(zip));
    std::string content;
    char buf[65536];
    zip_int64_t n;
    // zip_fread returns 0 at the end and -1 on error, and the loop stops on either. A read error
    // would leave the content short rather than throw.
    while ((n = zip_fread(file, buf, sizeof buf)) > 0)
        content.append(buf, std::size_t(n));
    zip_fclose(file);
    std::string name = zip_get_name(zip, 0, 0);
    // zip_discard closes the archive without writing anything back.
    zip_discard(zip);
    return {name, content};
}

// The entry put back as a clerk's zip tool would: same name, same password.
void rewriteEntry(const fs::path& archive, const std::string& name, const std::string& content,
                  const char* password = ex::kPackagePassword) {
    // A temporary stdio file carries the content to storeInArchive. It is rewound first so the
    // archive is read from its start, and it is closed only after being stored.
    std::FILE* f = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
    ex::storeInArchive(archive, name, f, password);
    std::fclose(f);
}

// The helper requires exactly one occurrence, so the replacement cannot hit a second, unintended
// value. The ASSERTs end only this helper, not the test.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A head (1) with a branch (2), and a head (3) alone: ordinary rows, a
// classifier row, fractions, a row whose values add up to 0 and one below 0.
class PackageCheckTest : public ::testing::Test {
protected:
    // The package holds a head with a branch and a head alone. Their data is built from seeded
    // rows, rows put directly, and updates of single cells.
    void SetUp() override {
        conn_.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, OKPO) VALUES "
                   "(1, 1, 'Университет', '12345678'), (2, 1, 'Филиал', NULL), "
                   "(3, 3, 'Институт', '87654321');");
        seedMissingRows(conn_, {1, kForm, 1, 6});
        seedMissingRows(conn_, {1, kForm, 3, 6});
        insertDataRow(conn_, 1, kForm, 1, 3, 1, 0, {{4, 30}, {5, 12.5}});
        // The same values are put under dicVal 0 and under 170, so the ordinary row and the
        // classifier row must both reach the hash.
        insertDataRow(conn_, 1, kForm, 1, 3, 1, 170, {{4, 30}, {5, 12.5}});
        // These two values take the exponent form of the number text, "1E-6" and "1,5E20".
        insertDataRow(conn_, 1, kForm, 0, 16, 1, 0, {{3, 1e-6}, {4, 1.5e20}});
        insertDataRow(conn_, 1, kForm, 0, 16, 2, 0, {{3, 5}, {4, -5}}); // adds up to 0
        insertDataRow(conn_, 1, kForm, 0, 16, 3, 0, {{3, 5}, {4, -7}}); // below 0
        // Every section-6 row of institution 1 gets these values, so the seeded rows are not all
        // zeros.
        conn_.exec("UPDATE T_DATA SET GR3 = 7, GR4 = 3 WHERE ID = 1 AND ID_SECTION = 6;");
        seedMissingRows(conn_, {2, kForm, 1, 6});
        // The branch's value 4321 appears once in the package, which is what the tampering test
        // changes.
        conn_.exec("UPDATE T_DATA SET GR3 = 4321 WHERE ID = 2 AND ID_ROW = 1;");
        conn_.exec("UPDATE T_DATA SET GR4 = 2 WHERE ID = 2 AND ID_ROW = 3;");
        // The lone head 3 has one row with a fraction.
        insertDataRow(conn_, 3, kForm, 0, 17, 1, 0, {{3, 2.25}});
        // The package is written for head 1, yet the checks below find all three institutions in
        // it.
        package_ = ex::writeMinistryPackage(conn_, 1, kForm, folder_.dir());
    }

    // consolidated asks for the hash of the head together with its branches, not of its own rows
    // alone.
    std::string hash(std::int64_t id, bool consolidated = false) {
        return ex::dataHash(conn_, id, kForm, consolidated);
    }

    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_ = folder_.openDatabase();
    ex::PackageResult package_;
};

TEST_F(PackageCheckTest, AMinistryPackageAsWrittenMatchesEveryHashOfTheDatabase) {
    const ex::PackageCheck check = ex::checkPackage(package_.archive);
    EXPECT_TRUE(check.ministry);
    ASSERT_EQ(check.institutions.size(), 3u);
    for (const ex::InstitutionHashCheck& i : check.institutions) {
        SCOPED_TRACE(i.id);
        // computedHash comes from the package's own rows and storedHash from its Hash element.
        // Both must equal the hash the program computes of the database.
        EXPECT_EQ(i.computedHash, hash(i.id));
        EXPECT_EQ(i.storedHash, hash(i.id));
        EXPECT_TRUE(i.matches());
        EXPECT_EQ(ex::resultText(check, i), "совпадает");
    }
    // The institutions come in id order: index 0 is 1, index 1 is the branch 2 with parent 1, and
    // index 2 is 3.
    EXPECT_EQ(check.institutions[0].name, "Университет");
    EXPECT_EQ(check.institutions[1].parentId, 1);
    EXPECT_TRUE(check.allMatch());
    // The text of the package's rows is the text of the database's, value for value.
    const ex::AnyPackage read = ex::readAnyPackage(package_.archive);
    // Comparing the hashed texts, and not only the hashes, shows where package and database differ
    // if they ever do.
    for (std::int64_t id : {1, 2, 3})
        EXPECT_EQ(ex::packageHashText(read.contents, id), ex::hashText(conn_, id, kForm, false));
    EXPECT_EQ(ex::packageConsolidatedHashText(read.contents, 1),
              ex::hashText(conn_, 1, kForm, true));
    // The head with its branch has a consolidated form; the one alone has only its own.
    ASSERT_EQ(check.consolidated.size(), 1u);
    EXPECT_EQ(check.consolidated[0].head, 1);
    EXPECT_EQ(check.consolidated[0].institutions, 2u);
    EXPECT_EQ(check.consolidated[0].hash, hash(1, true));
    EXPECT_EQ(ex::checkSummary(check),
              "Файл «" + package_.archive.filename().string() +
                  "» - выходной файл для Оргтекс, 3 учреждения. Хэш данных совпадает у всех "
                  "учреждений (3).");
}

TEST_F(PackageCheckTest, AValueChangedInsideTheArchiveAndAHashRemovedAreFound) {
    // The branch's value is changed and head 3's Hash element is removed. The entry is then
    // written back with the same name and password, so the archive still reads.
    auto [name, xml] = readEntry(package_.archive);
    replaceOnce(xml, ">4321<", ">4322<");
    replaceOnce(xml, "<Hash>" + hash(3) + "</Hash>", "");
    rewriteEntry(package_.archive, name, xml);

    const ex::PackageCheck check = ex::checkPackage(package_.archive);
    // Both the changed value (2) and the missing hash (3) count as mismatches, listed in id order,
    // while head 1 stays matching.
    EXPECT_EQ(check.mismatches(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(check.institutions[0].matches());
    // The stored hash is still the database's, while the one computed from the altered row
    // differs.
    EXPECT_EQ(check.institutions[1].storedHash, hash(2));
    EXPECT_NE(check.institutions[1].computedHash, hash(2));
    EXPECT_EQ(ex::resultText(check, check.institutions[1]), "не совпадает");
    EXPECT_EQ(ex::resultText(check, check.institutions[2]), "нет хэша");
    // Removing the hash leaves head 3's rows as they were, so its computed hash still equals the
    // database's.
    EXPECT_EQ(check.institutions[2].computedHash, hash(3)); // its rows are untouched
    EXPECT_NE(ex::checkSummary(check).find("не совпадает с данными файла у 2 из 3 (ID 2, 3)"),
              std::string::npos)
        << ex::checkSummary(check);
}

TEST_F(PackageCheckTest, ADigestFindsTheInstitutionOrTheConsolidatedFormItWasPrintedFor) {
    const ex::PackageCheck check = ex::checkPackage(package_.archive);
    using Owners = std::vector<std::pair<std::int64_t, bool>>;
    auto owners = [&check](const std::string& digest) {
        Owners out;
        for (const ex::DigestOwner& o : ex::digestOwners(check, digest))
            out.emplace_back(o.institution, o.consolidated);
        return out;
    };
    // Each digest maps to exactly one owner, flagged as consolidated only for the head's
    // consolidated form. A digest of no institution's data gives an empty list.
    EXPECT_EQ(owners(hash(2)), (Owners{{2, false}}));
    EXPECT_EQ(owners(hash(3)), (Owners{{3, false}}));
    EXPECT_EQ(owners(hash(1, true)), (Owners{{1, true}}));
    EXPECT_EQ(owners(ex::MD5("")), Owners{});
    EXPECT_EQ(ex::digestSummary(check, hash(1, true)),
              "Код " + hash(1, true) + " принадлежит своду головного учреждения 1 «Университет».");
    EXPECT_EQ(ex::digestSummary(check, hash(2)),
              "Код " + hash(2) + " принадлежит данным учреждения 2 «Филиал».");
    EXPECT_EQ(ex::digestSummary(check, ex::MD5("")),
              "Код " + ex::MD5("") + " не принадлежит ни одному учреждению файла «" +
                  package_.archive.filename().string() + "».");
}

TEST(PackageCheck, ABranchPackageHasNoHashesButItsRowsGiveTheBranchsHash) {
    TempFolder folder(TempFolder::Db::Branch);
    db::Connection conn = folder.openDatabase();
    // A branch database holds its own institution, id 9999, and takes the seeded rows and a
    // classifier row with dicVal 643.
    createOwnBranchRecord(conn, "Филиал в Ирбите");
    seedMissingRows(conn, {9999, kForm, 1, 6});
    conn.exec("UPDATE T_DATA SET GR3 = 12.5, GR6 = 3 WHERE ID_ROW = 2;");
    insertDataRow(conn, 9999, kForm, 5, 14, 1, 643, {{4, 2}, {6, 1}});

    const auto written = ex::writeBranchPackage(conn, kForm, folder.dir());
    const ex::PackageCheck check = ex::checkPackage(written.archive);
    EXPECT_FALSE(check.ministry);
    ASSERT_EQ(check.institutions.size(), 1u);
    const ex::InstitutionHashCheck& branch = check.institutions[0];
    EXPECT_EQ(branch.id, 9999);
    // A branch package stores no hash, so the result is "—" and allMatch still holds. In a
    // ministry package a missing hash counts as a mismatch.
    EXPECT_FALSE(branch.hasStoredHash());
    EXPECT_EQ(branch.computedHash, ex::dataHash(conn, 9999, kForm, false));
    EXPECT_EQ(ex::resultText(check, branch), "—");
    EXPECT_TRUE(check.allMatch());
    EXPECT_TRUE(check.consolidated.empty()); // PARENT_ID 0: no head in the package
    // The computed hash alone lets a printed digest find the branch.
    EXPECT_EQ(ex::digestOwners(check, branch.computedHash).size(), 1u);
    EXPECT_EQ(ex::checkSummary(check),
              "Файл «izfmw2i.zip» - данные для головного ОУ (пакет филиала), 1 учреждение. Хэш "
              "в этом пакете не записывается; хэш данных вычислен по его строкам.");
}

TEST(PackageCheck, APackageThatCannotBeReadIsRefusedInTheUsersWords) {
    TempFolder folder(TempFolder::Db::None);
    // Each unreadable input below throws PackageReadError: bytes that are not a zip, a missing
    // file, another password, and two entries.
    folder.write("plain.zip", "not a zip at all");
    EXPECT_THROW(ex::checkPackage(folder.file("plain.zip")), ex::PackageReadError);
    EXPECT_THROW(ex::checkPackage(folder.file("missing.zip")), ex::PackageReadError);
    // Another password: not a package of the program.
    rewriteEntry(folder.file("other.zip"), "x.xml", "<Report/>", "another password");
    try {
        ex::checkPackage(folder.file("other.zip"));
        FAIL() << "read with another password";
    } catch (const ex::PackageReadError& e) {
        // The message names the file between «», as the user knows it.
        EXPECT_NE(std::string(e.what()).find("«other.zip»"), std::string::npos) << e.what();
    }
    // Two entries: a package holds one.
    rewriteEntry(folder.file("other.zip"), "y.xml", "<Report/>");
    try {
        ex::checkPackage(folder.file("other.zip"));
        FAIL() << "read two entries";
    } catch (const ex::PackageReadError& e) {
        EXPECT_NE(std::string(e.what()).find("а пакет содержит ровно один"), std::string::npos)
            << e.what();
    }
}

TEST(PackageCheck, ADigestIsTakenAsTypedOrScanned) {
    // The input is accepted in either case and with spaces, hyphens or a newline, which are
    // dropped. Exactly 32 hex digits must remain; 31, 33, a non-hex letter or nothing at all gives
    // nullopt.
    const std::string hex = "0123456789ABCDEF0123456789ABCDEF";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {hex, hex},
        {"0123456789abcdef0123456789abcdef", hex},
        {" 01234567-89ABCDEF 01234567-89ABCDEF\n", hex},
        {hex.substr(1), std::nullopt},
        {hex + "0", std::nullopt},
        {"G123456789ABCDEF0123456789ABCDEF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ex::normalizedDigest(text), expected) << text;
}

} // namespace
