// The printed form's layouts as the build generates them from the form
// description: the blank form is the filled form without its values, every
// cell the filled form prints is one the program makes a variable for, every
// section has its heading, and a value typed in the program lands in its
// cell's place on the printed page.
#include "core/db/Connection.h"
#include "printing/PrintData.h"
#include "reports/Layout.h"
#include "support/TempFolder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace lun7;
using lun7::test::TempFolder;

namespace {

// Loads each layout from the delivered layouts folder on its first request and keeps it in a
// static map keyed by name, so later tests reuse it; the returned reference stays valid because
// inserting into a std::map never moves existing elements.
const reports::Layout& layout(const char* name) {
    static std::map<std::string, reports::Layout> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end())
        it =
            loaded
                .emplace(name, reports::loadLayout(fs::path(LUN7_DELIVERED_DIR) / "layouts" / name))
                .first;
    return it->second;
}

// Wraps a field part, or any part with a reference, in square brackets. A variable then reads as
// "[NAME]", which is the form the regexes of the tests below match and remove.
std::string textOf(const std::vector<reports::TextPart>& parts) {
    std::string out;
    for (const reports::TextPart& p : parts)
        out += p.isField || p.reference != reports::Reference::None ? "[" + p.text + "]" : p.text;
    return out;
}

// Every table of a page: per row, the texts of its cells ("rows" bands marked).
using TableTexts = std::vector<std::vector<std::string>>;
// Skips every page element that is not a table. For each table, every row starts with a mark:
// "head" for heading rows, "row" for fixed body rows, and "band" for each row of a RecordRows
// group.
std::vector<TableTexts> tablesOf(const reports::PageDef& page) {
    std::vector<TableTexts> tables;
    for (const reports::PageElement& e : page.elements) {
        const auto* table = std::get_if<reports::TableDef>(&e);
        if (!table)
            continue;
        TableTexts texts;
        const auto addRow = [&](const reports::RowDef& row, const std::string& mark) {
            // The mark takes slot 0, so comparing two tables also compares the kinds of their
            // rows.
            std::vector<std::string> cells{mark};
            for (const reports::CellDef& c : row.cells)
                cells.push_back(textOf(c.parts));
            texts.push_back(cells);
        };
        for (const reports::RowDef& row : table->head)
            addRow(row, "head");
        for (const reports::TableItem& item : table->body) {
            if (const auto* row = std::get_if<reports::RowDef>(&item))
                addRow(*row, "row");
            else
                for (const reports::RowDef& r : std::get<reports::RecordRows>(item).rows)
                    addRow(r, "band");
        }
        tables.push_back(texts);
    }
    return tables;
}

// Collects the text of every line of every static band, in page order; only StaticBand elements
// are read.
std::vector<std::string> headingsOf(const reports::PageDef& page) {
    std::vector<std::string> lines;
    for (const reports::PageElement& e : page.elements)
        if (const auto* band = std::get_if<reports::StaticBand>(&e))
            for (const reports::LineDef& line : band->band.lines)
                lines.push_back(textOf(line.parts));
    return lines;
}

TEST(FormLayout, TheBlankFormIsTheFilledFormWithoutItsValues) {
    const reports::Layout& filled = layout(printing::kReportLayout);
    const reports::Layout& blank = layout(printing::kBlankLayout);
    // The filled layout must have 22 pages, and the blank layout the same count, before pages are
    // compared by index.
    ASSERT_EQ(filled.pages.size(), 22u);
    ASSERT_EQ(blank.pages.size(), filled.pages.size());
    // Matches a bracketed variable name, so removing the matches empties value cells while keeping
    // captions, row numbers and crossed-cell texts.
    const std::regex variable(R"(\[[A-Za-z_0-9]+\])");
    for (std::size_t p = 0; p < filled.pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        EXPECT_EQ(blank.pages[p].hidden, filled.pages[p].hidden);
        // Only the title page may be stored visible; every other page must be hidden in both
        // layouts.
        EXPECT_EQ(blank.pages[p].hidden, p != printing::kTitlePage)
            << "stored hidden but the title";
        EXPECT_EQ(headingsOf(blank.pages[p]), headingsOf(filled.pages[p]));
        const std::vector<TableTexts> f = tablesOf(filled.pages[p]);
        const std::vector<TableTexts> b = tablesOf(blank.pages[p]);
        ASSERT_EQ(b.size(), f.size());
        for (std::size_t t = 0; t < f.size(); ++t) {
            // The filled table without its classifier bands and with its
            // variables emptied is the blank table: same captions, row names,
            // numbers and crossed cells.
            TableTexts expected;
            // The row is copied by value, so emptying its variables leaves the filled layout's
            // table untouched.
            for (std::vector<std::string> row : f[t]) {
                // Band rows are left out of the expected table, so the blank table must contain no
                // band rows at all.
                if (row[0] == "band")
                    continue;
                for (std::string& cell : row)
                    cell = std::regex_replace(cell, variable, "");
                expected.push_back(row);
            }
            EXPECT_EQ(b[t], expected) << "table " << t;
        }
    }
}

