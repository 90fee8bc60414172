// The form as a spreadsheet workbook, read back by another program than the
// one that wrote it (openpyxl, as a spreadsheet program reads the file): the
// values of every sheet must be the rows `lun7cli dump` prints, placed under
// their form's column numbers and row numbers, with the captions merged and
// the locked and crossed cells shaded.
#include "core/db/Connection.h"
#include "entry/SectionData.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <tuple>

namespace fs = std::filesystem;
using namespace lun7;
using lun7::test::insertDataRow;
using lun7::test::TempFolder;

namespace {

constexpr int kForm = 21;

struct CommandRun {
    int code = -1;
    std::string out;
};

CommandRun run(const std::string& command) {
    CommandRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        r.out.append(buf.data(), n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Debian's python3 with python3-openpyxl; a python of another installation
// earlier on the PATH may lack the module.
std::string python() {
    return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Every cell of the workbook that matters, one line each:
//   value  SHEET  ROWLABEL  CODE  COLUMN  VALUE  SHADED  NUMBERFORMAT
//   merge  SHEET  RANGE  TEXT
//   sheet  SHEET  ROWS
// A table's data rows follow the row of its column numbers ("1", "2", ...)
// until an empty row; the row label is the "№ строки" column, the code the
// classifier code column, the column the form's number over the cell.
const char* kReader = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def shaded(c):
    rgb = c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type else None
    return 1 if isinstance(rgb, str) and rgb not in ('00000000', 'FFFFFFFF') else 0
def blank(v):
    return v is None or v == ''
for ws in wb.worksheets:
    print('sheet', ws.title, ws.max_row, sep='\t')
    for r in ws.merged_cells.ranges:
        print('merge', ws.title, str(r), ws.cell(r.min_row, r.min_col).value, sep='\t')
    numbers, heads, code = None, [], None
    for row in ws.iter_rows():
        texts = [c.value for c in row]
        if all(blank(v) for v in texts):
            numbers, heads = None, []
            continue
        if len(texts) > 1 and texts[0] == '1' and texts[1] == '2' and all(
                isinstance(v, str) and v.isdigit() for v in texts if not blank(v)):
            numbers = texts
            # A classifier section's third column is the entry's code.
            code = 2 if any(isinstance(h[2], str) and h[2].startswith('Код') for h in heads
                            if len(h) > 2) else None
            continue
        if numbers is None:
            heads.append(texts)
            continue
        label = texts[1]
        for i, c in enumerate(row):
            if i < 2 or i == code or i >= len(numbers) or blank(numbers[i]):
                continue
            v = '' if c.value is None else c.value
            print('value', ws.title, label, '' if code is None or texts[code] is None else texts[code],
                  numbers[i], v if isinstance(v, str) else repr(v), shaded(c), c.number_format,
                  sep='\t')
)PY";

struct Cell {
    std::string value; // Python's repr of a number, "X", or empty
    bool shaded = false;
    std::string format;
};
using CellKey = std::tuple<int, int, int, std::int64_t, int>; // vo, section, row, DIC_VAL, GRk

class WorkbookExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn_.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES "
                   "(1, 1, 'Университет'), (2, 1, 'Филиал');");
        seedMissingRows(conn_, {1, kForm, 1, 6});  // 2.2, whole numbers
        seedMissingRows(conn_, {1, kForm, 0, 16}); // 3.1.1, tenths
        seedMissingRows(conn_, {1, kForm, 1, 10}); // 2.6, crossed cells
        seedMissingRows(conn_, {1, kForm, 1, 3});  // 2.1.1, classifier section
        seedMissingRows(conn_, {1, kForm, 1, 9});  // 2.5, appendix
        conn_.exec("UPDATE T_DATA SET GR4 = 120, GR5 = 12.5 WHERE ID = 1 AND ID_SECTION = 6 "
                   "AND ID_ROW = 1;");
        conn_.exec("UPDATE T_DATA SET GR3 = 7.5 WHERE ID = 1 AND ID_SECTION = 16 AND ID_ROW = 2;");
        conn_.exec("UPDATE T_DATA SET GR4 = 33 WHERE ID = 1 AND ID_SECTION = 9 AND ID_ROW = 4;");
        conn_.exec("UPDATE T_DATA SET GR4 = 1 WHERE ID = 1 AND ID_SECTION = 3 AND ID_ROW = 1;");
        insertDataRow(conn_, 1, kForm, 1, 3, 1, 100002, {{4, 40}, {5, 30}});
        insertDataRow(conn_, 1, kForm, 1, 3, 1, 100001, {{4, 10}});
        insertDataRow(conn_, 1, kForm, 5, 14, 1, 700004, {{4, 2}, {6, 1}});
        // A value the grids cannot show: a crossed cell that holds one.
        conn_.exec("UPDATE T_DATA SET GR10 = 5 WHERE ID = 1 AND ID_SECTION = 10 AND ID_ROW = 3;");
    }

