// The report layout files and the documents laid out from them: the
// protocol's layout as delivered, the messages for a missing or broken file,
// groups, skipped lines, sheets and the text file.
#include "reports/Document.h"
#include "reports/Layout.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lun7::reports;
using lun7::test::TempFolder;

namespace {

// Every character 2 mm wide (3 mm in bold), lines 5 mm high at 10 pt.
TextMeasure fixedMeasure() {
    // The width lambda counts characters and the lineHeight lambda scales with the size, so
    // positions in the document tests come out as whole millimetres.
    TextMeasure m;
    m.width = [](std::string_view text, const TextStyle& style) {
        double chars = 0;
        for (unsigned char c : text)
            chars += (c & 0xC0) != 0x80;
        // The width grows with the point size: 20 plain characters at 10 pt take 40 mm, and one
        // bold character at 8 pt takes 3 × 8 / 10 = 2.4 mm.
        return chars * (style.bold ? 3 : 2) * style.size / 10;
    };
    // At 12 pt a line is 6 mm high. The tests below expect steps of 5 mm because every line they
    // print is 10 pt.
    m.lineHeight = [](const TextStyle& style) { return 5 * style.size / 10; };
    return m;
}

// The order matters: the delivered layout's field list is compared to this vector as a whole, and
// entry() fills its values by these positions.
const std::vector<std::string> kFields = {"PARENT_ID", "ID",           "Form_ID",  "INSTITUTION",
                                          "Section",   "Section_name", "VO",       "VO_NAME",
                                          "KOD_NAME",  "strk",         "err_name", "err_value"};

// A record of T_Control; the fields the layout does not print are fixed.
std::vector<std::string> entry(const std::string& id, const std::string& institution,
                               const std::string& section, const std::string& sectionName,
                               const std::string& vo, const std::string& voName,
                               const std::string& kodName, const std::string& name,
                               const std::string& value) {
    // The id fills both PARENT_ID and ID, and Form_ID and strk are fixed. kodName lands at index 8
    // (KOD_NAME), name and value at err_name and err_value.
    return {id, id, "21", institution, section, sectionName, vo, voName, kodName, "0", name, value};
}

// Each row lists its values in the order of kFields, under the source name the layout's data band
// asks for.
DataSet protocol(std::vector<std::vector<std::string>> rows) {
    return {"T_Control", kFields, std::move(rows)};
}

const LineDef& recordLine(const Layout& layout, std::size_t i) {
    // This assumes the first page holds the title at element 0 and the data band at element 1.
    // at() and std::get throw on any other shape, so a layout that differs fails the test instead
    // of reading out of range.
    return std::get<DataBand>(layout.pages.at(0).elements.at(1)).record.lines.at(i);
}

} // namespace

