// The whole control of a small institution that breaks one ratio of each kind
// (within a row, along a column, against a sum of rows, ">=", between
// sections, inside classifier rows), printed by lun7cli as the clerk's
// protocol: texts, values and order must stay exactly as in golden.tsv.
// LUN7_UPDATE_GOLDEN=1 writes the file anew from the program's output (read
// the difference before committing it).
#include "core/FileText.h"
#include "core/db/Connection.h"
#include "support/TempFolder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using lun7::test::TempFolder;

namespace {

std::string run(const std::string& command, int& code) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    const int status = pclose(pipe);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(ControlGolden, OneBrokenRatioOfEachKindGivesTheKnownProtocol) {
    TempFolder folder;
    {
        lun7::db::Connection conn = folder.openDatabase();
        auto sql = lun7::readWholeFile(lun7::test::fixture("control/violations.sql"));
        ASSERT_TRUE(sql);
        conn.exec(*sql);
    }
    int code = -1;
    const std::string protocol = run(std::string(LUN7_CLI_PATH) + " --dir '" +
                                         folder.dir().string() + "' control --institution 1",
                                     code);
    EXPECT_EQ(code, 1) << protocol;

    const auto goldenPath = lun7::test::fixture("control/golden.tsv");
    if (std::getenv("LUN7_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath, std::ios::binary) << protocol;
        GTEST_SKIP() << "golden protocol written: " << goldenPath;
    }
    auto golden = lun7::readWholeFile(goldenPath);
    ASSERT_TRUE(golden) << goldenPath;
    EXPECT_EQ(protocol, *golden);

    // A second run gives the same protocol, nothing of the first left behind.
    EXPECT_EQ(run(std::string(LUN7_CLI_PATH) + " --dir '" + folder.dir().string() +
                      "' control --institution 1",
                  code),
              *golden);
}

} // namespace
