// What the schema itself guarantees about the tables the program writes.
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

// Runs the same checks against both kinds of delivered database. Each must hold exactly one
// T_TYPE_DB row, with value 0 for Head and 1 for Branch. Everything else checked here is the same
// for both: no institutions, 19 sections of form 21 and 5 rows in T_VO.
TEST(Schema, TheTwoDeliveredDatabasesDifferOnlyInTheirType) {
    for (auto [kind, type] : {std::pair{TempFolder::Db::Head, 0}, {TempFolder::Db::Branch, 1}}) {
        TempFolder folder(kind);
        db::Connection conn = folder.openDatabase();
        EXPECT_EQ(lun7::test::scalar(conn, "SELECT TYPE_DB FROM T_TYPE_DB;"), type);
        EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_TYPE_DB;"), 1);
        EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_INSTITUTION;"), 0);
        EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_SECTION WHERE ID_FORM = 21;"),
                  19);
        EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_VO;"), 5);
    }
}

// Institution 2 owns two T_DATA rows and institution 1 owns one. No statement here deletes from
// T_DATA, so the rows that go with institution 2 must be removed by the schema itself.
TEST(Schema, DeletingAnInstitutionDeletesItsValuesOnly) {
    TempFolder folder;
    db::Connection conn = folder.openDatabase();
    conn.exec(
        "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Голова'), (2, 1, 'Филиал');"
        "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) VALUES "
        "(1, 21, 1, 6, 1, 0, 5), (2, 21, 1, 6, 1, 0, 6), (2, 21, 1, 3, 1, 400001, 1);");
    conn.exec("DELETE FROM T_INSTITUTION WHERE ID = 2;");
    EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_DATA WHERE ID = 2;"), 0);
    EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_DATA WHERE ID = 1;"), 1);

    // A branch added later under the same ID starts empty.
    conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (2, 1, 'Новый филиал');");
    // The count stays 0 after ID 2 is inserted again. This shows the earlier delete removed the
    // rows, rather than leaving them to reappear under a reused ID.
    EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_DATA WHERE ID = 2;"), 0);
}

// Each refused statement breaks one column rule: an OKPO one character too long, a value OKIN does
// not take, or text in the numeric PARENT_ID, TYPE_OU and ID columns. Every one of them must make
// exec throw DbError.
TEST(Schema, InstitutionColumnsRefuseWhatDoesNotFit) {
    TempFolder folder;
    db::Connection conn = folder.openDatabase();
    const char* refused[] = {
        "INSERT INTO T_INSTITUTION (ID, OKPO) VALUES (1, '123456789');", // 9 > 8
        "INSERT INTO T_INSTITUTION (ID, OKIN) VALUES (1, 'ABC');",
        "INSERT INTO T_INSTITUTION (ID, PARENT_ID) VALUES (1, 'один');",
        "INSERT INTO T_INSTITUTION (ID, TYPE_OU) VALUES (1, 'x');",
        "INSERT INTO T_INSTITUTION (ID) VALUES ('первый');",
    };
    for (const char* sql : refused) {
        // Names the statement, so a failure reports which one was wrongly accepted.
        SCOPED_TRACE(sql);
        EXPECT_THROW(conn.exec(sql), db::DbError);
    }
    // Widths count characters, not bytes: eight Cyrillic letters fit an eight-character column.
    conn.exec("INSERT INTO T_INSTITUTION (ID, OKPO) VALUES (1, 'АБВГДЕЖЗ');");
    // Only the Cyrillic insert may have succeeded, since every refused statement threw, so exactly
    // one row must be present.
    EXPECT_EQ(lun7::test::scalar(conn, "SELECT count(*) FROM T_INSTITUTION;"), 1);
}

// The seeded rows differ only in DIC_VAL or ID_VO, so all three go in. Inserting the second one
// again matches all six key columns and must throw.
TEST(Schema, ValuesAreKeyedByTheirSixIdentifyingColumns) {
    TempFolder folder;
    db::Connection conn = folder.openDatabase();
    conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES "
              "(1, 21, 1, 3, 1, 0), (1, 21, 1, 3, 1, 400001), (1, 21, 3, 3, 1, 0);");
    EXPECT_THROW(conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) "
                           "VALUES (1, 21, 1, 3, 1, 400001);"),
                 db::DbError);
    // Section and row numbers are one byte.
    EXPECT_THROW(conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) "
                           "VALUES (1, 21, 1, 256, 1, 0);"),
                 db::DbError);
}

// Rows are inserted out of ID order. Q_INSTITUTION must return them by ID. Its iii column is 0 for
// institution 1, whose PARENT_ID equals its own ID, and 1 for every other row, including 9999,
// whose PARENT_ID is 0.
TEST(Schema, InstitutionListShowsEachHeadFollowedByItsBranches) {
    TempFolder folder;
    db::Connection conn = folder.openDatabase();
    conn.exec(
        "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES "
        "(5, 1, 'Филиал Б'), (1, 1, 'Университет'), (3, 1, 'Филиал А'), (9999, 0, 'Свой филиал');");
    auto rows = conn.query("Q_INSTITUTION").fetchAll();
    std::vector<std::string> order;
    for (const auto& r : rows.rows)
        order.push_back(db::toText(r[0]) + ":" + db::toText(r[rows.column("iii")]));
    EXPECT_EQ(order, (std::vector<std::string>{"1:0", "3:1", "5:1", "9999:1"}));
}

} // namespace