TEST(ReportLayout, DeliveredProtocolLayoutDescribesThePrintedProtocol) {
    const Layout layout = loadLayout(lun7::test::sample("RezultProverka.fr3"));

    ASSERT_NE(layout.source("T_Control"), nullptr);
    EXPECT_EQ(layout.source("T_Control")->fields, kFields);
    ASSERT_EQ(layout.pages.size(), 1u);
    const PageDef& page = layout.pages[0];
    // Sizes are in millimetres, so 210 × 297 is an A4 sheet upright.
    EXPECT_EQ(page.width, 210);
    EXPECT_EQ(page.height, 297);
    // The 10 mm margins are also where the document tests below expect every line to start, both x
    // and the first y.
    for (double margin : {page.marginLeft, page.marginTop, page.marginRight, page.marginBottom})
        EXPECT_EQ(margin, 10);
    EXPECT_FALSE(page.hidden);
    ASSERT_EQ(page.elements.size(), 2u);

    const auto& title = std::get<StaticBand>(page.elements[0]).band.lines;
    ASSERT_EQ(title.size(), 1u);
    // In a TextPart, false marks literal text and true a field name to fill in (compare err_name
    // below). The title keeps its trailing blank.
    EXPECT_EQ(title[0].parts, (std::vector<TextPart>{{false, "Отчет об ошибках "}}));
    EXPECT_TRUE(title[0].style.bold);

    const auto& data = std::get<DataBand>(page.elements[1]);
    EXPECT_EQ(data.source, "T_Control");
    // The groups nest in the order ID, Section, VO. Each header prints a name field rather than
    // the field it groups by, e.g. ID shows INSTITUTION.
    ASSERT_EQ(data.groups.size(), 3u);
    struct Heading {
        std::string field, shows;
        bool bold, underline;
    };
    const Heading headings[] = {{"ID", "INSTITUTION", true, false},
                                {"Section", "Section_name", true, true},
                                {"VO", "VO_NAME", false, true}};
    // The three headings differ only in style: bold, bold with underline, underline alone.
    // ReportDocument checks the same three styles on the printed lines.
    for (std::size_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(headings[g].field);
        EXPECT_EQ(data.groups[g].field, headings[g].field);
        ASSERT_EQ(data.groups[g].header.lines.size(), 1u);
        const LineDef& h = data.groups[g].header.lines[0];
        EXPECT_EQ(h.parts, (std::vector<TextPart>{{true, headings[g].shows}}));
        EXPECT_EQ(h.style.bold, headings[g].bold);
        EXPECT_EQ(h.style.underline, headings[g].underline);
        EXPECT_TRUE(data.groups[g].footer.lines.empty());
    }

    ASSERT_EQ(data.record.lines.size(), 3u);
    EXPECT_EQ(recordLine(layout, 0).parts,
              (std::vector<TextPart>{{false, "Формула контроля: "}, {true, "err_name"}}));
    EXPECT_EQ(
        recordLine(layout, 1).parts,
        (std::vector<TextPart>{{false, std::string(19, ' ') + "Ошибка: "}, {true, "err_value"}}));
    EXPECT_EQ(recordLine(layout, 2).parts, (std::vector<TextPart>{{true, "KOD_NAME"}}));
    // The third record line is dropped when KOD_NAME equals the two-character text '' that the
    // protocol data carry for an entry without a classifier row.
    ASSERT_TRUE(recordLine(layout, 2).skipIf);
    EXPECT_EQ(recordLine(layout, 2).skipIf->field, "KOD_NAME");
    EXPECT_EQ(recordLine(layout, 2).skipIf->value, "''");
    for (std::size_t i = 0; i < 3; ++i) {
        const TextStyle& s = recordLine(layout, i).style;
        EXPECT_FALSE(s.bold || s.underline || s.italic);
        EXPECT_EQ(s.family, "Arial");
        EXPECT_EQ(s.size, 10);
    }
}

TEST(ReportLayout, MissingFileIsReportedWithItsPath) {
    // With Db::None the folder is created empty, so the path names a file that does not exist.
    TempFolder folder(TempFolder::Db::None);
    const auto path = folder.file("RezultProverka.fr3");
    try {
        loadLayout(path);
        FAIL() << "no error";
    } catch (const LayoutError& e) {
        // The message carries the full path, so the user can see where the layout was looked for.
        EXPECT_EQ(std::string(e.what()), "Не найден файл макета " + path.string());
    }
}

