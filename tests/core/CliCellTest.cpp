// lun7cli set: one typed value into one cell, as the grid takes it.
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace {

using lun7::test::TempFolder;

struct CliRun {
    int code;
    std::string out;
};

CliRun cli(const std::string& args) {
    const std::string command = std::string(LUN7_CLI_PATH) + " " + args + " 2>&1";
    CliRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A head installation with the head 1 and nothing typed yet, plus one
// classifier row of 2.1.3 (bachelor programmes, full-time) to type into.
class CliCell : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = folder.openDatabase();
        conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 0, 'Головное');");
        lun7::test::insertDataRow(conn, 1, 21, 1, 5, 1, 4242, {});
    }

    CliRun set(const std::string& cell, const std::string& value) {
        return cli("--dir '" + folder.dir().string() + "' set --institution 1 " + cell +
                   " --value '" + value + "'");
    }

    // The stored value of a cell: NULL as nullopt.
    std::optional<double> stored(int section, int vo, int row, std::int64_t dic, int gr) {
        auto conn = folder.openDatabase();
        lun7::db::Statement st(conn, "SELECT GR" + std::to_string(gr) +
                                         " FROM T_DATA WHERE ID = 1 AND ID_FORM = 21 AND "
                                         "ID_VO = :VO AND ID_SECTION = :S AND ID_ROW = :R AND "
                                         "DIC_VAL = :D;");
        st.bind(":VO", vo).bind(":S", section).bind(":R", row).bind(":D", dic);
        if (!st.step() || st.isNull(0))
            return std::nullopt;
        return st.getDouble(0);
    }

    TempFolder folder;
};

// 2.6 (section 10), full-time, row 1: whole-number columns; GR27 of a
// classifier row keeps its decimals.
constexpr const char* kWhole = "--section 10 --vo 1 --row 1 --column 4";
constexpr const char* kClassifierDecimals = "--section 5 --vo 1 --row 1 --entry 4242 --column 27";

TEST_F(CliCell, TypedTextsAreConvertedAndWrittenAsTheGridDoes) {
    struct Case {
        const char* cell;
        const char* typed;
        double stored;
        const char* printed;
    };
    const Case cases[] = {
        {kWhole, "12", 12, "GR4\t12\n"},
        {kWhole, " 7 ", 7, "GR4\t7\n"},
        {kWhole, "1,5", 2, "GR4\t2\n"}, // rounded half away from zero
        {kWhole, "1E3", 1000, "GR4\t1000\n"},
        {kWhole, "", 0, "GR4\t0\n"}, // an emptied cell is 0
        {kClassifierDecimals, "2.25", 2.25, "GR27\t2,25\n"},
        {kClassifierDecimals, "3,125", 3.125, "GR27\t3,125\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cell) + " <- '" + c.typed + "'");
        const CliRun run = set(c.cell, c.typed);
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(run.out, c.printed);
    }
    EXPECT_EQ(stored(10, 1, 1, 0, 4), 0.0);
    EXPECT_EQ(stored(5, 1, 1, 4242, 27), 3.125);
    // The section's other rows were seeded as opening its page seeds them.
    EXPECT_EQ(stored(10, 1, 2, 0, 4), 0.0);
}

TEST_F(CliCell, RefusedTextsAndLockedCellsLeaveTheStoredValue) {
    ASSERT_EQ(set(kWhole, "40").code, 0);
    struct Case {
        const char* cell;
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {kWhole, "1.5",
         "lun7cli: В этой графе допускаются только целые числа.\nДробное значение "
         "здесь не вводится.\n"},
        {kWhole, "abc", "lun7cli: Неверный формат или значение вне допустимого диапазона\n"},
        {kWhole, "12345678901", "lun7cli: Значение превышает предельно допустимое.\n"},
        {kWhole, "-3", "lun7cli: символ \"-\" в эту графу не вводится\n"},
        // 1.1 takes the answers 0 and 1 only.
        {"--section 1 --vo 0 --row 1 --column 3", "7",
         "lun7cli: символ \"7\" в эту графу не вводится\n"},
        // A crossed cell of the description (2.6, row 2, column 9).
        {"--section 10 --vo 1 --row 2 --column 9", "1",
         "lun7cli: ячейка не заполняется (раздел 2.6, строка 2, графа 9)\n"},
        // A totals row the totals step fills (2.1.3, row 1).
        {"--section 5 --vo 1 --row 1 --column 4", "1",
         "lun7cli: ячейка не заполняется (раздел 2.1.3, строка 1, графа 4)\n"},
        // A column crossed for bachelor programmes (2.1.3, column 7).
        {"--section 5 --vo 1 --row 1 --entry 4242 --column 7", "1",
         "lun7cli: ячейка не заполняется (раздел 2.1.3, строка 1, графа 7)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cell) + " <- '" + c.typed + "'");
        const CliRun run = set(c.cell, c.typed);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, c.message);
    }
    EXPECT_EQ(stored(10, 1, 1, 0, 4), 40.0);
    EXPECT_EQ(stored(5, 1, 1, 4242, 7), 0.0);
}

TEST_F(CliCell, BadCallsAreUsageErrors) {
    const char* calls[] = {
        "--section 20 --vo 1 --row 1 --column 4",            // no such section
        "--section 16 --vo 1 --row 1 --column 3",            // 3.1.1 has no form of study
        "--section 10 --vo 1 --row 999 --column 4",          // no such row
        "--section 10 --vo 1 --row 1 --column 29",           // no such column
        "--section 10 --vo 1 --row 1",                       // no column
        "--section 10 --vo 1 --row 1 --entry 5 --column 4",  // 2.6 has no classifier rows
        "--section 5 --vo 1 --row 1 --entry 777 --column 4", // no such classifier row
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const CliRun run = set(call, "1");
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.out.starts_with("lun7cli: ")) << run.out;
    }
    const CliRun noInstitution =
        cli("--dir '" + folder.dir().string() + "' set --institution 8 " + kWhole + " --value 1");
    EXPECT_EQ(noInstitution.code, 2);
    EXPECT_EQ(stored(10, 1, 1, 0, 4), std::nullopt); // nothing seeded, nothing written
}

} // namespace