    // The workbook's value cells by key, through the form's own numbering.
    std::map<CellKey, Cell> readBack(const fs::path& xlsx, std::string& lines) {
        const fs::path script = folder_.file("read.py");
        std::ofstream(script) << kReader;
        const CommandRun r = run(python() + " " + quoted(script) + " " + quoted(xlsx));
        EXPECT_EQ(r.code, 0) << r.out;
        lines = r.out;
        std::map<CellKey, Cell> cells;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string part; std::getline(fields, part, '\t');)
                f.push_back(part);
            if (f.empty() || f[0] != "value")
                continue;
            EXPECT_EQ(f.size(), 8u) << line;
            const auto [section, vo] = sheetKey(f[1]);
            const int row = rowOf(section, f[2]);
            const std::int64_t dic = f[3].empty() ? 0 : dicOf(f[3]);
            const CellKey key{vo, section, row, dic, std::stoi(f[4])};
            EXPECT_FALSE(cells.count(key)) << line;
            cells[key] = Cell{f[5], f[6] == "1", f[7]};
        }
        return cells;
    }

    // "2.1.1 Очная" → (3, 1); "3.1.1" → (16, 0).
    std::pair<int, int> sheetKey(const std::string& sheet) {
        const std::size_t blank = sheet.find(' ');
        const std::string code = sheet.substr(0, blank);
        const std::string form = blank == std::string::npos ? "" : sheet.substr(blank + 1);
        db::Statement st(conn_, "SELECT ID_SECTION FROM T_SECTION WHERE NAME_SHORT = :N;");
        st.bind(":N", "Раздел " + code);
        EXPECT_TRUE(st.step()) << sheet;
        const int section = static_cast<int>(st.getInt(0));
        if (form.empty())
            return {section, 0};
        db::Statement vo(conn_, "SELECT VO FROM T_VO WHERE NAME = :N;");
        vo.bind(":N", form);
        EXPECT_TRUE(vo.step()) << sheet;
        return {section, static_cast<int>(vo.getInt(0))};
    }
    int rowOf(int section, const std::string& display) {
        db::Statement st(conn_, "SELECT ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = 21 AND "
                                "ID_SECTION = :S AND ID_ROW_NUM_Display = :D;");
        st.bind(":S", section).bind(":D", display);
        EXPECT_TRUE(st.step()) << section << " " << display;
        return static_cast<int>(st.getInt(0));
    }
    std::int64_t dicOf(const std::string& kod) {
        db::Statement st(conn_, "SELECT ID_DIC FROM T_CLASSIFIER WHERE KOD = :K;");
        st.bind(":K", kod);
        EXPECT_TRUE(st.step()) << kod;
        return st.getInt(0);
    }

    // The rows lun7cli dump prints, by key.
    std::map<CellKey, std::string> dump() {
        const CommandRun r = run(std::string(LUN7_CLI_PATH) + " --dir " + quoted(folder_.dir()) +
                                 " dump --institution 1");
        EXPECT_EQ(r.code, 0) << r.out;
        std::map<CellKey, std::string> values;
        std::istringstream in(r.out);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string part; std::getline(fields, part, '\t');)
                f.push_back(part);
            f.resize(32);
            for (int k = 3; k <= 28; ++k)
                values[{std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoll(f[5]), k}] =
                    f[std::size_t(k + 3)];
        }
        return values;
    }

    TempFolder folder_{TempFolder::Db::Head};
    db::Connection conn_ = folder_.openDatabase();
};

// The dump's number text ("12,5") and Python's repr of the cell (12.5, 120).
bool sameNumber(const std::string& dumped, const std::string& cell) {
    std::string d = dumped;
    std::replace(d.begin(), d.end(), ',', '.');
    if (d.empty() || cell.empty())
        return d.empty() && cell.empty();
    return std::stod(d) == std::stod(cell);
}

