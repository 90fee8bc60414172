// The facts of T_DATA that every statement builds on: its columns in the
// table's order, the sum that says whether a row holds data, the key
// condition, and the reading of a row.
#include "schema/DataTable.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

constexpr int kForm = 21;

class DataTable : public ::testing::Test {
protected:
    void SetUp() override {
        conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Первый'), "
                  "(2, 1, 'Второй'), (3, 1, 'Третий'), (4, 1, 'Четвёртый');");
    }

    TempFolder folder;
    db::Connection conn = folder.openDatabase();
};

TEST_F(DataTable, ColumnListsNameTheTablesColumnsInOrder) {
    db::Statement all(conn, "SELECT * FROM T_DATA;");
    std::string table;
    for (int i = 0; i < all.columnCount(); ++i)
        table += (i ? ", " : "") + all.columnName(i);
    EXPECT_EQ(schema::dataColumnList(), table);
    EXPECT_EQ(schema::keyColumnList() + ", " + schema::valueColumnList(), table);
    for (std::size_t i = 0; i < schema::kDataKeyColumns.size(); ++i)
        EXPECT_EQ(schema::dataKeyColumnIndex(schema::kDataKeyColumns[i]), int(i));
    EXPECT_EQ(schema::dataKeyColumnIndex("GR3"), -1);
    EXPECT_EQ(schema::valueColumnList("SUM(d.{}) AS {}", 4),
              "SUM(d.GR3) AS GR3, SUM(d.GR4) AS GR4");
}

TEST_F(DataTable, ARowIsReadBackByItsKeyWithItsEmptyCells) {
    test::insertDataRow(conn, 2, kForm, 5, 14, 4, 1234, {{3, 1.5}, {17, std::nullopt}, {28, -2}});
    db::Statement st(conn, "SELECT " + schema::dataColumnList() + " FROM T_DATA WHERE " +
                               schema::keyCondition() + ";");
    schema::bindKey(st, 2, kForm, 5, 14, 4, 1234);
    ASSERT_TRUE(st.step());
    const schema::DataRecord r = schema::readDataRecord(st);
    EXPECT_EQ(r.id, 2);
    EXPECT_EQ(r.form, kForm);
    EXPECT_EQ(r.vo, 5);
    EXPECT_EQ(r.section, 14);
    EXPECT_EQ(r.row, 4);
    EXPECT_EQ(r.dicVal, 1234);
    for (int k = schema::kFirstValueColumn; k <= schema::kLastValueColumn; ++k) {
        std::optional<double> expected = k == 3 ? 1.5 : k == 28 ? -2.0 : 0.0;
        if (k == 17)
            expected.reset();
        EXPECT_EQ(r.values[std::size_t(k - schema::kFirstValueColumn)], expected) << "GR" << k;
    }
    EXPECT_FALSE(st.step());
}

// An institution has data when one of its rows adds up to more than 0; an
// empty cell makes the row's sum empty, and the sum may stop before the last
// column (the branch package's test).
TEST_F(DataTable, InstitutionsWithDataAddUpTheirRowsAsTheDatabaseDoes) {
    test::insertDataRow(conn, 1, kForm, 1, 6, 1, 0, {{4, 3}});
    test::insertDataRow(conn, 2, kForm, 1, 6, 1, 0, {{4, 3}, {9, std::nullopt}});
    test::insertDataRow(conn, 3, kForm, 1, 6, 1, 0, {{28, 1}});
    test::insertDataRow(conn, 4, kForm, 1, 3, 1, 77, {{5, 2}}); // a classifier row counts
    test::insertDataRow(conn, 4, kForm + 1, 1, 6, 1, 0, {{5, 2}});
    test::insertDataRow(conn, 9, kForm, 1, 6, 1, 0, {{5, 2}}); // no such institution
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(schema::institutionsWithData(conn, kForm), (Ids{1, 3, 4}));
    EXPECT_EQ(schema::institutionsWithData(conn, kForm, schema::kLastValueColumn - 1), (Ids{1, 4}));
    EXPECT_EQ(schema::institutionsWithData(conn, kForm + 1), (Ids{4}));
}

} // namespace
