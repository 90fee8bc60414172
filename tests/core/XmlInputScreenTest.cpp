// The screen in front of libxml2: documents it must let through whole (markup
// characters inside text, values, comments, CDATA and instructions), and
// documents it must stop, each with its fault and line. Every document is
// given whole and again one byte at a time, since the readers hand it over in
// pieces split anywhere.
#include "core/XmlInputScreen.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using lun7::XmlInputScreen;
using Fault = lun7::XmlInputScreen::Fault;

namespace {

// What a screen reports once input stops: the kind of fault, the line it was found on, and the
// message text. A document that passes has Fault::None.
struct Outcome {
    Fault fault;
    std::uint64_t line;
    std::string text;
};

// Hands the whole document over in one call. The return value of pass is ignored because the
// fault, its line and its text stay readable on the screen afterwards.
Outcome screenWhole(const std::string& document) {
    XmlInputScreen screen;
    screen.pass(document.data(), document.size());
    return {screen.fault(), screen.faultLine(), screen.faultText()};
}

// Feeds one byte per call and stops at the first call that returns false. A fault must therefore
// be found wherever a piece boundary falls, with lines still counted across the splits. The
// outcome should match screenWhole for every document.
Outcome screenBytewise(const std::string& document) {
    XmlInputScreen screen;
    for (char c : document)
        if (!screen.pass(&c, 1))
            break;
    return {screen.fault(), screen.faultLine(), screen.faultText()};
}

// Builds count attributes, each with a distinct name. For example, count 2 gives ` a0="0" a1="1"`,
// and count 0 gives an empty string.
std::string attributes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text;
}

