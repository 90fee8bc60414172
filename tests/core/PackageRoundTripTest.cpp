// A branch package written by one installation and read back as the head's
// merge reads it: every value, the name with a character windows-1251 lacks.
#include "core/db/Connection.h"
#include "entry/SectionData.h"
#include "exchange/PackageReader.h"
#include "exchange/PackageWriter.h"
#include "institution/Branches.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

TEST(PackageRoundTrip, ABranchPackageReadsBackAsItWasWritten) {
    TempFolder folder(TempFolder::Db::Branch);
    db::Connection conn = folder.openDatabase();
    createOwnBranchRecord(conn, "Филиал № 2 ≠ «Ирбит»");
    seedMissingRows(conn, {9999, 21, 1, 6});
    conn.exec("UPDATE T_DATA SET GR3 = 12.5, GR4 = 1e-6, GR5 = 1.5e20, GR6 = -3 WHERE ID_ROW = 2;");

    const auto written = exchange::writeBranchPackage(conn, 21, folder.dir());
    const exchange::BranchPackage package = exchange::readBranchPackage(written.archive);

    ASSERT_EQ(package.institutions.size(), 1u);
    EXPECT_EQ(package.institutions[0].id(), 9999);
    EXPECT_EQ(db::toText(package.institutions[0].value("NAME")), "Филиал № 2 ≠ «Ирбит»");
    ASSERT_EQ(package.rows.size(), 17u);
    const auto& row = package.rows[1];
    EXPECT_EQ(row.institution, 9999);
    EXPECT_EQ(row.vo, 1);
    EXPECT_EQ(row.section, 6);
    EXPECT_EQ(row.row, 2);
    EXPECT_EQ(row.dicVal, 0);
    EXPECT_EQ(row.values[0], 12.5);
    EXPECT_EQ(row.values[1], 1e-6);
    EXPECT_EQ(row.values[2], 1.5e20);
    EXPECT_EQ(row.values[3], -3.0);
    EXPECT_FALSE(row.values[4]); // 2.2 describes GR3..GR6: no other column travels
    EXPECT_EQ(package.rows[0].values[0], 0.0);
}

} // namespace
