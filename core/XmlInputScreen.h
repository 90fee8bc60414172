#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lun7 {

// What the program's XML readers let reach libxml2 at most. These limits are
// checked on the raw bytes before the parser sees them: libxml2 checks the
// attributes of one start tag against each other (time quadratic in their
// number) and parses the whole internal subset of a DOCTYPE (entity
// declarations kept in memory, minutes of work for a large one) before a
// reader can refuse either.
struct XmlInputLimits {
    // Bytes of one tag from "<" to ">" (16-bit units in UTF-16). The longest
    // tag of a package is about 40 bytes (<Row ID="255" VO="1" DIC_VAL="700894">).
    std::size_t maxTagBytes = 4096;
    // Attributes (namespace declarations included) of one start tag; the
    // elements of a package have at most three, those of the institution file
    // none.
    int maxAttributes = 16;
    // Bytes of text, comments, CDATA and instructions between two tags.
    // libxml2's reader parses all of them before it hands over the first (it
    // stops only at a tag), keeping a node for every piece: a value split by
    // comments into millions of pieces took gigabytes. The longest real
    // value, 4096 characters written as character references, is under 32 KB.
    std::size_t maxBytesBetweenTags = std::size_t{256} << 10;
};

// Watches the bytes of a document on their way to the parser and stops them
// at the first thing the program's readers refuse: a DOCTYPE, a start tag
// with more attributes than the limit, a tag longer than the limit, too much
// text between two tags, an encoding whose bytes below 0x80 are not always
// ASCII. It follows the
// document's markup (tags, quoted attribute values, comments, CDATA,
// processing instructions) so that those characters inside text, values and
// comments are not taken for markup. The document may come in pieces of any
// size, split anywhere.
//
// The encodings let through are those in which the markup characters are
// the ASCII bytes a byte scan sees: UTF-8, UTF-16 (by its byte order mark or
// "<?" as 16-bit units) and the single-byte encodings of the Latin and
// Cyrillic code pages. In others (UTF-7, ISO-2022, Shift_JIS, EBCDIC, UTF-32)
// a character of text may contain the byte of "<", "]" or "-" or markup may be
// written without them, so the scan could lose its place.
class XmlInputScreen {
public:
    enum class Fault {
        None,
        Doctype,           // <!DOCTYPE
        TooManyAttributes, // a start tag with more than maxAttributes
        TagTooLong,        // a tag longer than maxTagBytes
        TextTooLong,       // more than maxBytesBetweenTags between two tags
        Encoding,          // the document's encoding (see above)
    };

    explicit XmlInputScreen(XmlInputLimits limits = {});

    // Looks at the next `size` bytes of the document. False when they hold a
    // fault (then and ever after): none of these bytes may go to the parser.
    bool pass(const char* bytes, std::size_t size);

    Fault fault() const { return fault_; }
    // The line where the fault begins (the tag's first line, the line after
    // the last tag), from 1.
    std::uint64_t faultLine() const { return faultLine_; }
    // The fault in the user's words, without place: "объявление DOCTYPE не
    // допускается.", "у элемента <Row> больше 16 атрибутов.", …
    std::string faultText() const;

private:
    enum class State {
        Text,
        Open,     // after "<"
        Bang,     // after "<!", deciding between comment, CDATA and DOCTYPE
        Comment,  // <!-- … -->
        CData,    // <![CDATA[ … ]]>
        Pi,       // <? … ?>
        Decl,     // any other <! … >
        StartTag, // <name …>
        EndTag,   // </name …>
    };

    bool detectEncoding();
    bool unit(std::uint32_t u);
    bool tagUnit();
    void endTag();
    void nameChar(std::uint32_t u);
    std::size_t plainRun(const unsigned char* p, std::size_t size);
    bool failAt(Fault fault, std::uint64_t line);
    bool checkDeclaredEncoding();

    XmlInputLimits limits_;
    Fault fault_ = Fault::None;
    std::uint64_t faultLine_ = 0;

    // The encoding: 0 until the first bytes are seen, then 1 (bytes) or 2
    // (16-bit units, bigEndian_ telling the order).
    int width_ = 0;
    bool bigEndian_ = false;
    std::string prefix_;   // the first bytes, until the encoding is known
    int pendingByte_ = -1; // the first byte of a 16-bit unit split between pieces
    std::string encoding_; // the declared one, for the message

    State state_ = State::Text;
    std::uint64_t line_ = 1;
    std::uint64_t tagLine_ = 1;
    std::size_t tagBytes_ = 0;
    std::size_t between_ = 0;       // units since the last start or end tag
    std::uint64_t betweenLine_ = 1; // where they began
    int attributes_ = 0;
    std::uint32_t quote_ = 0;     // the quote of the attribute value being read, 0 outside
    int run_ = 0;                 // "-" of a comment's end, "]" of CDATA's, "?" of an instruction's
    std::string bang_;            // what follows "<!", up to 7 characters
    std::array<char, 64> name_{}; // the start tag's name, as far as shown
    std::size_t nameLength_ = 0;
    bool nameShown_ = true;   // ASCII and short enough
    bool naming_ = false;     // the name is still being read
    bool firstMarkup_ = true; // nothing but the byte order mark and blanks seen
    bool declaration_ = false;
    std::string declText_; // the XML declaration's text, for its encoding
};

} // namespace lun7