// UTF-16 of an ASCII text, with its byte order mark.
std::string utf16(const std::string& ascii, bool bigEndian) {
    // The byte order mark comes first: FE FF for big-endian, FF FE for little-endian. Each ASCII
    // byte then becomes two bytes with a zero high byte, so 'a' is 00 61 big-endian and 61 00
    // little-endian.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";

// Each document is either right at a limit (16 attributes, a 4096-byte tag, 256 KB between tags)
// or holds refused-looking markup only where it does not count, such as a comment, CDATA, a quoted
// value, text or an instruction. The encodings listed are ones the screen accepts.
TEST(XmlInputScreen, LetsThroughWhatOnlyLooksLikeRefusedMarkup) {
    const std::vector<std::pair<const char*, std::string>> documents = {
        {"a package's row", kDecl + "<Report>\n<Row ID=\"255\" VO=\"1\" DIC_VAL=\"700894\">"
                                    "<Column Field=\"GR3\">1,5</Column></Row></Report>"},
        {"sixteen attributes", kDecl + "<Report" + attributes(16) + "/>"},
        // <Report a="…"> is 13 bytes beside the value.
        {"a tag of 4096 bytes",
         kDecl + "<Report a=\"" + std::string(4096 - 13, 'x') + "\">" + "</Report>"},
        {"DOCTYPE and attributes inside a comment",
         kDecl + "<!-- <!DOCTYPE x> <a" + attributes(40) + "> - > --><Report/>"},
        {"DOCTYPE and attributes inside CDATA",
         kDecl + "<Report><![CDATA[<!DOCTYPE x><a" + attributes(40) + "> ]] ]>]]></Report>"},
        {"markup characters inside attribute values",
         kDecl + "<Report a='x=\"1\" > <!DOCTYPE " + std::string(20, '=') + "' b=\"'='\"/>"},
        {"markup characters in text", kDecl + "<Report>a = b &gt; c ' \" = = = </Report>"},
        {"an instruction with > and =", kDecl + "<?style a=1 b=2 > c=3 ?><Report/>"},
        {"the word DOCTYPE in text", kDecl + "<Report>DOCTYPE &lt;!DOCTYPE</Report>"},
        {"no declaration", "<Report/>"},
        {"UTF-8 with its byte order mark",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><Report/>"},
        {"KOI8-R", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><Report/>"},
        {"ISO-8859-5", "<?xml version=\"1.0\" encoding = 'ISO_8859-5' ?><Report/>"},
        {"cp866", "<?xml version=\"1.0\" encoding=\"cp866\"?><Report/>"},
        {"UTF-16LE", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Report a=\"1\"/>", false)},
        {"UTF-16BE", utf16("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><Report/>", true)},
        {"a document shorter than its encoding's signature", "<a/"},
        // Counted from the ">" of one tag to the "/" of the next: 128 KB of
        // text, 4 + 3 for the comment's marks, 2 for "</".
        {"256 KB of text and comments between two tags",
         kDecl + "<Report>" + std::string(128 << 10, 'x') + "<!--" +
             std::string((128 << 10) - 9, '.') + "--></Report>"},
    };
    // Both ways of feeding must end with no fault. The fault text is printed so a wrong refusal
    // shows its reason.
    for (const auto& [what, document] : documents) {
        SCOPED_TRACE(what);
        for (const Outcome& o : {screenWhole(document), screenBytewise(document)})
            EXPECT_EQ(o.fault, Fault::None) << o.text;
    }
}

TEST(XmlInputScreen, StopsRefusedMarkupAtItsLine) {
    struct Case {
        const char* what;
        std::string document;
        Fault fault;
        std::uint64_t line;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"DOCTYPE", kDecl + "<!DOCTYPE Report [<!ENTITY a \"x\">]>\n<Report>&a;</Report>",
         Fault::Doctype, 2, "объявление DOCTYPE не допускается."},
        {"DOCTYPE after a comment", kDecl + "<!-- x -->\n\n<!DOCTYPE Report SYSTEM \"r.dtd\">",
         Fault::Doctype, 4, "объявление DOCTYPE не допускается."},
        {"seventeen attributes", kDecl + "<Report>\n<Row\n" + attributes(17) + "/></Report>",
         Fault::TooManyAttributes, 3, "у элемента <Row> больше 16 атрибутов."},
        {"namespace declarations count",
         kDecl + "<Report" + attributes(10) +
             [] {
                 // Ten ordinary attributes plus seven namespace declarations make 17, one over the
                 // limit. The expected TooManyAttributes fault shows that xmlns declarations are
                 // counted as attributes.
                 std::string ns;
                 for (int i = 0; i < 7; ++i)
                     ns += " xmlns:p" + std::to_string(i) + "=\"u\"";
                 return ns;
             }() +
             "/>",
         Fault::TooManyAttributes, 2, "у элемента <Report> больше 16 атрибутов."},
        {"a tag of 4097 bytes", kDecl + "<Report a=\"" + std::string(4097 - 13, 'x') + "\">",
         Fault::TagTooLong, 2, "тег длиннее 4096 байт."},
        {"an end tag too long", kDecl + "<Report></Report" + std::string(5000, ' ') + ">",
         Fault::TagTooLong, 2, "тег длиннее 4096 байт."},
        {"an unclosed quote", kDecl + "<Report a=\"1><Row/>" + std::string(5000, 'x'),
         Fault::TagTooLong, 2, "тег длиннее 4096 байт."},
        {"256 KB and one byte of text and comments between two tags",
         kDecl + "<Report>\n" + std::string(128 << 10, 'x') + "<!--" +
             std::string((128 << 10) - 9, '.') + "-->\n</Report>",
         Fault::TextTooLong, 2, "между двумя тегами больше 256 КБ текста и комментариев."},
        {"UTF-32", std::string("\0\0\0<\0\0\0?", 8), Fault::Encoding, 1,
         "кодировка «UTF-32» не поддерживается (допускаются UTF-8, UTF-16 и однобайтовые "
         "кодировки, например windows-1251)."},
        {"EBCDIC", "\x4C\x6F\xA7\x94\x93\x40", Fault::Encoding, 1,
         "кодировка «EBCDIC» не поддерживается (допускаются UTF-8, UTF-16 и однобайтовые "
         "кодировки, например windows-1251)."},
        // "<" as "+ADw-": the tags would not be seen.
        {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-Report+AD4-", Fault::Encoding, 1,
         "кодировка «UTF-7» не поддерживается (допускаются UTF-8, UTF-16 и однобайтовые "
         "кодировки, например windows-1251)."},
        // A second byte may be "]": the end of CDATA would be seen too early.
        {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>", Fault::Encoding, 1,
         "кодировка «Shift_JIS» не поддерживается (допускаются UTF-8, UTF-16 и однобайтовые "
         "кодировки, например windows-1251)."},
        {"16-bit encoding declared in an 8-bit document",
         "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>", Fault::Encoding, 1,
         "кодировка «UTF-16LE» не поддерживается (допускаются UTF-8, UTF-16 и однобайтовые "
         "кодировки, например windows-1251)."},
        {"the other byte order declared",
         utf16("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><a/>", false), Fault::Encoding, 1,
         "кодировка «UTF-16BE» не поддерживается (допускаются UTF-8, UTF-16 и однобайтовые "
         "кодировки, например windows-1251)."},
        {"DOCTYPE in UTF-16", utf16("<?xml version=\"1.0\"?>\n\n<!DOCTYPE a>", true),
         Fault::Doctype, 3, "объявление DOCTYPE не допускается."},
        {"attributes in UTF-16", utf16("<a" + attributes(17) + "/>", false),
         Fault::TooManyAttributes, 1, "у элемента <a> больше 16 атрибутов."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Outcome& o : {screenWhole(c.document), screenBytewise(c.document)}) {
            EXPECT_EQ(o.fault, c.fault);
            EXPECT_EQ(o.line, c.line);
            EXPECT_EQ(o.text, c.text);
        }
    }
}

// After the first fault the screen stays stopped. Later input is refused even when it is harmless
// on its own, and the recorded fault remains the first one.
TEST(XmlInputScreen, RefusesEverythingAfterAFault) {
    XmlInputScreen screen;
    const std::string doctype = "<!DOCTYPE a>";
    EXPECT_FALSE(screen.pass(doctype.data(), doctype.size()));
    EXPECT_FALSE(screen.pass("<a/>", 4));
    EXPECT_EQ(screen.fault(), Fault::Doctype);
}

} // namespace
