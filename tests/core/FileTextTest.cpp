// Replacing a small file of the program folder as one step: the old content
// or the new, never a part, and nothing left beside it.

#include "core/FileText.h"

#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace lun7 {
namespace {

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(WholeFile, WritesAndReplacesLeavingNothingBeside) {
    test::TempFolder folder(test::TempFolder::Db::None);
    const fs::path file = folder.file("Temp.txt");
    ASSERT_TRUE(writeWholeFile(file, "12"));
    EXPECT_EQ(readWholeFile(file), "12");
    ASSERT_TRUE(writeWholeFile(file, "9999"));
    EXPECT_EQ(readWholeFile(file), "9999");
    ASSERT_TRUE(writeWholeFile(file, ""));
    EXPECT_EQ(readWholeFile(file), "");
    EXPECT_EQ(entries(folder.dir()), 1u);
}

TEST(WholeFile, AFailedReplaceLeavesWhatWasThereAndNoTemporary) {
    test::TempFolder folder(test::TempFolder::Db::None);
    // A folder of that name cannot be replaced by a file: the last step fails.
    const fs::path target = folder.file("Temp.txt");
    fs::create_directory(target);
    folder.write("Temp.txt/keep", "x");
    EXPECT_FALSE(writeWholeFile(target, "9999"));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(entries(folder.dir()), 1u);
}

TEST(WholeFile, AMissingFolderIsAFailureNotACrash) {
    test::TempFolder folder(test::TempFolder::Db::None);
    EXPECT_FALSE(writeWholeFile(folder.file("no such folder") / "Temp.txt", "1"));
}

} // namespace
} // namespace lun7
