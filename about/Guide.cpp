/*
 * Reads the HTML user guide from a folder into plain-text pages and searches them. readGuide
 * parses the contents page with parseGuidePage, then every local page its links reach, breadth
 * first. parseGuidePage is a small tag scanner that collects text, title, anchors, links, images
 * and h2 headings. searchGuide matches query words against case-folded page text and builds ranked
 * excerpts; foldCase keeps every byte offset, so a match found in folded text can be cut from the
 * original. sectionTopic and guideLink turn form sections and hrefs into page and anchor pairs.
 */
#include "Guide.h"

#include "core/FileText.h"
#include "schema/Domains.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>

namespace lun7::about {

namespace {

// The page that tells what each section of the form takes, one anchor per
// section named after its code ("razdel-2-1-3").
constexpr std::string_view kSectionsPage = "sections.html";

// Dots become dashes: "2.1.3" gives "razdel-2-1-3".
std::string sectionAnchor(std::string_view code) {
    std::string anchor = "razdel-";
    for (char c : code)
        anchor += c == '.' ? '-' : c;
    return anchor;
}

void appendUtf8(std::string& out, unsigned cp) {
    // Zero, surrogates and values past the Unicode range are written as U+FFFD. All other values
    // are encoded in one to four bytes using the standard UTF-8 layout.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Text between tags with its entities decoded; an unknown entity is kept as written.
std::string decodeEntities(std::string_view text) {
    static const std::map<std::string_view, unsigned> named = {
        {"amp", '&'},     {"lt", '<'},     {"gt", '>'},        {"quot", '"'},
        {"apos", '\''},   {"nbsp", 0xA0},  {"mdash", 0x2014},  {"ndash", 0x2013},
        {"laquo", 0xAB},  {"raquo", 0xBB}, {"hellip", 0x2026}, {"rarr", 0x2192},
        {"larr", 0x2190}, {"times", 0xD7}, {"copy", 0xA9},     {"nbhy", 0x2011},
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // An ampersand with no semicolon within the next 10 characters is not an entity. It is
        // copied and scanning goes on from the next character, so the text after it comes through
        // as written.
        const std::size_t semi = text.find(';', i);
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        std::optional<unsigned> cp;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            unsigned v = 0;
            // A number needs at least one digit after "#x", so "&#x;" is kept as written. Reading
            // stops with a refusal at the next digit once the value has passed 0x10FFFF, so the
            // value cannot overflow. A value whose last digit takes it past that range becomes
            // U+FFFD in appendUtf8.
            bool ok = name.size() > (hex ? 2u : 1u);
            for (char c : name.substr(hex ? 2 : 1)) {
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d < 0 || v > 0x10FFFF) {
                    ok = false;
                    break;
                }
                v = v * (hex ? 16 : 10) + unsigned(d);
            }
            if (ok)
                cp = v;
        } else if (auto it = named.find(name); it != named.end()) {
            cp = it->second;
        }
        if (!cp) {
            out += '&';
            continue;
        }
        // A no-break space is written as a plain space, so collapseBlanks and word search treat it
        // as a gap. Then i moves to the semicolon and the loop steps past it; "&#x41;" gives "A".
        appendUtf8(out, *cp == 0xA0 ? ' ' : *cp);
        i = semi;
    }
    return out;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

struct Tag {
    std::string name; // lower case, without "/"
    bool closing = false;
    std::map<std::string, std::string> attributes; // names in lower case, values decoded
};

// Reads the text between < and >. For example, a href="x.html" NAME=top gives name "a" with href
// "x.html" and name "top". A "/" after the name or between attributes is skipped like a blank. An
// attribute with no "=" gets an empty value, and an unclosed quote takes the rest of the tag.
Tag parseTag(std::string_view inside) {
    Tag tag;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (i < inside.size() && inside[i] == '/') {
        tag.closing = true;
        ++i;
    }
    std::size_t start = i;
    while (i < inside.size() && !blank(inside[i]) && inside[i] != '/')
        ++i;
    tag.name = lowerAscii(inside.substr(start, i - start));
    while (i < inside.size()) {
        while (i < inside.size() && (blank(inside[i]) || inside[i] == '/'))
            ++i;
        start = i;
        while (i < inside.size() && !blank(inside[i]) && inside[i] != '=' && inside[i] != '/')
            ++i;
        const std::string name = lowerAscii(inside.substr(start, i - start));
        while (i < inside.size() && blank(inside[i]))
            ++i;
        std::string value;
        if (i < inside.size() && inside[i] == '=') {
            ++i;
            while (i < inside.size() && blank(inside[i]))
                ++i;
            if (i < inside.size() && (inside[i] == '"' || inside[i] == '\'')) {
                const char quote = inside[i++];
                const std::size_t end = std::min(inside.find(quote, i), inside.size());
                value = decodeEntities(inside.substr(i, end - i));
                i = end + 1;
            } else {
                start = i;
                while (i < inside.size() && !blank(inside[i]))
                    ++i;
                value = decodeEntities(inside.substr(start, i - start));
            }
        }
        // A later attribute with the same name overwrites the earlier one.
        if (!name.empty())
            tag.attributes[name] = value;
    }
    return tag;
}

// Tags after which the words of the text do not run on.
bool breaksText(const std::string& name) {
    static const std::set<std::string> blocks = {
        "p",  "br", "li", "ul", "ol", "div", "h1",    "h2",         "h3",  "h4",
        "tr", "td", "th", "dt", "dd", "pre", "table", "blockquote", "img", "hr"};
    return blocks.count(name) != 0;
}

void collapseBlanks(std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Starting as if after a blank drops leading blanks. Runs of blanks collapse to one space and
    // a trailing space is removed, so "  a \n b " gives "a b".
    bool blank = true;
    for (char c : text) {
        const bool isBlank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (isBlank) {
            if (!blank)
                out += ' ';
            blank = true;
        } else {
            out += c;
            blank = false;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    text = std::move(out);
}

std::string collapsed(std::string text) {
    collapseBlanks(text);
    return text;
}

// Back to the start of the UTF-8 character holding byte at.
std::size_t characterStart(std::string_view text, std::size_t at) {
    // Steps back over UTF-8 continuation bytes; a position at or past the end is returned
    // unchanged.
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

std::vector<std::string> queryWords(std::string_view query) {
    std::vector<std::string> words;
    std::string word;
    // The query is folded the same way as the page text. A space is appended so the last word is
    // flushed, and blanks only separate words, so no word is ever empty.
    for (char c : foldCase(query) + ' ') {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

int occurrences(std::string_view text, std::string_view word) {
    int n = 0;
    // Counts non-overlapping matches, resuming after the end of each one.
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + word.size()))
        ++n;
    return n;
}

} // namespace

GuideTopic sectionTopic(int section) {
    // A section that schema::sectionInfo does not know falls back to the guide's contents page.
    if (const schema::SectionInfo* info = schema::sectionInfo(section))
        return {std::string(kSectionsPage), sectionAnchor(info->code)};
    return contentsTopic();
}

GuideTopic contentsTopic() {
    return {std::string(kGuideContents), {}};
}

std::string foldCase(std::string_view text) {
    // Every letter keeps its length in bytes, so a place found in the folded
    // text is the same place in the original.
    std::string out(text);
    // ASCII letters are lowered in place. For the two-byte Cyrillic capitals, the lead or trail
    // byte shifts to the lower-case form, which has the same length. Ё and ё both become е, so
    // either spelling matches.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b >= 'A' && b <= 'Z') {
            out[i] = char(b - 'A' + 'a');
        } else if ((b == 0xD0 || b == 0xD1) && i + 1 < out.size()) {
            const auto c = static_cast<unsigned char>(out[i + 1]);
            if (b == 0xD0 && c >= 0x90 && c <= 0x9F) { // А..П
                out[i + 1] = char(c + 0x20);
            } else if (b == 0xD0 && c >= 0xA0 && c <= 0xAF) { // Р..Я
                out[i] = char(0xD1);
                out[i + 1] = char(c - 0x20);
            } else if ((b == 0xD0 && c == 0x81) || (b == 0xD1 && c == 0x91)) { // Ё, ё: е
                out[i] = char(0xD0);
                out[i + 1] = char(0xB5);
            }
            // The trail byte is skipped whether or not it changed, so it is never read as a lead
            // byte.
            ++i;
        }
    }
    return out;
}

GuidePage parseGuidePage(std::string file, std::string_view html) {
    GuidePage page;
    page.file = std::move(file);
    std::string titleTag, h1, h2;
    std::string h2Anchor;
    std::string skippedTag; // the element left out of the text, until it closes
    // Sets where scanned text goes: Title text goes only to titleTag, H1 and H2 text goes to its
    // heading and to the page text, and Skipped text goes nowhere.
    enum class In { Text, Title, H1, H2, Skipped } in = In::Text;
    bool seenH1 = false;
    std::size_t i = 0;
    auto addText = [&](std::string_view raw) {
        const std::string decoded = decodeEntities(raw);
        switch (in) {
        case In::Title:
            titleTag += decoded;
            return;
        case In::Skipped:
            return;
        case In::H1:
            h1 += decoded;
            break;
        case In::H2:
            h2 += decoded;
            break;
        case In::Text:
            break;
        }
        page.text += decoded;
    };
    while (i < html.size()) {
        const std::size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            addText(html.substr(i));
            break;
        }
        addText(html.substr(i, lt - i));
        // A comment is dropped up to its "-->"; an unclosed comment drops the rest of the page.
        if (html.substr(lt, 4) == "<!--") {
            const std::size_t end = html.find("-->", lt + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const std::size_t gt = html.find('>', lt);
        // A "<" with no ">" after it ends the scan, and the text after it is not added.
        if (gt == std::string_view::npos)
            break;
        const Tag tag = parseTag(html.substr(lt + 1, gt - lt - 1));
        i = gt + 1;
        // Empty names and declarations such as <!DOCTYPE> are passed over without changing state.
        if (tag.name.empty() || tag.name[0] == '!')
            continue;
        if (!tag.closing) {
            // Anchors come from id on any opening tag and from name on <a>. Links come from href
            // and images from src. All of these are collected even inside skipped parts.
            if (auto it = tag.attributes.find("id"); it != tag.attributes.end())
                page.anchors.push_back(it->second);
            if (tag.name == "a") {
                if (auto it = tag.attributes.find("name"); it != tag.attributes.end())
                    page.anchors.push_back(it->second);
                if (auto it = tag.attributes.find("href"); it != tag.attributes.end())
                    page.links.push_back(it->second);
            }
            if (tag.name == "img")
                if (auto it = tag.attributes.find("src"); it != tag.attributes.end())
                    page.images.push_back(it->second);
        }
        // The navigation line atop a page is no part of its text.
        if (!tag.closing && in == In::Text) {
            auto it = tag.attributes.find("class");
            // An element of class "nav" starts a skip. The skip ends at the first closing tag with
            // the same name, which adds a line break in its place.
            if (it != tag.attributes.end() && it->second == "nav") {
                skippedTag = tag.name;
                in = In::Skipped;
                continue;
            }
        }
        if (tag.closing && in == In::Skipped && tag.name == skippedTag) {
            skippedTag.clear();
            in = In::Text;
            page.text += '\n';
            continue;
        }
        // The title element and style or script switch state on their opening and closing tags.
        // Only the first h1 is captured as the heading; later ones only break the text.
        if (tag.name == "title") {
            in = tag.closing ? In::Text : In::Title;
        } else if (tag.name == "style" || tag.name == "script") {
            in = tag.closing ? In::Text : In::Skipped;
        } else if (tag.name == "h1" && !seenH1) {
            if (tag.closing)
                seenH1 = true;
            in = tag.closing ? In::Text : In::H1;
        } else if (tag.name == "h2") {
            if (!tag.closing) {
                auto it = tag.attributes.find("id");
                h2Anchor = it != tag.attributes.end() ? it->second : std::string();
                h2.clear();
                in = In::H2;
            } else {
                // An h2 becomes a heading only if it has an id; its text is collapsed to one line.
                if (!h2Anchor.empty())
                    page.headings.push_back({h2Anchor, collapsed(h2)});
                in = In::Text;
            }
        }
        if (breaksText(tag.name) || tag.name == "h1" || tag.name == "h2")
            page.text += '\n';
    }
    // The title falls back from the first h1, to <title>, to the file name.
    collapseBlanks(page.text);
    page.title = collapsed(h1);
    if (page.title.empty())
        page.title = collapsed(titleTag);
    if (page.title.empty())
        page.title = page.file;
    return page;
}

std::optional<GuideTopic> guideLink(std::string_view href) {
    // Root paths are refused, and so is a colon before the first /, # or ?, which marks a scheme;
    // "a/b:c" stays a local path. "page.html#top" gives page "page.html" and anchor "top", while
    // "#top" gives an empty page.
    if (href.empty() || href.front() == '/')
        return std::nullopt;
    const std::size_t colon = href.find(':');
    const std::size_t stop = std::min({href.find('/'), href.find('#'), href.find('?')});
    if (colon != std::string_view::npos && colon < stop)
        return std::nullopt; // a scheme: http:, mailto:, file:
    const std::size_t hash = href.find('#');
    GuideTopic topic;
    topic.page = std::string(href.substr(0, hash));
    if (hash != std::string_view::npos)
        topic.anchor = std::string(href.substr(hash + 1));
    return topic;
}

std::vector<GuidePage> readGuide(const std::filesystem::path& folder) {
    const auto contents = readWholeFile(folder / std::string(kGuideContents));
    if (!contents)
        throw std::runtime_error("Не найдено руководство пользователя: " +
                                 (folder / std::string(kGuideContents)).string());
    std::vector<GuidePage> pages;
    // The contents page is marked seen first, so links back to it never add it again.
    std::set<std::string> seen = {std::string(kGuideContents)};
    pages.push_back(parseGuidePage(std::string(kGuideContents), *contents));
    // The pages in the order the contents names them, then those only other
    // pages name, each once.
    for (std::size_t at = 0; at < pages.size(); ++at) {
        // The links are copied because push_back below may reallocate pages and leave a reference
        // into pages[at] dangling. The index loop also walks pages added along the way, which
        // gives breadth-first order.
        const std::vector<std::string> links = pages[at].links;
        for (const std::string& href : links) {
            const auto topic = guideLink(href);
            // Skips external links, same-page anchors, paths into subfolders and pages already
            // named. A page that cannot be read is still marked seen, and is left out.
            if (!topic || topic->page.empty() || topic->page.find('/') != std::string::npos ||
                !seen.insert(topic->page).second)
                continue;
            if (auto html = readWholeFile(folder / topic->page))
                pages.push_back(parseGuidePage(topic->page, *html));
        }
    }
    return pages;
}

std::vector<GuideHit> searchGuide(const std::vector<GuidePage>& pages, std::string_view query) {
    const std::vector<std::string> words = queryWords(query);
    std::vector<GuideHit> hits;
    // A blank query finds nothing rather than every page.
    if (words.empty())
        return hits;
    for (const GuidePage& page : pages) {
        const std::string folded = foldCase(page.text);
        int count = 0;
        // A page counts only if every query word occurs in it; its score is the sum of all their
        // occurrences.
        bool all = true;
        for (const std::string& w : words) {
            const int n = occurrences(folded, w);
            if (n == 0) {
                all = false;
                break;
            }
            count += n;
        }
        if (!all)
            continue;
        // The excerpt runs from 60 bytes before the first match of the first word to 100 bytes
        // after its end, with both ends moved back to character starts. These offsets hold in
        // page.text because foldCase keeps lengths.
        const std::size_t found = folded.find(words.front());
        std::size_t from = characterStart(page.text, found > 60 ? found - 60 : 0);
        std::size_t to = std::min(page.text.size(), found + words.front().size() + 100);
        to = characterStart(page.text, to);
        // Whole words at both ends where there is a blank to cut at.
        if (from > 0)
            if (const std::size_t blank = page.text.find(' ', from); blank < found)
                from = blank + 1;
        // The end is pulled back to the last space before it if that space lies past the match.
        // The start was moved forward in the same way, to a space that still comes before the
        // match.
        if (to < page.text.size())
            if (const std::size_t blank = page.text.rfind(' ', to);
                blank != std::string::npos && blank > found + words.front().size())
                to = blank;
        std::string excerpt = page.text.substr(from, to - from);
        // An ellipsis marks each end that was cut short.
        if (from > 0)
            excerpt = "…" + excerpt;
        if (to < page.text.size())
            excerpt += "…";
        hits.push_back({page.file, page.title, std::move(excerpt), count});
    }
    // stable_sort puts higher counts first and keeps reading order among equal counts.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const GuideHit& a, const GuideHit& b) { return a.count > b.count; });
    return hits;
}

} // namespace lun7::about
