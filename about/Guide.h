#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user's guide: HTML pages in the folder "guide" of the program folder,
// starting from its contents page. The help window shows them; this is what
// it needs to know of them without a window: which page belongs to a
// section, the pages in the order of the contents, their headings and links,
// and a search over their text.
namespace lun7::about {

inline constexpr std::string_view kGuideFolder = "guide";
inline constexpr std::string_view kGuideContents = "index.html";

// A place in the guide: a page (a file name inside the guide's folder) and
// an anchor on it (empty: the top of the page).
struct GuideTopic {
    std::string page;
    std::string anchor;
    bool operator==(const GuideTopic&) const = default;
};

// The topic of a section of the form (ID_SECTION 1..19): where the guide
// tells what that section takes. Anything else: the contents page.
GuideTopic sectionTopic(int section);
// The contents page.
GuideTopic contentsTopic();

struct GuideHeading {
    std::string anchor;
    std::string text;
};

// One page as the guide's reader sees it.
struct GuidePage {
    std::string file;                   // "entry.html"
    std::string title;                  // its first <h1>, else <title>, else the file name
    std::vector<GuideHeading> headings; // its <h2> with an id, in order
    std::vector<std::string> anchors;   // every id and <a name>
    std::vector<std::string> links;     // every href, as written
    std::vector<std::string> images;    // every <img src>, as written
    std::string text;                   // the text without tags, entities decoded
};

// Reads a page from HTML text (the guide's own pages: well-formed, UTF-8).
GuidePage parseGuidePage(std::string file, std::string_view html);

// A link of a page split into the page it leads to (empty: the same page) and
// its anchor; nullopt for a link that leaves the guide (a scheme such as
// http: or mailto:, or an absolute path).
std::optional<GuideTopic> guideLink(std::string_view href);

// The pages of the guide in folder, the contents page first, then every page
// it links to in the order of its links, then the pages those link to that
// it does not. Throws std::runtime_error when the contents page cannot be read.
std::vector<GuidePage> readGuide(const std::filesystem::path& folder);

// A page where every word of the query occurs, without regard to case.
struct GuideHit {
    std::string page;
    std::string title;
    std::string excerpt; // the text around the first occurrence of the first word
    int count = 0;       // occurrences of the words on the page
};

// The pages holding every word of query (blanks separate words), the most
// occurrences first, then in the order of the guide. No words: no hits.
std::vector<GuideHit> searchGuide(const std::vector<GuidePage>& pages, std::string_view query);

// Lower case for the Latin and Cyrillic letters of a UTF-8 text (Ё as well),
// what the search compares; other characters are kept.
std::string foldCase(std::string_view text);

} // namespace lun7::about
