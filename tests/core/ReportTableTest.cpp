// The printed form's statements of the layout files: variables, gaps, framed
// tables with multi-level heads over data sets, page footers with QR codes,
// sheet numbers; what the reader refuses, and where the document places it all.
#include "reports/Barcode.h"
#include "reports/Document.h"
#include "reports/Layout.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lun7::reports;

namespace {

// Every character 2 mm wide at 10 pt (1.6 mm at 8 pt), lines 5 mm high at
// 10 pt (4 mm at 8 pt); bold is wider.
TextMeasure fixedMeasure() {
    TextMeasure m;
    m.width = [](std::string_view text, const TextStyle& style) {
        double chars = 0;
        // Counts characters rather than bytes: a UTF-8 continuation byte (10xxxxxx) adds nothing,
        // so each Cyrillic letter counts once, just like a Latin one. At 8 pt a non-bold character
        // is then 2 * 8 / 10 = 1.6 mm wide.
        for (unsigned char c : text)
            chars += (c & 0xC0) != 0x80;
        return chars * (style.bold ? 3 : 2) * style.size / 10;
    };
    // Line height scales with the size in the same way: 8 pt gives 4 mm and 10 pt gives 5 mm.
    // Every expected coordinate in these tests rests on these two rules.
    m.lineHeight = [](const TextStyle& style) { return 5 * style.size / 10; };
    return m;
}

// Parses under the file name "Report.fr3" so that error messages carry that name, then lays out
// with the fixed measure. Parse errors and layout errors both come out of this one call.
Document layOut(const std::string& text, const std::vector<DataSet>& data = {},
                const Variables& variables = {}) {
    return layoutDocument(parseLayout(text, "Report.fr3"), data, fixedMeasure(), variables);
}

// Returns the first placed text with exactly this content, or nullptr. Tests that look up a
// repeated text therefore see only its first occurrence.
const PlacedText* findText(const DocumentPage& page, const std::string& text) {
    for (const auto& t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

std::vector<std::string> textsOf(const DocumentPage& page) {
    std::vector<std::string> out;
    for (const auto& t : page.texts)
        out.push_back(t.text);
    return out;
}

// The frame around a text: the smallest framed rectangle holding its box.
const PlacedRect* frameOf(const DocumentPage& page, const PlacedText& text) {
    // The 1e-6 slack absorbs floating-point error on shared edges. The strict area comparison
    // keeps the first of two equal-sized rectangles.
    const PlacedRect* best = nullptr;
    for (const auto& r : page.rects)
        if (r.x <= text.x + 1e-6 && r.y <= text.y + 1e-6 &&
            r.x + r.width >= text.x + text.width - 1e-6 &&
            r.y + r.height >= text.y + text.height - 1e-6 &&
            (!best || r.width * r.height < best->width * best->height))
            best = &r;
    return best;
}

// A landscape A4 page: 277 × 190 mm to print on, from (10, 10).
const std::string kHead = "layout 1\n"; // line 1

} // namespace

TEST(ReportTable, NewStatementsAreRead) {
    // One layout that uses every statement the reader knows. The test then checks the parsed
    // structure, not the printed result.
    const Layout layout = parseLayout(kHead + "source S KOD NAME V\n"
                                              "variable N_VO R*\n"
                                              "page paper=A4 orientation=landscape size=9\n"
                                              "  title\n"
                                              "    line \"[N_VO] лист [PAGE] из [PAGES]\"\n"
                                              "  end\n"
                                              "  gap 2.5\n"
                                              "  table widths=20,30.5 x=5 size=7 bold\n"
                                              "    head\n"
                                              "      row height=8\n"
                                              "        cell span=2 align=center shade \"Шапка\"\n"
                                              "      end\n"
                                              "    end\n"
                                              "    row keep italic size=6\n"
                                              "      cell \"[R3_S1_C4]\"\n"
                                              "      cell valign=top frame=none shade=0.5 "
                                              "padding=1 underline font=\"Times\" \"x\"\n"
                                              "    end\n"
                                              "    rows S where KOD=\"0\"\n"
                                              "      row skip-if V=\"\"\n"
                                              "        cell \"[NAME]\"\n"
                                              "        cell align=right valign=bottom \"[V]\"\n"
                                              "      end\n"
                                              "    end\n"
                                              "  end\n"
                                              "  footer height=30\n"
                                              "    line align=right \"[PAGE]\"\n"
                                              "    barcode Barcode1 x=250 y=5 size=20 \"text\"\n"
                                              "  end\n"
                                              "end\n",
                                      "Report.fr3");
    // "R*" counts as a single declared name. The lookups show that names match regardless of
    // letter case, and that "R*" accepts any name beginning with R. "N_VO2" matches neither N_VO
    // exactly nor the R pattern.
    ASSERT_EQ(layout.variables.size(), 2u);
    EXPECT_TRUE(layout.declaresVariable("n_vo"));
    EXPECT_TRUE(layout.declaresVariable("R19_S13_C25"));
    EXPECT_FALSE(layout.declaresVariable("N_VO2"));

    const PageDef& page = layout.pages.at(0);
    // Only title, gap and table count as elements; the footer is held apart in page.footer.
    ASSERT_EQ(page.elements.size(), 3u);
    const auto& title = std::get<StaticBand>(page.elements[0]).band.lines.at(0);
    // The flag is false for literal text and for variables and sheet numbers; a record field is
    // marked true (see the [NAME] cell below).
    EXPECT_EQ(title.parts, (std::vector<TextPart>{{false, "N_VO", Reference::Variable},
                                                  {false, " лист "},
                                                  {false, "PAGE", Reference::PageNumber},
                                                  {false, " из "},
                                                  {false, "PAGES", Reference::PageCount}}));
    EXPECT_EQ(std::get<Gap>(page.elements[1]).height, 2.5);

    const auto& table = std::get<TableDef>(page.elements[2]);
    EXPECT_EQ(table.widths, (std::vector<double>{20, 30.5}));
    EXPECT_EQ(table.x, 5);
    ASSERT_EQ(table.head.size(), 1u);
    EXPECT_EQ(table.head[0].minHeight, 8);
    const CellDef& caption = table.head[0].cells.at(0);
    EXPECT_EQ(caption.span, 2);
    EXPECT_EQ(caption.align, Align::Center);
    // A bare "shade" takes the grey level 0.85.
    EXPECT_EQ(caption.shade, 0.85);
    // The cell inherits bold and size 7 from the table statement, and the font family falls back
    // to Arial.
    EXPECT_TRUE(caption.style.bold);
    EXPECT_EQ(caption.style.size, 7);
    EXPECT_EQ(caption.style.family, "Arial");

    // The head is kept apart, so the body holds only the plain row and the rows block.
    ASSERT_EQ(table.body.size(), 2u);
    const auto& plain = std::get<RowDef>(table.body[0]);
    EXPECT_TRUE(plain.keep);
    EXPECT_EQ(plain.cells[0].parts,
              (std::vector<TextPart>{{false, "R3_S1_C4", Reference::Variable}}));
    EXPECT_TRUE(plain.cells[0].style.italic);
    EXPECT_EQ(plain.cells[0].style.size, 6);
    const CellDef& second = plain.cells[1];
    // The cell's column is worked out from its position in the row: it follows one cell of span 1,
    // so it sits in column 1.
    EXPECT_EQ(second.column, 1);
    EXPECT_EQ(second.valign, VAlign::Top);
    // frame=none clears the frame, while shade=0.5 keeps its explicit value.
    EXPECT_FALSE(second.frame);
    EXPECT_EQ(second.shade, 0.5);
    EXPECT_EQ(second.padding, 1);
    EXPECT_TRUE(second.style.underline);
    EXPECT_EQ(second.style.family, "Times");

    const auto& rows = std::get<RecordRows>(table.body[1]);
    EXPECT_EQ(rows.source, "S");
    ASSERT_TRUE(rows.where);
    EXPECT_EQ(rows.where->field, "KOD");
    EXPECT_EQ(rows.where->value, "0");
    ASSERT_TRUE(rows.rows.at(0).skipIf);
    // [NAME] inside a rows block is a field of the record, unlike [R3_S1_C4] in the plain row
    // above, which resolves to a declared variable.
    EXPECT_EQ(rows.rows[0].cells[0].parts, (std::vector<TextPart>{{true, "NAME"}}));
    EXPECT_EQ(rows.rows[0].cells[1].align, Align::Right);
    EXPECT_EQ(rows.rows[0].cells[1].valign, VAlign::Bottom);

    ASSERT_TRUE(page.footer);
    EXPECT_EQ(page.footer->height, 30);
    EXPECT_EQ(page.footer->lines.at(0).parts,
              (std::vector<TextPart>{{false, "PAGE", Reference::PageNumber}}));
    ASSERT_EQ(page.footer->barcodes.size(), 1u);
    const BarcodeDef& barcode = page.footer->barcodes[0];
    EXPECT_EQ(barcode.name, "Barcode1");
    EXPECT_EQ(barcode.text, "text");
    EXPECT_EQ(barcode.x, 250);
    EXPECT_EQ(barcode.y, 5);
    EXPECT_EQ(barcode.size, 20);
}

TEST(ReportTable, BrokenStatementsNameTheLineAndWhatIsWrong) {
    const std::string head = kHead + "source S a b\n"   // line 2
                                     "variable V\n"     // line 3
                                     "page\n";          // line 4
    const std::string table = "  table widths=20,20\n"; // line 5
    // Wraps cell lines in a row block, so a row opened at line n puts its first cell at n + 1 and
    // closes after the cells.
    const auto row = [](const std::string& cells) { return "    row\n" + cells + "    end\n"; };
    const std::string cell = "      cell \"x\"\n";
    struct Case {
        std::string text;
        int line;
        std::string reason;
    };
    const Case cases[] = {
        {head + "  title\n    line \"[W]\"\n  end\nend\n", 6,
         "в заголовке нет записи, на поля которой можно сослаться, а переменная «W» не объявлена"},
        {head + "  data S\n    line \"[W]\"\n  end\nend\n", 6,
         "в источнике данных «S» нет поля «W», и переменная «W» не объявлена"},
        {head + "end\nvariable X\n", 6, "переменные объявляются до первой страницы"},
        {kHead + "variable\n", 2, "после «variable» нужны имена переменных"},
        {kHead + "variable A*B\n", 2, "неверное имя переменной «A*B»"},
        {head + "  gap\nend\n", 5, "после «gap» нужна высота в миллиметрах"},
        {head + "  gap -1\nend\n", 5, "неверное значение «-1» параметра «gap»"},
        {head + "  table\n  end\nend\n", 5, "у таблицы не указаны ширины столбцов (widths=)"},
        {head + "  table widths=20,0\n  end\nend\n", 5,
         "неверное значение «20,0» параметра «widths»"},
        {head + "  table widths=100,100\n  end\nend\n", 5,
         "таблица шире печатной области страницы: 200 мм при ширине 190 мм"},
        {head + "  table widths=20 frame=all\n  end\nend\n", 5, "неизвестный параметр «frame»"},
        {head + table + row(cell) + "  end\nend\n", 6, "ячейки строки занимают 1 столбцов из 2"},
        {head + table + row(cell + cell + cell) + "  end\nend\n", 9,
         "ячейка выходит за последний столбец таблицы (их 2)"},
        {head + table + row("      cell span=3 \"x\"\n") + "  end\nend\n", 7,
         "ячейка выходит за последний столбец"},
        {head + table + row("      cell rowspan=2 \"x\"\n" + cell) + "  end\nend\n", 7,
         "rowspan ячейки выходит за последнюю строку своего блока"},
        {head + table + row("      cell rowspan=2 \"x\"\n" + cell) + row(cell + cell) +
             "  end\nend\n",
         12, "ячейка выходит за последний столбец таблицы"},
        {head + table + row("      cell span=0 \"x\"\n") + "  end\nend\n", 7,
         "неверное значение «0» параметра «span»"},
        {head + table + row("      cell shade=2 \"x\"\n" + cell) + "  end\nend\n", 7,
         "неверное значение «2» параметра «shade»"},
        {head + table + row("      cell frame=left \"x\"\n" + cell) + "  end\nend\n", 7,
         "неверное значение «left» параметра «frame»"},
        {head + table + row("      cell valign=center \"x\"\n" + cell) + "  end\nend\n", 7,
         "неверное значение «center» параметра «valign»"},
        {head + table + row("      cell\n" + cell) + "  end\nend\n", 7, "у ячейки нет текста"},
        {head + table + row("      cell \"[a]\"\n" + cell) + "  end\nend\n", 7,
         "здесь нет записи, на поля которой можно сослаться, а переменная «a» не объявлена"},
        {head + table + "    rows S\n" + row("      cell \"[W]\"\n" + cell) +
             "    end\n  end\nend\n",
         8, "в источнике данных «S» нет поля «W», и переменная «W» не объявлена"},
        {head + table + "    rows T\n    end\n  end\nend\n", 6,
         "источник данных «T» не описан строкой source выше"},
        {head + table + "    rows S where c=\"1\"\n    end\n  end\nend\n", 6,
         "в источнике данных «S» нет поля «c»"},
        {head + table + "    rows S when a=\"1\"\n    end\n  end\nend\n", 6,
         "может стоять только условие where"},
        {head + table + "    rows S\n    end\n  end\nend\n", 6, "в блоке rows нет ни одной строки"},
        {head + table + "    row skip-if a=\"1\"\n" + cell + cell + "    end\n  end\nend\n", 6,
         "skip-if у строки таблицы возможен только в блоке rows"},
        {head + table + "    rows S\n" + row("      cell rowspan=2 \"x\"\n" + cell) +
             "    row skip-if a=\"\"\n" + cell + "    end\n    end\n  end\nend\n",
         11, "строка с skip-if не может лежать под ячейкой с rowspan"},
        {head + table + row(cell + cell) + "    head\n    end\n  end\nend\n", 10,
         "«head» стоит в таблице один раз и первым"},
        {head + table + "    cell \"x\"\n  end\nend\n", 6, "здесь не может стоять «cell»"},
        {head + table + row(cell + cell), 5, "блок «table» не закрыт словом end"},
        {head + "  footer\n  end\nend\n", 5, "у подвала страницы нужна высота height="},
        {head + "  footer height=300\n  end\nend\n", 5, "подвал не оставляет на странице места"},
        {head + "  footer height=20\n  end\n  footer height=20\n  end\nend\n", 7,
         "у страницы уже есть подвал"},
        {head + "  title\n  end\n  footer height=20\n  end\n  gap 1\nend\n", 9,
         "подвал страницы (footer) стоит первым или последним в странице"},
        {head + "  footer height=20\n    line \"[a]\"\n  end\nend\n", 6,
         "здесь нет записи, на поля которой можно сослаться, а переменная «a» не объявлена"},
        {head + "  footer height=20\n    barcode \"x\"\n  end\nend\n", 6,
         "после «barcode» нужно имя штрихкода"},
        {head + "  footer height=20\n    barcode B size=10\n  end\nend\n", 6,
         "у штрихкода нет текста в кавычках"},
        {head + "  footer height=20\n    barcode B y=15 size=10 \"x\"\n  end\nend\n", 6,
         "штрихкод «B» не помещается в подвал страницы"},
        {head + "  footer height=20\n    barcode B x=185 size=10 \"x\"\n  end\nend\n", 6,
         "штрихкод «B» не помещается в подвал страницы"},
        {head + "  footer height=20\n    barcode B colour=red \"x\"\n  end\nend\n", 6,
         "неизвестный параметр «colour»"},
    };
    // Every case must throw a LayoutError. Its message must start with the file and line prefix
    // and contain the reason fragment somewhere, so messages may carry more detail than the
    // fragment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseLayout(c.text, "Report.fr3");
            // Reached only when parseLayout accepted the text, which for these cases is itself the
            // failure.
            ADD_FAILURE() << "no error";
        } catch (const LayoutError& e) {
            const std::string what = e.what();
            const std::string where =
                "Ошибка в файле макета Report.fr3, строка " + std::to_string(c.line) + ": ";
            EXPECT_EQ(what.substr(0, where.size()), where) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

// Two head rows: "A" and "C" span both, "B" spans two columns over "B1" and
// "B2" — the cells land where an HTML table puts them.
TEST(ReportTable, TwoLevelHeadPlacesCellsAsAnHtmlTable) {
    // Margins of 10 and x=5 shift the table 5 mm into the printable area, so the first column
    // starts at 15 mm.
    const Document doc = layOut(kHead + "page margins=10\n"
                                        "  table widths=10,20,30,40 x=5\n"
                                        "    head\n"
                                        "      row height=6\n"
                                        "        cell rowspan=2 \"A\"\n"
                                        "        cell span=2 align=center \"B\"\n"
                                        "        cell rowspan=2 align=right \"C\"\n"
                                        "      end\n"
                                        "      row height=6\n"
                                        "        cell \"B1\"\n"
                                        "        cell \"B2\"\n"
                                        "      end\n"
                                        "    end\n"
                                        "    row\n"
                                        "      cell \"1\"\n"
                                        "      cell \"2\"\n"
                                        "      cell \"3\"\n"
                                        "      cell \"4\"\n"
                                        "    end\n"
                                        "  end\n"
                                        "end\n");
    ASSERT_EQ(doc.pages.size(), 1u);
    const DocumentPage& page = doc.pages[0];
    struct Expected {
        std::string text;
        // A height of 0 stands for a body row whose height comes from its text rather than from a
        // row height.
        double left, top, width, height; // the cell's frame
    };
    // Columns start at 15, 25, 45, 75 and end at 115; the rows at 10, 16, 22.
    const Expected cells[] = {
        {"A", 15, 10, 10, 12}, {"B", 25, 10, 50, 6},  {"C", 75, 10, 40, 12},
        {"B1", 25, 16, 20, 6}, {"B2", 45, 16, 30, 6}, {"1", 15, 22, 10, 0},
        {"2", 25, 22, 20, 0},  {"3", 45, 22, 30, 0},  {"4", 75, 22, 40, 0},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.text);
        const PlacedText* text = findText(page, c.text);
        ASSERT_NE(text, nullptr);
        const PlacedRect* frame = frameOf(page, *text);
        ASSERT_NE(frame, nullptr);
        EXPECT_DOUBLE_EQ(frame->x, c.left);
        EXPECT_DOUBLE_EQ(frame->y, c.top);
        EXPECT_DOUBLE_EQ(frame->width, c.width);
        // A body row is as tall as its text: one 8 pt line and the padding.
        EXPECT_DOUBLE_EQ(frame->height, c.height > 0 ? c.height : 4 + 2 * 0.8);
        EXPECT_TRUE(frame->frame);
    }
    // Aligned inside the padding, centred vertically.
    const PlacedText* a = findText(page, "A");
    // The 0.8 mm default padding puts "A" at 15.8. Vertically it is centred in the 12 mm two-row
    // frame: 10 + (12 - 4) / 2 = 14.
    EXPECT_DOUBLE_EQ(a->x, 15.8);
    EXPECT_DOUBLE_EQ(a->y, 10 + (12 - 4) / 2.0);
    const PlacedText* b = findText(page, "B");
    // "B" is one 1.6 mm character centred in its 50 mm span: 25 + (50 - 1.6) / 2 = 49.2.
    EXPECT_DOUBLE_EQ(b->x, 25 + (50 - 1.6) / 2);
    const PlacedText* c = findText(page, "C");
    // Right alignment ends the text at the column's right edge, 115, minus the padding.
    EXPECT_DOUBLE_EQ(c->x + c->width, 115 - 0.8);
    // One rectangle per cell and no extra outline: 5 head cells plus 4 body cells.
    EXPECT_EQ(page.rects.size(), 9u);

    // The text file: a row's cells separated by a tab.
    EXPECT_EQ(documentText(doc), "A\tB\tC\nB1\tB2\n1\t2\t3\t4\n");
}

// A word with no syllable to break at (not Russian) is cut between letters.
TEST(ReportTable, AWordWithoutSyllablesIsCutBetweenLetters) {
    // The single column is 20 mm, which leaves 18.4 mm inside the padding, or 11 characters at 1.6
    // mm. The cut therefore falls after 11 letters, with no hyphen.
    const Document doc = layOut(kHead + "page\n"
                                        "  table widths=20\n"
                                        "    row\n"
                                        "      cell \"Longwordwithoutblanks\"\n"
                                        "    end\n"
                                        "  end\n"
                                        "end\n");
    EXPECT_EQ(textsOf(doc.pages.at(0)), (std::vector<std::string>{"Longwordwit", "houtblanks"}));
}

// The first cell wraps because "один два три" is 12 characters and one over the limit, while "один
// два" and "три четыре" each fit.
TEST(ReportTable, CellTextWrapsAndTheTallestCellSetsTheRowHeight) {
    // 8 pt: 1.6 mm a character; the cell holds 20 - 1.6 = 18.4 mm, 11 characters.
    const Document doc = layOut(kHead + "page\n"
                                        "  table widths=20,20\n"
                                        "    row\n"
                                        "      cell valign=top \"один два три четыре\"\n"
                                        "      cell valign=bottom shade=0.9 frame=none \"x\"\n"
                                        "    end\n"
                                        "    row height=10\n"
                                        "      cell \"Длинноесловобезпробелов\"\n"
                                        "      cell \"y\"\n"
                                        "    end\n"
                                        "  end\n"
                                        "end\n");
    // The page has its default 10 mm margins and the table has no x, so the table's top left
    // corner is (10, 10).
    const DocumentPage& page = doc.pages.at(0);
    // A word too wide for its cell breaks at a syllable, with a hyphen.
    EXPECT_EQ(textsOf(page), (std::vector<std::string>{"один два", "три четыре", "x", "Длинноесло-",
                                                       "вобезпробе-", "лов", "y"}));
    // The top-aligned cell starts at 10 + 0.8 padding = 10.8, and its second line is one 4 mm line
    // lower.
    EXPECT_DOUBLE_EQ(findText(page, "три четыре")->y, 10.8 + 4);
    // Two 4 mm lines plus 1.6 mm of padding make the first row 9.6 mm tall. A bottom-aligned line
    // starts at its bottom 19.6, less 0.8 padding and 4 mm of line height: 14.8.
    EXPECT_DOUBLE_EQ(findText(page, "x")->y, 10 + 8 + 1.6 - 0.8 - 4); // at the bottom
    // The row grows past its least height.
    EXPECT_DOUBLE_EQ(findText(page, "y")->y, 19.6 + (3 * 4 + 1.6 - 4) / 2);
    // The second cell of the first row has a grey ground and no frame.
    const auto grey = std::find_if(page.rects.begin(), page.rects.end(),
                                   [](const PlacedRect& r) { return r.shade.has_value(); });
    ASSERT_NE(grey, page.rects.end());
    EXPECT_FALSE(grey->frame);
    EXPECT_EQ(*grey->shade, 0.9);
    // The second column starts after the 10 mm margin and the 20 mm first column.
    EXPECT_DOUBLE_EQ(grey->x, 30);
    EXPECT_DOUBLE_EQ(grey->height, 9.6);
}

namespace {

// A portrait A4 (277 mm to print on) with a two-row head 10 mm high and
// 20 mm rows: 13 rows fit under the head on a sheet.
std::string longTable(const std::string& rowOptions, int keepAt = -1) {
    // Each record yields one 20 mm row. The head cells use 0.5 mm padding so that a 4 mm line fits
    // in each 5 mm head row.
    std::string text = kHead +
                       "source S n\n"
                       "page\n"
                       "  title\n"
                       "    line \"Заголовок\"\n"
                       "  end\n"
                       "  table widths=50\n"
                       "    head\n"
                       "      row height=5\n        cell padding=0.5 \"Шапка\"\n      end\n"
                       "      row height=5\n        cell padding=0.5 \"1\"\n      end\n"
                       "    end\n"
                       "    rows S\n"
                       "      row height=20 " +
                       rowOptions +
                       "\n"
                       "        cell \"[n]\"\n"
                       "      end\n"
                       "    end\n";
    // Only the sign of keepAt matters. When it is non-negative, a "keep" row and a plain row after
    // it close the table.
    if (keepAt >= 0)
        text += "    row height=20 keep\n      cell \"Итого\"\n    end\n"
                "    row height=20\n      cell \"Всего\"\n    end\n";
    return text + "  end\nend\n";
}

// Records r1 to rN of source S, each holding its label in the single field n.
DataSet numbered(int count) {
    DataSet ds{"S", {"n"}, {}};
    for (int i = 1; i <= count; ++i)
        ds.rows.push_back({"r" + std::to_string(i)});
    return ds;
}

} // namespace

// Thirty records: 13 rows on the first sheet, 13 (r14 to r26) on the second, and the last four on
// the third.
TEST(ReportTable, LongTableContinuesUnderItsHeadOnTheNextSheet) {
    // The title takes 5 mm: 272 - 10 = 262 mm leave 13 rows on the first sheet.
    const Document doc = layOut(longTable(""), {numbered(30)});
    ASSERT_EQ(doc.pages.size(), 3u);
    EXPECT_EQ(textsOf(doc.pages[0]).front(), "Заголовок");
    for (std::size_t s = 0; s < doc.pages.size(); ++s) {
        SCOPED_TRACE(s);
        const auto texts = textsOf(doc.pages[s]);
        const auto head = std::find(texts.begin(), texts.end(), "Шапка");
        ASSERT_NE(head, texts.end());
        EXPECT_EQ(*(head + 1), "1");
        // The head stands at the top of the table on every sheet.
        EXPECT_DOUBLE_EQ(findText(doc.pages[s], "Шапка")->y, (s == 0 ? 15 : 10) + (5 - 4) / 2.0);
        // Nothing runs below the bottom margin.
        for (const auto& r : doc.pages[s].rects)
            EXPECT_LE(r.y + r.height, 287 + 1e-6);
    }
    EXPECT_EQ(textsOf(doc.pages[0]).back(), "r13");
    // On a continuation sheet the two head texts come first, so the first record printed there is
    // at index 2.
    EXPECT_EQ(textsOf(doc.pages[1])[2], "r14");
    EXPECT_EQ(textsOf(doc.pages[1]).back(), "r26");
    EXPECT_EQ(textsOf(doc.pages[2]).back(), "r30");
    // The text file holds the head once.
    const std::string text = documentText(doc);
    // find and rfind agree only when the head occurs exactly once.
    EXPECT_EQ(text.find("Шапка"), text.rfind("Шапка"));
}

// Title, head and 12 rows end at 10 + 5 + 10 + 240 = 265 mm. The remaining 22 mm would hold
// "Итого" alone, but not together with "Всего", so both move.
TEST(ReportTable, KeepRowGoesOverWithTheRowAfterIt) {
    // 12 records fill the first sheet to one row short of its end: the
    // "keep" total and the row after it go to the next sheet together.
    const Document doc = layOut(longTable("", 12), {numbered(12)});
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(textsOf(doc.pages[0]).back(), "r12");
    EXPECT_EQ(textsOf(doc.pages[1]), (std::vector<std::string>{"Шапка", "1", "Итого", "Всего"}));

    // A head that fits the rest of a sheet without the first row goes over with it.
    const Document late =
        layOut(kHead + "page\n  gap 260\n  table widths=50\n    head\n      row height=10\n"
                       "        cell \"Шапка\"\n      end\n    end\n    row height=10\n"
                       "      cell \"1\"\n    end\n  end\nend\n");
    ASSERT_EQ(late.pages.size(), 2u);
    EXPECT_TRUE(late.pages[0].texts.empty());
    EXPECT_EQ(textsOf(late.pages[1]), (std::vector<std::string>{"Шапка", "1"}));
}

TEST(ReportTable, RowsPrintTheRecordsTheirConditionPicks) {
    // Three records have KOD "0", and the one among them with an empty V ("Итого") is dropped by
    // skip-if.
    const DataSet data{"S",
                       {"KOD", "NAME", "V"},
                       {{"0", "Всего", "10"},
                        {"1", "Первая", "4"},
                        {"0", "Итого", ""},
                        {"2", "Вторая", "6"},
                        {"0", "Еще", "3"}}};
    // The second block has no where clause and prints every record. Its lower-case [kod] and
    // [name] show that field references match regardless of case.
    const std::string rows = kHead + "source S KOD NAME V\n"
                                     "page\n"
                                     "  table widths=40,20\n"
                                     "    rows S where KOD=\"0\"\n"
                                     "      row skip-if V=\"\"\n"
                                     "        cell \"[NAME]\"\n"
                                     "        cell \"[V]\"\n"
                                     "      end\n"
                                     "    end\n"
                                     "    rows S\n"
                                     "      row\n"
                                     "        cell span=2 \"[kod]: [name]\"\n"
                                     "      end\n"
                                     "    end\n"
                                     "  end\n"
                                     "end\n";
    const Document doc = layOut(rows, {data});
    EXPECT_EQ(textsOf(doc.pages.at(0)),
              (std::vector<std::string>{"Всего", "10", "Еще", "3", "0: Всего", "1: Первая",
                                        "0: Итого", "2: Вторая", "0: Еще"}));

    // The data must hold the fields the rows use.
    try {
        // The layout parses; the missing field is found only when the data are laid out. That
        // error message has no file and line prefix.
        layOut(rows, {DataSet{"S", {"KOD", "NAME"}, {}}});
        ADD_FAILURE() << "no error";
    } catch (const LayoutError& e) {
        EXPECT_STREQ(e.what(), "В данных источника «S» нет поля «V»");
    }
    try {
        // An empty data list leaves source S without data at all, which is a separate error.
        layOut(rows, {});
        ADD_FAILURE() << "no error";
    } catch (const LayoutError& e) {
        EXPECT_STREQ(e.what(), "Нет данных для источника «S» макета");
    }
}

TEST(ReportTable, VariablesFieldsAndSheetNumbersPrint) {
    // The footer is written before the title and still prints at the bottom. [report_type]
    // resolves to the variable Report_Type regardless of case.
    const std::string layout = kHead + "source T ID NAME\n"
                                       "variable N_VO Report_Type R*\n"
                                       "page\n"
                                       "  footer height=10\n"
                                       "    line align=right \"Лист [PAGE] из [PAGES]\"\n"
                                       "  end\n"
                                       "  title\n"
                                       "    line \"Форма [N_VO][report_type]\"\n"
                                       "  end\n"
                                       "  data T\n"
                                       "    line \"[NAME] ([ID]) [R1_S1_C3] [R2_S2_C2]|\"\n"
                                       "  end\n"
                                       "end\n"
                                       "page\n"
                                       "  title\n"
                                       "    line \"[PAGE]/[PAGES]\"\n"
                                       "  end\n"
                                       "end\n";
    // 277 mm of printable height less the 10 mm footer leaves 267 mm, and at 5 mm a line that
    // holds 53 lines. The 61 lines of page one therefore take two sheets, and page two adds a
    // third.
    DataSet data{"T", {"ID", "NAME"}, {}};
    // 5 mm lines on 267 mm of the first page: 53 lines, the title and 52 records.
    for (int i = 0; i < 60; ++i)
        data.rows.push_back({std::to_string(i), "Учреждение"});
    const Document doc = layOut(
        layout, {data}, {{"N_VO", "очная"}, {"Report_Type", " (СВОД)"}, {"R1_S1_C3", "12,5"}});
    ASSERT_EQ(doc.pages.size(), 3u);
    EXPECT_EQ(doc.pages[0].texts.at(0).text, "Лист 1 из 3");
    EXPECT_EQ(doc.pages[0].texts.at(1).text, "Форма очная (СВОД)");
    EXPECT_EQ(doc.pages[0].texts.at(2).text, "Учреждение (0) 12,5 |"); // not set: empty
    // The footer text comes first, then the title and 52 records.
    EXPECT_EQ(doc.pages[0].texts.size(), 1u + 53u);
    EXPECT_EQ(doc.pages[1].texts.at(0).text, "Лист 2 из 3");
    // [PAGE] and [PAGES] number sheets across the whole document, not within each page statement.
    EXPECT_EQ(doc.pages[2].texts.at(0).text, "3/3");
    // The footer stands at the bottom of every sheet of its page, right-aligned
    // by its final text, and the flow stays above it.
    const PlacedText& footer = doc.pages[1].texts[0];
    // The 10 mm footer sits on the bottom margin and starts at 287 - 10.
    EXPECT_DOUBLE_EQ(footer.y, 277);
    EXPECT_DOUBLE_EQ(footer.x + footer.width, 200);
    // "Лист 2 из 3" is 11 characters of 2 mm at the default 10 pt. Its right edge is 210 - 10 =
    // 200.
    EXPECT_DOUBLE_EQ(footer.width, 11 * 2);
    for (std::size_t i = 1; i < doc.pages[0].texts.size(); ++i)
        EXPECT_LE(doc.pages[0].texts[i].y + doc.pages[0].texts[i].height, 277 + 1e-6);
    // The text file: the numbers of the sheets the lines printed on.
    EXPECT_EQ(doc.lines.back(), "3/3");
}

TEST(ReportTable, HiddenPagesPrintNothing) {
    // Only the middle page is visible. The hidden ones produce no sheets and are left out of the
    // sheet count, so it prints "1/1".
    Layout layout =
        parseLayout(kHead + "variable X\n"
                            "page hidden\n  title\n    line \"data page\"\n  end\nend\n"
                            "page\n  title\n    line \"[X] [PAGE]/[PAGES]\"\n  end\nend\n"
                            "page hidden\n  title\n    line \"hidden\"\n  end\nend\n",
                    "Report.fr3");
    Document doc = layoutDocument(layout, {}, fixedMeasure(), {{"X", "a"}});
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(textsOf(doc.pages[0]), (std::vector<std::string>{"a 1/1"}));
    EXPECT_EQ(doc.lines, (std::vector<std::string>{"a 1/1"}));

    // The program switches pages on by index.
    layout.pages[2].hidden = false;
    layout.pages[1].hidden = true;
    doc = layoutDocument(layout, {}, fixedMeasure());
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(textsOf(doc.pages[0]), (std::vector<std::string>{"hidden"}));
}

TEST(ReportTable, BarcodesOfTheFooterTakeTheTextTheProgramSets) {
    // The two 200 mm gaps cannot share one sheet above a 30 mm footer, so page one takes two
    // sheets and page two one more: three in all.
    Layout layout = parseLayout(kHead + "page\n"
                                        "  footer height=30\n"
                                        "    barcode Barcode1 x=10 y=5 size=20 \"layout text\"\n"
                                        "    barcode Barcode2 x=40 y=5 size=20 \"\"\n"
                                        "  end\n"
                                        "  gap 200\n"
                                        "  gap 200\n"
                                        "end\n"
                                        "page\n"
                                        "  footer height=30\n"
                                        "    barcode barcode1 x=0 y=0 size=25 \"other\"\n"
                                        "  end\n"
                                        "end\n",
                                "Report.fr3");
    const Document blank = layoutDocument(layout, {}, fixedMeasure());
    ASSERT_EQ(blank.pages.size(), 3u);
    // An empty text leaves its place blank.
    ASSERT_EQ(blank.pages[0].barcodes.size(), 1u);
    const PlacedBarcode& b = blank.pages[0].barcodes[0];
    EXPECT_EQ(b.name, "Barcode1");
    EXPECT_EQ(b.text, "layout text");
    // x and y are measured from the footer's corner: left margin 10 + 10, and footer top 287 - 30
    // = 257, plus 5.
    EXPECT_DOUBLE_EQ(b.x, 20);
    EXPECT_DOUBLE_EQ(b.y, 257 + 5);
    EXPECT_DOUBLE_EQ(b.size, 20);
    ASSERT_TRUE(b.symbol);
    // A 21-module symbol is QR version 1, which holds the 11 bytes of "layout text".
    EXPECT_EQ(b.symbol->size, 21); // 11 bytes: version 1
    // The sheets of a page share one symbol.
    EXPECT_EQ(blank.pages[1].barcodes.at(0).symbol, b.symbol);

    const std::string digest = "0123456789ABCDEF0123456789ABCDEF";
    // Names match regardless of case, so "BARCODE1" sets both Barcode1 on page one and barcode1 on
    // page two. A name found on no page returns false.
    EXPECT_TRUE(setBarcodeText(layout, "BARCODE1", digest));
    EXPECT_TRUE(setBarcodeText(layout, "Barcode2", digest));
    EXPECT_FALSE(setBarcodeText(layout, "Barcode3", digest));
    const Document stamped = layoutDocument(layout, {}, fixedMeasure());
    for (const auto& page : stamped.pages)
        for (const auto& barcode : page.barcodes)
            EXPECT_EQ(barcode.text, digest);
    // With a text set, Barcode2 now prints beside Barcode1.
    EXPECT_EQ(stamped.pages[0].barcodes.size(), 2u);
    EXPECT_EQ(stamped.pages[2].barcodes.size(), 1u);
    // 32 characters need QR version 2: 25 modules.
    EXPECT_EQ(stamped.pages[0].barcodes[0].symbol->size, 25); // 32 characters: version 2
}

TEST(ReportTable, QrSymbolHasTheFinderPatternsAndRefusesTooMuchText) {
    // Cyrillic letters take two UTF-8 bytes each, and the 8 bytes still fit version 1.
    const QrSymbol qr = encodeQr("ЛУН-7");
    ASSERT_EQ(qr.size, 21);
    ASSERT_EQ(qr.modules.size(), 21u * 21u);
    // The finder patterns: a dark 7×7 ring with a dark 3×3 core in three corners.
    for (const auto& [r0, c0] : {std::pair{0, 0}, {0, 14}, {14, 0}}) {
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(qr.dark(r0, c0 + i));
            EXPECT_TRUE(qr.dark(r0 + 6, c0 + i));
            EXPECT_TRUE(qr.dark(r0 + i, c0));
        }
        // Inside the dark ring lies a light ring, then the dark core around the pattern's centre
        // (3, 3).
        EXPECT_FALSE(qr.dark(r0 + 1, c0 + 1));
        EXPECT_TRUE(qr.dark(r0 + 3, c0 + 3));
    }
    // 5000 bytes are more than a QR symbol can hold. Through a layout, the parse succeeds and the
    // failure surfaces while laying out, as a LayoutError.
    EXPECT_THROW(encodeQr(std::string(5000, 'x')), BarcodeError);
    EXPECT_THROW(layoutDocument(parseLayout(kHead + "page\n  footer height=30\n    barcode B \"" +
                                                std::string(5000, 'x') + "\"\n  end\nend\n",
                                            "Report.fr3"),
                                {}, fixedMeasure()),
                 LayoutError);
}

TEST(ReportTable, RowTallerThanASheetIsSplitKeepingEveryLine) {
    // 60 lines of 4 mm, a word each: 240 mm in a cell, on sheets with 190 - 6 mm
    // under the head.
    std::string words;
    // Each word such as "слово101" is 8 characters, 12.8 mm, and two words with a space do not fit
    // the 18.4 mm inside the cell. The 60 words therefore give 60 lines of 4 mm.
    for (int i = 1; i <= 60; ++i)
        words += (i > 1 ? " слово" : "слово") + std::to_string(100 + i);
    const Document doc = layOut(kHead +
                                "page paper=A4 orientation=landscape\n"
                                "  table widths=20,20\n"
                                "    head\n      row height=6\n"
                                "        cell span=2 \"Шапка\"\n      end\n    end\n"
                                "    row\n      cell \"" +
                                words +
                                "\"\n"
                                "      cell \"x\"\n    end\n"
                                "  end\n"
                                "end\n");
    // A landscape sheet is 210 mm tall and leaves 184 mm under the 6 mm head. The 240 mm of text
    // runs onto a second sheet, and the head repeats there.
    ASSERT_EQ(doc.pages.size(), 2u);
    std::vector<std::string> printed;
    for (const auto& page : doc.pages) {
        EXPECT_EQ(page.texts.front().text, "Шапка");
        for (const auto& t : page.texts) {
            // 200 mm is the landscape sheet height of 210 less the 10 mm bottom margin.
            EXPECT_LE(t.y + t.height, 200 + 1e-6) << t.text;
            if (t.text.starts_with("слово"))
                printed.push_back(t.text);
        }
    }
    // Every word prints exactly once and in order across the split, none lost or repeated at the
    // sheet break.
    ASSERT_EQ(printed.size(), 60u);
    EXPECT_EQ(printed.front(), "слово101");
    EXPECT_EQ(printed.back(), "слово160");
}
