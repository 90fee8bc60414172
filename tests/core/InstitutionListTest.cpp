// The picker's institutions and the memory of the current one.
#include "entry/InstitutionList.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

// Only ID, PARENT_ID and NAME are set; every other column is left out of the insert.
void addInstitution(db::Connection& conn, int id, int parent, const char* name) {
    conn.prepare("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :P, :N);")
        .bind(":ID", id)
        .bind(":P", parent)
        .bind(":N", name)
        .exec();
}

// Rows are inserted out of ID order, yet ID 1 comes first. An institution whose PARENT_ID equals
// its own ID, and one whose head 42 is absent, both get parent -1. Paths join names with '.'.
TEST(InstitutionList, HeadsCarryTheirBranchesAndPathsJoinNames) {
    TempFolder folder;
    db::Connection conn = folder.openDatabase();
    addInstitution(conn, 5, 1, "Филиал Б");
    addInstitution(conn, 1, 1, "Университет");
    addInstitution(conn, 2, 1, "Филиал А");
    addInstitution(conn, 7, 42, "Сирота"); // its head is not in the table
    const auto list = institutionList(conn);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "Университет");
    EXPECT_EQ(list[0].parent, -1);
    EXPECT_EQ(list[0].picture, 0);
    EXPECT_EQ(list[1].name, "Филиал А");
    EXPECT_EQ(list[1].parent, 0);
    EXPECT_EQ(list[1].picture, 1);
    EXPECT_EQ(institutionPath(list, 1), "Университет.Филиал А");
    EXPECT_EQ(institutionPath(list, 0), "Университет");
    const int orphan = findInstitution(list, 7);
    ASSERT_GE(orphan, 0);
    EXPECT_EQ(list[std::size_t(orphan)].parent, -1);
    EXPECT_EQ(institutionPath(list, orphan), "Сирота");
    EXPECT_EQ(findInstitution(list, 99), -1);
}

TEST(InstitutionList, TempTxtHoldsTheIdWithoutLineEnd) {
    TempFolder folder;
    EXPECT_FALSE(readCurrentInstitution(folder.dir()));
    // The written file holds just the digits, with no line end.
    ASSERT_TRUE(writeCurrentInstitution(folder.dir(), 9999));
    std::ifstream in(folder.file("Temp.txt"), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "9999");
    EXPECT_EQ(readCurrentInstitution(folder.dir()), 9999);

    // Reading stops at the line end, so "12\r\nrest" gives 12. Text that is not a number, like a
    // missing file, gives nothing.
    folder.write("Temp.txt", "12\r\nrest");
    EXPECT_EQ(readCurrentInstitution(folder.dir()), 12);
    folder.write("Temp.txt", "не число");
    EXPECT_FALSE(readCurrentInstitution(folder.dir()));
}

} // namespace
