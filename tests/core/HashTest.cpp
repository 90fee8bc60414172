// The data hash: the hash text of an institution's counted rows and its MD5.
#include "exchange/Hash.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

using lun7::exchange::hashText;
using lun7::exchange::MD5;
using lun7::test::TempFolder;

namespace {

constexpr int kForm = 21;
const std::string kEmptyMd5 = "D41D8CD98F00B204E9800998ECF8427E";

TEST(Hash, Md5IsThirtyTwoUpperCaseHexDigits) {
    struct Case {
        const char* text;
        const char* md5;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MD5(c.text), c.md5) << c.text;
}

// A head installation with the head 1, its branch 2 and another head 3.
class HashData : public ::testing::Test {
protected:
    TempFolder folder;
    lun7::db::Connection conn{folder.openDatabase()};

    void SetUp() override {
        conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головной'), "
                  "(2, 1, 'Филиал'), (3, 3, 'Другой');");
    }

    // One T_DATA row: every value 0 but the ones given (nullopt: NULL).
    void row(int id, int vo, int section, int r, std::int64_t dic,
             std::map<int, std::optional<double>> values, int form = kForm) {
        lun7::test::insertDataRow(conn, id, form, vo, section, r, dic, values);
    }
};

std::string zeros(int n) {
    return std::string(static_cast<std::size_t>(n), '0');
}

TEST_F(HashData, CountedRowsInKeyOrderWithoutSeparators) {
    // No row at all, then rows whose values add up to 0 or less, a row with a
    // NULL value and a row of another form: none is counted.
    EXPECT_EQ(hashText(conn, 1, kForm, false), "");
    row(1, 1, 9, 3, 0, {});
    row(1, 1, 9, 4, 0, {{3, -2}, {4, 1}});
    row(1, 1, 9, 5, 0, {{3, 7}, {28, std::nullopt}});
    row(1, 1, 9, 6, 0, {{3, 7}}, 22);
    EXPECT_EQ(hashText(conn, 1, kForm, false), "");
    EXPECT_EQ(MD5(hashText(conn, 1, kForm, false)), kEmptyMd5);

    // Form of study, section, then GR3..GR28; rows by form of study, section,
    // row and classifier entry, whatever order they were added in.
    row(1, 1, 9, 2, 0, {{3, 12.5}, {28, 1e-6}});
    row(1, 1, 3, 1, 100002, {{4, 2}});
    row(1, 1, 3, 1, 100001, {{4, 1}});
    row(1, 0, 16, 1, 0, {{5, -3}, {6, 12}});
    EXPECT_EQ(hashText(conn, 1, kForm, false),
              "016" + zeros(2) + "-312" + zeros(22) +  // vo 0, section 16
                  "13" + "0" + "1" + zeros(24) +       // section 3, entry 100001
                  "13" + "0" + "2" + zeros(24) +       // section 3, entry 100002
                  "19" + "12,5" + zeros(24) + "1E-6"); // section 9
}

TEST_F(HashData, NeighbouringValuesAreNotSeparated) {
    row(1, 1, 9, 1, 0, {{3, 1}, {4, 23}});
    row(3, 1, 9, 1, 0, {{3, 12}, {4, 3}});
    EXPECT_EQ(hashText(conn, 1, kForm, false), hashText(conn, 3, kForm, false));
    EXPECT_EQ(hashText(conn, 1, kForm, false), "19123" + zeros(24));
}

TEST_F(HashData, AnyChangedValueChangesTheHash) {
    row(1, 1, 9, 1, 0, {{3, 12}, {4, 3}});
    const std::string before = MD5(hashText(conn, 1, kForm, false));
    EXPECT_EQ(before.size(), 32u);
    conn.exec("UPDATE T_DATA SET GR27 = 1 WHERE ID = 1;");
    EXPECT_NE(MD5(hashText(conn, 1, kForm, false)), before);
}

TEST_F(HashData, ConsolidatedSumsTheHeadAndItsBranchesRowByRow) {
    row(1, 1, 9, 1, 0, {{3, 1}, {4, 0.25}});
    row(2, 1, 9, 1, 0, {{3, 2}, {4, 0.25}});
    row(2, 1, 9, 2, 0, {{5, 4}});
    row(2, 1, 9, 3, 0, {{5, -4}});         // not counted: sum below 0
    row(3, 1, 9, 1, 0, {{3, 100}});        // another head
    row(1, 1, 3, 1, 100001, {{4, 1}}, 22); // another form
    EXPECT_EQ(hashText(conn, 1, kForm, true),
              "19" + std::string("3") + "0,5" + zeros(24) + // row 1: 1 + 2, 0.25 + 0.25
                  "19" + "00" + "4" + zeros(23));           // row 2: the branch alone
    // A branch is nobody's head: its consolidated hash text is empty.
    EXPECT_EQ(hashText(conn, 2, kForm, true), "");
    EXPECT_EQ(hashText(conn, 2, kForm, false), "1920,25" + zeros(24) + "1900" + "4" + zeros(23));
}

} // namespace