TEST_F(WorkbookExportTest, TheWorkbookReadByAnotherProgramHoldsWhatDumpPrints) {
    const fs::path xlsx = folder_.file("Форма.xlsx");
    const CommandRun exported = run(std::string(LUN7_CLI_PATH) + " --dir " + quoted(folder_.dir()) +
                                    " export --institution 1 --xlsx " + quoted(xlsx));
    ASSERT_EQ(exported.code, 0) << exported.out;
    std::string lines;
    const std::map<CellKey, Cell> cells = readBack(xlsx, lines);
    const std::map<CellKey, std::string> dumped = dump();
    ASSERT_FALSE(cells.empty());

    // Every cell of the workbook is the dump's value; "X" only where it holds nothing.
    std::set<std::tuple<int, int, int, std::int64_t>> rows;
    for (const auto& [key, cell] : cells) {
        const auto& [vo, section, row, dic, gr] = key;
        SCOPED_TRACE(testing::Message() << "vo " << vo << " section " << section << " row " << row
                                        << " DIC_VAL " << dic << " GR" << gr);
        const auto found = dumped.find(key);
        if (found == dumped.end()) {
            EXPECT_TRUE(cell.value.empty() || cell.value == "X") << cell.value;
            continue;
        }
        rows.insert({vo, section, row, dic});
        if (cell.value == "X") {
            EXPECT_TRUE(found->second.empty() || found->second == "0") << found->second;
            EXPECT_TRUE(cell.shaded);
        } else {
            EXPECT_TRUE(sameNumber(found->second, cell.value))
                << found->second << " vs " << cell.value;
        }
    }
    // Every row of the dump is on a sheet, and no value other than 0 is missing.
    std::set<std::tuple<int, int, int, std::int64_t>> dumpedRows;
    for (const auto& [key, value] : dumped) {
        const auto& [vo, section, row, dic, gr] = key;
        dumpedRows.insert({vo, section, row, dic});
        if (!value.empty() && value != "0") {
            EXPECT_TRUE(cells.count(key))
                << "GR" << gr << " of row " << row << " of section " << section << " is missing";
        }
    }
    EXPECT_EQ(rows, dumpedRows);

    // Numbers in their columns' formats; shading where the grids lock or cross.
    EXPECT_EQ(cells.at({1, 6, 1, 0, 5}).format, "0");
    EXPECT_EQ(cells.at({1, 6, 1, 0, 5}).value, "12.5");
    EXPECT_FALSE(cells.at({1, 6, 1, 0, 5}).shaded);
    EXPECT_EQ(cells.at({0, 16, 2, 0, 3}).format, "0.0");
    EXPECT_EQ(cells.at({1, 10, 2, 0, 9}).value, "X"); // T_Cell_ReadOnly
    EXPECT_TRUE(cells.at({1, 10, 3, 0, 10}).shaded);  // crossed, but holding 5: shown
    EXPECT_EQ(cells.at({1, 10, 3, 0, 10}).value, "5");
    EXPECT_TRUE(cells.at({1, 3, 1, 0, 4}).shaded); // a totals row the program fills
    EXPECT_FALSE(cells.at({1, 3, 1, 100002, 4}).shaded);
    EXPECT_EQ(cells.at({1, 3, 1, 100002, 5}).value, "30");
    EXPECT_EQ(cells.at({5, 14, 1, 700004, 6}).value, "1");
    EXPECT_EQ(cells.at({1, 9, 4, 0, 4}).value, "33"); // the appendix of 2.5

    // The captions merged as the paper stacks them; the classifier entries by code.
    EXPECT_NE(lines.find("merge\t2.2 Очная\tD5:F5\tв том числе по программам"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("sheet\tПротокол контроля"), std::string::npos);
    const std::size_t first = lines.find("010100.62"), second = lines.find("010200.62");
    EXPECT_LT(first, second);
}

TEST_F(WorkbookExportTest, RefusalsLeaveNoFileBehind) {
    const std::string cli = std::string(LUN7_CLI_PATH) + " --dir " + quoted(folder_.dir());
    const CommandRun noFolder =
        run(cli + " export --institution 1 --xlsx " + quoted(folder_.file("нет/Форма.xlsx")));
    EXPECT_EQ(noFolder.code, 2) << noFolder.out;
    EXPECT_NE(noFolder.out.find("не записан"), std::string::npos) << noFolder.out;
    const CommandRun noInstitution =
        run(cli + " export --institution 77 --xlsx " + quoted(folder_.file("x.xlsx")));
    EXPECT_NE(noInstitution.code, 0) << noInstitution.out;
    EXPECT_EQ(run(cli + " export --institution 1").code, 2);
    for (const auto& entry : fs::directory_iterator(folder_.dir()))
        EXPECT_EQ(entry.path().extension(), ".db") << entry.path();
}

} // namespace