TEST(ReportLayout, BrokenFileNamesTheLineAndWhatIsWrong) {
    const std::string head = "layout 1\n"
                             "source T a b\n"; // lines 1-2
    struct Case {
        std::string text;
        int line;
        std::string reason;
    };
    const Case cases[] = {
        {"", 1, "должен начинаться строкой «layout 1»"},
        {"# layout\nsource T a\n", 2, "должен начинаться строкой «layout 1»"},
        {"layout 2\n", 1, "неизвестная версия макета «2»"},
        {head + "page\n  title\n    line \"open\n  end\nend\n", 5, "не закрыты кавычки"},
        {head + "page paper=B7\nend\n", 3, "неверное значение «B7» параметра «paper»"},
        {head + "page margins=10,10\nend\n", 3, "неверное значение «10,10» параметра «margins»"},
        {head + "page margins=120\nend\n", 3, "поля страницы не оставляют места"},
        {head + "page colour=red\nend\n", 3, "неизвестный параметр «colour»"},
        {head + "page\n  data T\n    line bold\n  end\nend\n", 5, "нет текста в кавычках"},
        {head + "page\n  data T\n    line \"[c]\"\n  end\nend\n", 5,
         "в источнике данных «T» нет поля «c»"},
        {head + "page\n  data T\n    line \"x\" skip-if c=\"1\"\n  end\nend\n", 5, "нет поля «c»"},
        {head + "page\n  data T\n    line \"[a\"\n  end\nend\n", 5, "не закрыта скобка «[»"},
        {head + "page\n  data U\n    line \"x\"\n  end\nend\n", 4, "источник данных «U» не описан"},
        {head + "page\n  group c\n    data T\n    end\n  end\nend\n", 4, "нет поля «c»"},
        {head + "page\n  group a\n    header\n    end\n  end\nend\n", 4, "в группе нет блока data"},
        {head + "page\n  group a\n    data T\n    end\n    header\n    end\n  end\nend\n", 7,
         "«header» группы стоит один раз перед"},
        {head + "page\n  title\n    line \"[a]\"\n  end\nend\n", 5, "в заголовке нет записи"},
        {head + "page\n  title\n    line \"x\"\n  end\n", 3, "блок «page» не закрыт словом end"},
        {head + "page\nend\nend\n", 5, "лишнее слово «end»"},
        {head + "page\n  tittle\n  end\nend\n", 4, "здесь не может стоять «tittle»"},
        {head + "source T c\n", 3, "источник данных «T» уже описан"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The second argument appears only in the messages, as the file name.
            parseLayout(c.text, "RezultProverka.fr3");
            ADD_FAILURE() << "no error";
        } catch (const LayoutError& e) {
            const std::string what = e.what();
            const std::string where =
                "Ошибка в файле макета RezultProverka.fr3, строка " + std::to_string(c.line) + ": ";
            // The prefix must match exactly, so every message starts with the file name and the
            // line number before the reason.
            EXPECT_EQ(what.substr(0, where.size()), where) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

TEST(ReportLayout, OptionsQuotesAndBracketsAreRead) {
    // The text starts with a UTF-8 byte-order mark, uses CRLF endings and has no final newline,
    // and the parser must take all three. Outside quotes, # starts a comment.
    const Layout layout = parseLayout("\xEF\xBB\xBFlayout 1\r\n"
                                      "source S f g\r\n"
                                      "page paper=150x100 orientation=landscape margins=5,6,7,8 "
                                      "font=\"Times New Roman\" size=8 hidden\r\n"
                                      "  data S # one line per record\r\n"
                                      "    line italic size=12 align=right "
                                      "\"\\\"[[x] [ f ]\\\\ #\"\r\n"
                                      "  end\r\n"
                                      "end",
                                      "x");
    const PageDef& page = layout.pages.at(0);
    // The paper 150x100 is already wider than high, so landscape leaves it as it is. The four
    // margins are read in the order left, top, right, bottom.
    EXPECT_EQ(page.width, 150);
    EXPECT_EQ(page.height, 100);
    EXPECT_EQ(page.marginLeft, 5);
    EXPECT_EQ(page.marginTop, 6);
    EXPECT_EQ(page.marginRight, 7);
    EXPECT_EQ(page.marginBottom, 8);
    EXPECT_TRUE(page.hidden);
    const LineDef& line = std::get<DataBand>(page.elements.at(0)).record.lines.at(0);
    EXPECT_EQ(line.parts, (std::vector<TextPart>{{false, "\"[x] "}, {true, "f"}, {false, "\\ #"}}));
    // The family comes from the page's font, while the line's size=12 overrides the page's size=8.
    EXPECT_EQ(line.style.family, "Times New Roman");
    EXPECT_EQ(line.style.size, 12);
    EXPECT_TRUE(line.style.italic);
    EXPECT_EQ(line.align, Align::Right);

    // Landscape turns a portrait paper, portrait a landscape one.
    const Layout turned = parseLayout("layout 1\npage paper=A4 orientation=landscape\nend\n"
                                      "page paper=300x200 orientation=portrait\nend\n",
                                      "x");
    // Orientation swaps the sides only when they disagree with it: A4 (210 × 297) in landscape
    // becomes 297 × 210, and 300x200 in portrait becomes 200 × 300.
    EXPECT_EQ(turned.pages.at(0).width, 297);
    EXPECT_EQ(turned.pages.at(0).height, 210);
    EXPECT_EQ(turned.pages.at(1).width, 200);
    EXPECT_EQ(turned.pages.at(1).height, 300);
}

TEST(ReportDocument, ProtocolGroupsEntriesAndSkipsTheEmptyClassifierLine) {
    const Layout layout = loadLayout(lun7::test::sample("RezultProverka.fr3"));
    // The rows are already sorted by the group fields, because headers are printed when a group
    // value changes between consecutive records.
    const DataSet data = protocol({
        entry("1", "Университет", "0", "Контроль между разделами", "0", "Без учета формы обучения",
              "''", "Раздел 2.2 = Раздел 2.1.2", "5 = 4"),
        entry("1", "Университет", "6", "Раздел 2.2. Движение", "1", "Очная", "''", "Графа 3",
              "1 = 2"),
        entry("1", "Университет", "6", "Раздел 2.2. Движение", "1", "Очная",
              "01.03.02 Прикладная математика", "Графа 4", "3 <= 2"),
        entry("1", "Университет", "6", "Раздел 2.2. Движение", "3", "Очно-заочная", "''", "Графа 5",
              "7 = 8"),
        entry("2", "Филиал", "6", "Раздел 2.2. Движение", "3", "Очно-заочная", "''", "Графа 6",
              "0 = 1"),
    });
    const Document doc = layoutDocument(layout, {data}, fixedMeasure());

    const std::string gap(19, ' ');
    // Headers appear only on a change: the third entry repeats institution, section and form, so
    // it prints no header. The fifth changes only ID, yet all three headers print again, because
    // inner groups restart under a new outer one. The KOD_NAME line follows only the entry that
    // has a classifier name.
    EXPECT_EQ(documentText(doc), "Отчет об ошибках \n"
                                 "Университет\n"
                                 "Контроль между разделами\n"
                                 "Без учета формы обучения\n"
                                 "Формула контроля: Раздел 2.2 = Раздел 2.1.2\n" +
                                     gap +
                                     "Ошибка: 5 = 4\n"
                                     "Раздел 2.2. Движение\n"
                                     "Очная\n"
                                     "Формула контроля: Графа 3\n" +
                                     gap +
                                     "Ошибка: 1 = 2\n"
                                     "Формула контроля: Графа 4\n" +
                                     gap +
                                     "Ошибка: 3 <= 2\n"
                                     "01.03.02 Прикладная математика\n"
                                     "Очно-заочная\n"
                                     "Формула контроля: Графа 5\n" +
                                     gap +
                                     "Ошибка: 7 = 8\n"
                                     "Филиал\n"
                                     "Раздел 2.2. Движение\n"
                                     "Очно-заочная\n"
                                     "Формула контроля: Графа 6\n" +
                                     gap + "Ошибка: 0 = 1\n");

    // On the sheet the lines follow one another from the top margin, each
    // line as high as the measure says; a skipped line leaves no gap.
    ASSERT_EQ(doc.pages.size(), 1u);
    // The 22 lines need 110 mm of the 277 mm printable height, so a single sheet holds them all.
    const auto& texts = doc.pages[0].texts;
    ASSERT_EQ(texts.size(), doc.lines.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].text);
        EXPECT_EQ(texts[i].text, doc.lines[i]);
        // The lines stack with no gaps, so the fifth line (i = 4) sits at 10 + 20 = 30 mm. The
        // skipped KOD_NAME lines take up no space.
        EXPECT_DOUBLE_EQ(texts[i].y, 10 + 5.0 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(texts[i].x, 10);
        EXPECT_DOUBLE_EQ(texts[i].height, 5);
    }
    // The lines, in order, are the title, the institution, the section name, the form name and the
    // first record line, each styled by its band.
    EXPECT_TRUE(texts[0].style.bold);
    EXPECT_TRUE(texts[1].style.bold && !texts[1].style.underline);
    EXPECT_TRUE(texts[2].style.bold && texts[2].style.underline);
    EXPECT_TRUE(!texts[3].style.bold && texts[3].style.underline);
    EXPECT_FALSE(texts[4].style.bold || texts[4].style.underline);
}

TEST(ReportDocument, LongLinesWrapAtBlanksAndBandsMoveToTheNextSheetWhole) {
    // Printable area 40 × 27 mm: 20 characters of 2 mm, 5 lines of 5 mm.
    const Layout layout = parseLayout("layout 1\n"
                                      "source S g t\n"
                                      "page paper=60x47 margins=10\n"
                                      "  group g\n"
                                      "    header\n"
                                      "      line \"== [g]\"\n"
                                      "    end\n"
                                      "    data S\n"
                                      "      line \"   [t]\"\n"
                                      "      line \"-\"\n"
                                      "    end\n"
                                      "    footer\n"
                                      "      line align=right \"end [g]\"\n"
                                      "    end\n"
                                      "  end\n"
                                      "end\n",
                                      "x");
    // Group A has two records and group B one, so the test exercises a footer, a new header and
    // page breaks inside one group.
    const DataSet data{"S",
                       {"g", "t"},
                       {{"A", "one two three four five six"},
                        {"A", "seven"},
                        {"B", "abcdefghijklmnopqrstuvwxyz"}}};
    const Document doc = layoutDocument(layout, {data}, fixedMeasure());

    struct Expected {
        std::size_t page;
        double x, y;
        std::string text;
    };
    // The first record's text is 30 characters (60 mm). Adding " four" to "   one two three" would
    // make 21 characters, so the line breaks there. On sheet 0 the next line would start at y 30
    // and the second at 35, ending at 40, past the 37 mm bottom, so the whole record moves on.
    // Header B would fit at y 25 on sheet 1, but it cannot stay apart from its record. "
    // abcdefghijklmnopq" is exactly 20 characters (40 mm).
    const Expected expected[] = {
        {0, 10, 10, "== A"},
        {0, 10, 15, "   one two three"}, // the leading blanks stay, the break's blank goes
        {0, 10, 20, "four five six"},
        {0, 10, 25, "-"},
        // The second record's two lines do not both fit: both go over.
        {1, 10, 10, "   seven"},
        {1, 10, 15, "-"},
        {1, 40, 20, "end A"}, // right-aligned: 10 + 40 - 5 × 2
        // The next group's header goes over with its first record, whose
        // too-long word is cut where the width ends.
        {2, 10, 10, "== B"},
        {2, 10, 15, "   abcdefghijklmnopq"},
        {2, 10, 20, "rstuvwxyz"},
        {2, 10, 25, "-"},
        {2, 40, 30, "end B"},
    };
    // The texts of all sheets are flattened together with their page index, so both the order and
    // the page breaks are checked.
    std::vector<Expected> actual;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        // Every sheet, including those added by breaks, keeps the layout's paper size.
        EXPECT_EQ(doc.pages[p].width, 60);
        EXPECT_EQ(doc.pages[p].height, 47);
        for (const auto& t : doc.pages[p].texts)
            actual.push_back({p, t.x, t.y, t.text});
    }
    ASSERT_EQ(actual.size(), std::size(expected));
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(actual[i].page, expected[i].page);
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_DOUBLE_EQ(actual[i].x, expected[i].x);
        EXPECT_DOUBLE_EQ(actual[i].y, expected[i].y);
    }
    // The text file keeps every line whole.
    EXPECT_EQ(doc.lines.at(1), "   one two three four five six");
}

TEST(ReportDocument, DataThatDoNotMatchTheLayoutAreRefused) {
    const Layout layout = loadLayout(lun7::test::sample("RezultProverka.fr3"));
    // With no data sets at all, the layout's T_Control source has nothing to read from, so the
    // call throws.
    EXPECT_THROW(layoutDocument(layout, {}, fixedMeasure()), LayoutError);
    DataSet lacking = protocol({});
    // Dropping the last field removes err_value, the field the error message names.
    lacking.fields.pop_back();
    try {
        layoutDocument(layout, {lacking}, fixedMeasure());
        FAIL() << "no error";
    } catch (const LayoutError& e) {
        EXPECT_EQ(std::string(e.what()), "В данных источника «T_Control» нет поля «err_value»");
    }
    // No record: the title alone, on one sheet.
    const Document doc = layoutDocument(layout, {protocol({})}, fixedMeasure());
    // With an empty data set only the static title band prints: no group header or record lines,
    // and no further sheet.
    EXPECT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(documentText(doc), "Отчет об ошибках \n");
}
