// The about box's facts (the version of the build, the address lines) and the
// user's guide as it is shipped: every page reachable from the contents,
// every link and picture resolving, every section of the form with its topic.
#include "about/AboutFacts.h"
#include "about/Guide.h"
#include "core/FileText.h"
#include "core/Version.h"
#include "schema/Domains.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

using namespace lun7;
using namespace lun7::about;
namespace fs = std::filesystem;

namespace {

const fs::path kGuide = fs::path(LUN7_SOURCE_DIR) / "guide" / "html";

struct VersionCase {
    const char* version;
    const char* shown;
};

} // namespace

TEST(About, VersionTextIsFourNumbersOrNone) {
    const VersionCase cases[] = {
        {"2.5.0.17", "2.5.0.17"},               // a file version of four parts, as it is
        {"1.0.0.1", "1.0.0.1"},                 //
        {"2.5", "2.5.0.0"},                     // parts left out are 0
        {"3", "3.0.0.0"},                       //
        {"02.05.00.017", "2.5.0.17"},           // no leading zeros
        {"65535.0.0.65535", "65535.0.0.65535"}, // the largest half of a version word
        {"", "0.0.0.0"},                        // a project without a version
        {"65536.0.0.0", "0.0.0.0"},             // no version word holds it
        {"1.2.3.4.5", "0.0.0.0"},               // five parts
        {"1..2", "0.0.0.0"},                    // an empty part
        {"1.2.", "0.0.0.0"},                    //
        {"1.2-beta", "0.0.0.0"},                // not a number
        {" 1.2", "0.0.0.0"},                    //
        {"-1.0", "0.0.0.0"},                    //
        {"000001.0", "0.0.0.0"},                // more digits than a 16-bit half can have
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionText(c.version), c.shown) << '"' << c.version << '"';
}

TEST(About, ProgramVersionComesFromTheBuild) {
    EXPECT_EQ(programVersion(), versionText(kVersion));
    EXPECT_NE(programVersion(), "0.0.0.0") << "the project names its version: " << kVersion;
}

TEST(About, AddressLinesShowADashWhileEmpty) {
    struct Case {
        bool email;
        const char* setting;
        const char* text;
        const char* target;
    };
    const Case cases[] = {
        {false, "", "—", ""},
        {false, "   ", "—", ""},
        {false, "https://lun7.example.org/", "https://lun7.example.org/",
         "https://lun7.example.org/"},
        {false, "www.example.org", "www.example.org", "http://www.example.org"},
        {true, "", "—", ""},
        {true, "help@example.org", "help@example.org", "mailto:help@example.org"},
        {true, "mailto:help@example.org", "help@example.org", "mailto:help@example.org"},
        {true, "mailto:", "—", ""},
    };
    for (const auto& c : cases) {
        const AddressLine line = c.email ? emailLine(c.setting) : webSiteLine(c.setting);
        EXPECT_EQ(line.text, c.text) << c.setting;
        EXPECT_EQ(line.target, c.target) << c.setting;
    }
}