TEST(FormLayout, EveryCellPrintedIsACellTheProgramFills) {
    const reports::Layout& filled = layout(printing::kReportLayout);
    std::set<std::string> printed;
    // Only names shaped like R<n>_S<n>_C<n> count as printed cells; other bracketed fields are
    // ignored.
    const std::regex cell(R"(\[(R\d+_S\d+_C\d+)\])");
    for (const reports::PageDef& page : filled.pages)
        for (const TableTexts& table : tablesOf(page))
            for (const auto& row : table)
                for (const std::string& text : row)
                    for (std::sregex_iterator m(text.begin(), text.end(), cell), end; m != end; ++m)
                        printed.insert((*m)[1]);
    std::set<std::string> made;
    // The program's variables are every row 1..rows of each section in the cell table, crossed
    // with columns kFirstCellColumn..lastColumn.
    for (const printing::CellSection& s : printing::kCellTable)
        for (int row = 1; row <= s.rows; ++row)
            for (int k = printing::kFirstCellColumn; k <= s.lastColumn; ++k)
                made.insert(printing::cellVariableName(s.section, row, k));
    std::vector<std::string> unknown;
    for (const std::string& name : printed)
        if (!made.count(name))
            unknown.push_back(name);
    // gtest evaluates the streamed message only when the check fails, so front() is called only
    // when the list is not empty.
    EXPECT_TRUE(unknown.empty()) << unknown.front();
    // Most of the cells are printed: all but the code columns (GR3) of the
    // classifier sections and the cells crossed on paper.
    EXPECT_GT(printed.size(), made.size() * 8 / 10);
}

TEST(FormLayout, EverySectionHasItsHeadingAndEveryTablePageItsBarcode) {
    const reports::Layout& filled = layout(printing::kReportLayout);
    std::string headings;
    std::set<std::string> barcodes;
    for (const reports::PageDef& page : filled.pages) {
        for (const std::string& line : headingsOf(page))
            headings += line + "\n";
        // Pages without a footer carry no barcodes and are skipped.
        if (!page.footer)
            continue;
        for (const reports::BarcodeDef& b : page.footer->barcodes) {
            // Each barcode name may appear on only one footer across the whole layout.
            EXPECT_TRUE(barcodes.insert(b.name).second) << b.name;
        }
    }
    for (const char* heading :
         {"Раздел 1. Общие сведения об образовательном учреждении\n1.1. Сведения о наличии "
          "лицензии",
          "\n1.2. Сведения об обособленных структурных подразделениях",
          "Раздел 2. Сведения о приеме, численности студентов и выпуске специалистов\n2.1.1. "
          "Распределение приема",
          "\n2.1.3. Распределение численности студентов 3-7 курсов",
          "\nПродолжение подраздела 2.1.3\n",
          "\n2.7. Результаты приема на обучение по программам бакалавриата и "
          "программам\nподготовки "
          "специалиста",
          "\n2.9. Направление на работу выпускников", "\n2.11. Распределение численности",
          "Раздел 3. Сведения о персонале учреждения\n3.1.1. Распределение численности основного "
          "персонала",
          "\n3.3. Распределение персонала по полу и возрасту\n", "Код по ОКЕИ: единица - 642",
          "м.п."})
        EXPECT_NE(headings.find(heading), std::string::npos) << heading;
    std::set<std::string> expected;
    for (int i = 1; i <= printing::kBarcodeCount; ++i)
        expected.insert(printing::barcodeName(i));
    // The set of names must equal barcodeName(1) through barcodeName(kBarcodeCount), with none
    // missing and none extra.
    EXPECT_EQ(barcodes, expected);
}

// lun7cli print → PDF → pdftotext: the value typed into 2.2 row 05 column 4
// stands on that row's line, after its number, in its column's place.
TEST(FormLayout, ATypedValueIsPrintedInItsCell) {
    // The folder receives the sample script and both layouts, then the CLI runs in it through its
    // --dir option.
    TempFolder folder;
    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    for (const char* name : {printing::kReportLayout, printing::kBlankLayout})
        folder.copyIn(fs::path(LUN7_DELIVERED_DIR) / "layouts" / name, name);
    const std::string cli = std::string(LUN7_CLI_PATH) + " --dir '" + folder.dir().string() + "' ";
    // The CLI steps run in this order: setup, then seed section 6 (2.2) for institution 1 and vo
    // 1, then set row 5 column 4 to 4321. A nonzero status from std::system stops the test.
    ASSERT_EQ(std::system((cli + "setup >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((cli + "seed --institution 1 --section 6 --vo 1 >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((cli + "set --institution 1 --vo 1 --section 6 --row 5 --column 4 "
                                 "--value 4321 >/dev/null")
                              .c_str()),
              0);
    const fs::path pdf = folder.file("form.pdf");
    ASSERT_EQ(std::system((cli + "print --institution 1 --vo 1 --pdf '" + pdf.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // The -layout option keeps the columns in their page positions, so a table row comes out as
    // one text line; "-" sends the text to stdout, where popen reads it.
    FILE* pipe = popen(("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        text.append(buf.data(), n);
    // pclose returns pdftotext's termination status, and 0 means it exited normally with code 0.
    ASSERT_EQ(pclose(pipe), 0) << "pdftotext (poppler-utils) reads the PDF";
    std::istringstream lines(text);
    std::string line, found;
    // Keeps the last line that contains the name of row 05.
    while (std::getline(lines, line))
        if (line.find("восстановлены из числа ранее отчисленных") != std::string::npos)
            found = line;
    ASSERT_FALSE(found.empty()) << text.substr(0, 2000);
    // Row 05: number, then column 3 (the sum, not typed: "-"), column 4 the value.
    EXPECT_TRUE(std::regex_search(found, std::regex(R"(05\s+-\s+4321\s+-\s+-\s*$)"))) << found;
}

} // namespace