TEST(About, CliPrintsTheVersion) {
    // The shell runs the built CLI with stderr merged into the pipe, so any error text would spoil
    // the expected single line.
    const std::string command = std::string(LUN7_CLI_PATH) + " --version 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    // fread returns 0 at the end of the output, which ends the loop; partial reads are appended by
    // their actual length.
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // pclose returns the shell's wait status, so WEXITSTATUS is needed to get the CLI's exit code.
    const int status = pclose(pipe);
    EXPECT_EQ(out, "lun7cli " + programVersion() + "\n");
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- The guide's reader --------------------------------------------------

TEST(GuideReader, ReadsTitleHeadingsAnchorsLinksAndText) {
    // The page's h1 wins over <title> for the title. Only h2 headings with an id are listed; the
    // h1 and the h2 without an id are not. Anchors come from both id and name attributes, in
    // document order. The style block and the comment are skipped, so the link inside the comment
    // is not collected. Upper-case tags and attributes (IMG SRC) are read, and named and numeric
    // entities are decoded.
    const GuidePage page = parseGuidePage(
        "p.html", "<!DOCTYPE html><html><head><title>Заголовок окна</title>"
                  "<style>h1 { color: red; }</style></head><body>"
                  "<h1>Ввод &laquo;чисел&raquo;</h1><!-- <a href=\"hidden.html\"> -->"
                  "<p>Первый&nbsp;абзац &amp; <a href='other.html#x'>ссылка</a>.</p>"
                  "<h2 id=\"keys\">Клавиши <kbd>F1</kbd></h2><h2>Без якоря</h2>"
                  "<a name=\"old\"></a><IMG SRC=\"img/a.png\" alt=\"a\"><p>&#1025;&#x451;</p>"
                  "</body></html>");
    EXPECT_EQ(page.title, "Ввод «чисел»");
    ASSERT_EQ(page.headings.size(), 1u);
    EXPECT_EQ(page.headings[0].anchor, "keys");
    EXPECT_EQ(page.headings[0].text, "Клавиши F1");
    EXPECT_EQ(page.anchors, (std::vector<std::string>{"keys", "old"}));
    EXPECT_EQ(page.links, (std::vector<std::string>{"other.html#x"}));
    EXPECT_EQ(page.images, (std::vector<std::string>{"img/a.png"}));
    // The text joins the headings and the body with single spaces, and &nbsp; becomes an ordinary
    // space.
    EXPECT_EQ(page.text, "Ввод «чисел» Первый абзац & ссылка. Клавиши F1 Без якоря Ёё");
    // Without a heading the title of the document names the page, else its file.
    EXPECT_EQ(parseGuidePage("t.html", "<title>Окно</title><p>x</p>").title, "Окно");
    EXPECT_EQ(parseGuidePage("t.html", "<p>x</p>").title, "t.html");
}

// Only relative page links, with an optional fragment, stay inside the guide. A bare fragment
// gives an empty page, meaning the page that holds the link. Schemes, absolute paths and the empty
// href give nullopt.
TEST(GuideReader, LinksInsideAndOutsideTheGuide) {
    const std::map<std::string, std::optional<GuideTopic>> cases = {
        {"entry.html", GuideTopic{"entry.html", ""}},
        {"entry.html#klavishi", GuideTopic{"entry.html", "klavishi"}},
        {"#klavishi", GuideTopic{"", "klavishi"}},
        {"http://example.org/", std::nullopt},
        {"mailto:help@example.org", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [href, topic] : cases)
        EXPECT_EQ(guideLink(href), topic) << href;
}

// Every word of the query must occur on a page, compared with case folded and ё read as е; pages
// are ranked by their number of occurrences. For "копия", a.html has three (heading, "Копия",
// "копия") and b.html one, so a.html comes first.
TEST(GuideReader, SearchFindsEveryWordWithoutRegardToCase) {
    const std::vector<GuidePage> pages = {
        parseGuidePage("a.html", "<h1>Резервная копия</h1><p>Копия базы. Ещё копия.</p>"),
        parseGuidePage("b.html", "<h1>Контроль</h1><p>РЕЗЕРВНАЯ КОПИЯ перед загрузкой.</p>"),
        parseGuidePage("c.html", "<h1>Ввод</h1><p>Ёлка и елка; Tab и TAB.</p>"),
    };
    const auto files = [&](std::string_view query) {
        std::vector<std::string> found;
        for (const GuideHit& hit : searchGuide(pages, query))
            found.push_back(hit.page);
        return found;
    };
    // The most occurrences first.
    EXPECT_EQ(files("копия"), (std::vector<std::string>{"a.html", "b.html"}));
    EXPECT_EQ(files("резервная  КОПИЯ"), (std::vector<std::string>{"a.html", "b.html"}));
    EXPECT_EQ(files("копия загрузкой"), (std::vector<std::string>{"b.html"}));
    EXPECT_EQ(files("ёлка"), (std::vector<std::string>{"c.html"}));
    // "Ёлка" and "елка" both fold to "елка", so c.html counts 2.
    EXPECT_EQ(searchGuide(pages, "елка").front().count, 2);
    EXPECT_EQ(files("tab"), (std::vector<std::string>{"c.html"}));
    EXPECT_TRUE(files("   ").empty());
    EXPECT_TRUE(files("протокол").empty());
    const GuideHit hit = searchGuide(pages, "загрузкой").front();
    EXPECT_EQ(hit.title, "Контроль");
    EXPECT_NE(hit.excerpt.find("перед загрузкой"), std::string::npos) << hit.excerpt;
}

// Upper-case Cyrillic and Latin letters fold to lower case and Ё to е; each pair takes the same
// number of UTF-8 bytes, so the size is kept. Digits and № stay as they are.
TEST(GuideReader, FoldsLatinAndCyrillicCaseKeepingTheLength) {
    const std::string upper = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ ABC 7 №";
    const std::string folded = foldCase(upper);
    EXPECT_EQ(folded, "абвгдеежзийклмнопрстуфхцчшщъыьэюя abc 7 №");
    EXPECT_EQ(folded.size(), upper.size());
}

// ---- The guide as shipped ----------------------------------------------------

TEST(Guide, ContentsLinksEveryPage) {
    // readGuide starts from the contents page, which is pages.front(). Every .html file in the
    // folder must be read, and every one but the contents must be linked directly from the
    // contents.
    const std::vector<GuidePage> pages = readGuide(kGuide);
    std::set<std::string> linked;
    for (const std::string& href : pages.front().links)
        if (auto topic = guideLink(href))
            linked.insert(topic->page);
    std::set<std::string> read;
    for (const GuidePage& page : pages)
        read.insert(page.file);
    for (const auto& entry : fs::directory_iterator(kGuide)) {
        if (entry.path().extension() != ".html")
            continue;
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(read.count(file)) << file << " is not reached from the contents";
        if (file != kGuideContents) {
            EXPECT_TRUE(linked.count(file)) << file << " is not on the contents page";
        }
    }
}

// First all anchors are gathered per file, so links may point forward to pages read later. A title
// equal to the file name means the page had neither an h1 nor a <title>.
TEST(Guide, EveryLinkAndPictureResolves) {
    const std::vector<GuidePage> pages = readGuide(kGuide);
    std::map<std::string, std::set<std::string>> anchors;
    for (const GuidePage& page : pages) {
        anchors[page.file].insert(page.anchors.begin(), page.anchors.end());
        EXPECT_EQ(std::set<std::string>(page.anchors.begin(), page.anchors.end()).size(),
                  page.anchors.size())
            << page.file << " repeats an anchor";
        EXPECT_NE(page.title, page.file) << page.file << " has no heading";
    }
    std::set<std::string> pictures;
    for (const GuidePage& page : pages) {
        for (const std::string& href : page.links) {
            const auto topic = guideLink(href);
            if (!topic) {
                ADD_FAILURE() << page.file << ": " << href << " leaves the guide";
                continue;
            }
            // An empty page in the topic refers to the page that holds the link.
            const std::string target = topic->page.empty() ? page.file : topic->page;
            // ASSERT ends the whole test at the first link to a page that was not read, since
            // looking up its anchors would be meaningless.
            ASSERT_TRUE(anchors.count(target)) << page.file << ": " << href << " has no page";
            if (!topic->anchor.empty()) {
                EXPECT_TRUE(anchors[target].count(topic->anchor))
                    << page.file << ": " << href << " has no anchor";
            }
        }
        for (const std::string& src : page.images) {
            EXPECT_TRUE(fs::is_regular_file(kGuide / src)) << page.file << ": " << src;
            pictures.insert(fs::path(src).filename().string());
        }
    }
    // Every picture of the guide is shown somewhere (none left behind).
    for (const auto& entry : fs::directory_iterator(kGuide / "img"))
        EXPECT_TRUE(pictures.count(entry.path().filename().string()))
            << entry.path().filename() << " is shown on no page";
}

// Each section of schema::kSections must map to a heading on its guide page whose text ends with
// the section's code, and no two sections may share an anchor.
TEST(Guide, EverySectionHasItsTopic) {
    const std::vector<GuidePage> pages = readGuide(kGuide);
    std::map<std::string, const GuidePage*> byFile;
    for (const GuidePage& page : pages)
        byFile[page.file] = &page;
    std::set<std::string> seen;
    for (const schema::SectionInfo& section : schema::kSections) {
        const GuideTopic topic = sectionTopic(section.id);
        ASSERT_TRUE(byFile.count(topic.page)) << section.code;
        const GuidePage& page = *byFile[topic.page];
        bool found = false;
        for (const GuideHeading& h : page.headings)
            if (h.anchor == topic.anchor) {
                found = true;
                // The heading names the section it belongs to.
                EXPECT_NE(h.text.find(std::string(section.code)), std::string::npos)
                    << h.text << " for " << section.code;
                EXPECT_TRUE(h.text.ends_with(std::string(section.code))) << h.text;
            }
        EXPECT_TRUE(found) << section.code << ": " << topic.page << "#" << topic.anchor;
        EXPECT_TRUE(seen.insert(topic.anchor).second) << section.code;
    }
    // Section ids outside 1..kSectionCount fall back to the contents topic.
    EXPECT_EQ(sectionTopic(0), contentsTopic());
    EXPECT_EQ(sectionTopic(schema::kSectionCount + 1), contentsTopic());
}
