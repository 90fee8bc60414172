/*
 * Screens an XML byte stream, fed in chunks through pass(), and refuses what it cannot accept:
 * UTF-32 or EBCDIC, a declared encoding that does not fit, a DOCTYPE, overlong tags, too many
 * attributes, or too much text between tags. The first four bytes fix the width of a code unit.
 * After that, unit() runs a state machine over text, tags, comments, CDATA, processing
 * instructions and other declarations, with memchr fast paths for single-byte text and tags. The
 * first fault is kept with its line, every later pass() returns false, and faultText() words the
 * fault.
 */
#include "XmlInputScreen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace lun7 {

namespace {

bool isBlank(std::uint32_t u) {
    return u == ' ' || u == '\t' || u == '\r' || u == '\n';
}

// An encoding name as compared: upper case, without "-", "_", blanks, dots.
std::string normalized(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.' || c == ':')
            continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

bool startsWithDigitsAfter(const std::string& name, std::string_view prefix) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// An 8-bit encoding in which every byte below 0x80 is that ASCII character
// and no character is written with such a byte beside others.
bool isAsciiTransparent(const std::string& name) {
    static constexpr std::array<std::string_view, 22> kNames = {
        "UTF8",        "USASCII",      "ASCII",        "KOI8R",  "KOI8U",     "KOI8RU",
        "KOI8T",       "CP866",        "IBM866",       "866",    "CP855",     "IBM855",
        "CP850",       "IBM850",       "CP437",        "IBM437", "MACINTOSH", "MACROMAN",
        "MACCYRILLIC", "XMACCYRILLIC", "MACUKRAINIAN", "CSKOI8R"};
    if (std::find(kNames.begin(), kNames.end(), name) != kNames.end())
        return true;
    // The family checks accept any digit tail, so "WINDOWS1252" and "ISO88595" pass as well as
    // "WINDOWS1251".
    return startsWithDigitsAfter(name, "WINDOWS125") || startsWithDigitsAfter(name, "CP125") ||
           startsWithDigitsAfter(name, "ISO8859") || startsWithDigitsAfter(name, "LATIN");
}

// The value of `encoding="…"` in the text of an XML declaration; empty if none.
std::string declaredEncoding(const std::string& declaration) {
    // Takes the first "encoding" found anywhere, which must be followed by optional blanks, '=',
    // optional blanks and a quote. If the closing quote is missing, for example because the text
    // was cut off, the rest of the text is returned.
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos)
        return {};
    at += 8;
    while (at < declaration.size() && isBlank(static_cast<unsigned char>(declaration[at])))
        ++at;
    if (at >= declaration.size() || declaration[at] != '=')
        return {};
    ++at;
    while (at < declaration.size() && isBlank(static_cast<unsigned char>(declaration[at])))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const char quote = declaration[at++];
    const std::size_t end = declaration.find(quote, at);
    return declaration.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

constexpr std::size_t kDeclarationChars = 256;

// An encoding's name is ASCII letters, digits and punctuation; any other
// byte of a declared one (a line break, a byte that is no UTF-8) is shown as
// "?", so that the message stays one line of well-formed text.
std::string shownEncoding(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return name;
}

} // namespace

XmlInputScreen::XmlInputScreen(XmlInputLimits limits) : limits_(limits) {}

// Records the fault and its line and returns false, so callers can return its result directly.
bool XmlInputScreen::failAt(Fault fault, std::uint64_t line) {
    fault_ = fault;
    faultLine_ = line;
    return false;
}

// The first four bytes tell the width of the code units (as the XML
// recommendation's appendix on encoding detection reads them).
bool XmlInputScreen::detectEncoding() {
    const auto b = [this](std::size_t i) { return static_cast<unsigned char>(prefix_[i]); };
    // A UTF-32 byte order mark, or a '<' padded with three zero bytes, in either byte order.
    const bool utf32 =
        (b(0) == 0 && b(1) == 0 && (b(2) == 0xFE || b(2) == 0) && (b(3) == 0xFF || b(3) == '<')) ||
        (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) ||
        (b(0) == '<' && b(1) == 0 && b(2) == 0 && b(3) == 0);
    const bool ebcdic = b(0) == 0x4C && b(1) == 0x6F && b(2) == 0xA7 && b(3) == 0x94;
    if (utf32 || ebcdic) {
        encoding_ = utf32 ? "UTF-32" : "EBCDIC";
        return failAt(Fault::Encoding, 1);
    }
    // Anything else, a UTF-8 byte order mark included, is read one byte per unit. A UTF-16 byte
    // order mark, or "<?" with zero bytes between, selects two-byte units and their byte order.
    width_ = 1;
    if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) == '?')) {
        width_ = 2;
        bigEndian_ = true;
    } else if ((b(0) == 0xFF && b(1) == 0xFE) ||
               (b(0) == '<' && b(1) == 0 && b(2) == '?' && b(3) == 0)) {
        width_ = 2;
        bigEndian_ = false;
    }
    return true;
}

// Inlined into the loops of pass(): it is called for most bytes of a tag.
[[gnu::always_inline]] inline bool XmlInputScreen::unit(std::uint32_t u) {
    if (u == '\n')
        ++line_;
    // Everything outside start and end tags counts toward the text limit until endTag() resets it.
    // That includes comments, CDATA, processing instructions, declarations and the "<" opening a
    // tag.
    if (state_ != State::StartTag && state_ != State::EndTag &&
        ++between_ > limits_.maxBytesBetweenTags)
        return failAt(Fault::TextTooLong, betweenLine_);
    switch (state_) {
    case State::Text:
        if (u == '<') {
            state_ = State::Open;
            tagLine_ = line_;
            tagBytes_ = 1;
        } else if (firstMarkup_ && !isBlank(u) && u != 0xFEFF) {
            // In two-byte input the byte order mark arrives as the single unit U+FEFF and leaves
            // firstMarkup_ set, as blanks do.
            firstMarkup_ = false;
        }
        return true;
    case State::Open:
        if (!tagUnit())
            return false;
        if (u == '!') {
            state_ = State::Bang;
            bang_.clear();
        } else if (u == '?') {
            state_ = State::Pi;
            run_ = 0;
            // Only a processing instruction that is the document's first markup is collected as a
            // possible XML declaration.
            declaration_ = firstMarkup_;
            declText_.clear();
        } else if (u == '/') {
            state_ = State::EndTag;
            naming_ = false;
        } else {
            // "<>" returns straight to text; otherwise this unit begins the element name that
            // nameChar keeps for messages.
            state_ = u == '>' ? State::Text : State::StartTag;
            attributes_ = 0;
            quote_ = 0;
            nameLength_ = 0;
            nameShown_ = true;
            nameChar(u);
            naming_ = u != '>';
        }
        firstMarkup_ = false;
        return true;
    case State::Bang: {
        if (!tagUnit())
            return false;
        // Non-ASCII units become 0x80, so they never match a keyword. "<!-" stays in Bang, "<!--"
        // enters Comment, and "<!X" matches no prefix and becomes Decl up to the next '>'.
        bang_ += u < 0x80 ? static_cast<char>(u) : '\x80';
        static constexpr std::string_view kComment = "--", kCData = "[CDATA[", kDoctype = "DOCTYPE";
        if (bang_ == kComment) {
            state_ = State::Comment;
            run_ = 0;
        } else if (bang_ == kCData) {
            state_ = State::CData;
            run_ = 0;
        } else if (bang_ == kDoctype) {
            return failAt(Fault::Doctype, tagLine_);
        } else if (kComment.substr(0, std::min(bang_.size(), kComment.size())) != bang_ &&
                   kCData.substr(0, std::min(bang_.size(), kCData.size())) != bang_ &&
                   kDoctype.substr(0, std::min(bang_.size(), kDoctype.size())) != bang_) {
            state_ = u == '>' ? State::Text : State::Decl;
        }
        return true;
    }
    case State::Comment: // ends at "-->"
    case State::CData:   // ends at "]]>"
        // run_ counts consecutive '-' (or ']'), and a '>' ends the section only after two or more.
        // The opening "--" is not counted, so "<!-->" stays open.
        if (u == (state_ == State::Comment ? '-' : ']')) {
            ++run_;
        } else {
            if (u == '>' && run_ >= 2)
                state_ = State::Text;
            run_ = 0;
        }
        return true;
    case State::Pi:
        // The kept text includes the closing "?>" itself and is capped at kDeclarationChars units.
        if (declaration_ && declText_.size() < kDeclarationChars)
            declText_ += u < 0x80 ? static_cast<char>(u) : '\x80';
        if (u == '?') {
            run_ = 1;
            return true;
        }
        // Any other unit resets run_, so "?x>" does not end the instruction.
        if (u == '>' && run_ > 0) {
            state_ = State::Text;
            if (declaration_) {
                declaration_ = false;
                return checkDeclaredEncoding();
            }
        }
        run_ = 0;
        return true;
    case State::Decl:
        if (!tagUnit())
            return false;
        if (u == '>')
            state_ = State::Text;
        return true;
    case State::StartTag:
        if (!tagUnit())
            return false;
        // Inside a quoted value only the matching quote matters, so a '>' or '=' there neither
        // ends the tag nor counts as an attribute.
        if (quote_ != 0) {
            if (u == quote_)
                quote_ = 0;
            return true;
        }
        if (naming_) {
            if (!isBlank(u) && u != '/' && u != '>' && u != '=' && u != '"' && u != '\'') {
                nameChar(u);
                return true;
            }
            naming_ = false;
        }
        if (u == '"' || u == '\'') {
            quote_ = u;
        } else if (u == '=') {
            // Each '=' outside quotes counts as one attribute; with a limit of 3, the fourth '='
            // in one start tag fails.
            if (++attributes_ > limits_.maxAttributes)
                return failAt(Fault::TooManyAttributes, tagLine_);
        } else if (u == '>') {
            endTag();
        }
        return true;
    case State::EndTag:
        if (!tagUnit())
            return false;
        if (u == '>')
            endTag();
        return true;
    }
    return true;
}

bool XmlInputScreen::pass(const char* bytes, std::size_t size) {
    if (fault_ != Fault::None)
        return false;
    std::size_t i = 0;
    // A width of zero means the first four bytes have not all arrived. They are gathered in
    // prefix_ across calls and replayed through pass() once the width is known, and then the rest
    // of this chunk goes on from i.
    if (width_ == 0) {
        while (prefix_.size() < 4 && i < size)
            prefix_ += bytes[i++];
        if (prefix_.size() < 4)
            return true; // a document this short holds nothing to refuse yet
        if (!detectEncoding())
            return false;
        const std::string first = std::move(prefix_);
        prefix_.clear();
        if (!pass(first.data(), first.size()))
            return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (width_ == 1) {
        while (i < size) {
            // The fast path stops at '<' without consuming it, and the unit() call below takes the
            // '<' and moves to Open.
            if (state_ == State::Text) {
                // Most of a document is text between tags: look for the next "<" only.
                const auto* from = p + i;
                const auto* lt =
                    static_cast<const unsigned char*>(std::memchr(from, '<', size - i));
                const auto* end = lt ? lt : p + size;
                line_ += static_cast<std::uint64_t>(std::count(from, end, '\n'));
                // The whole run is added at once. When it crosses the limit, the fault carries
                // betweenLine_, the line where the run began after the last tag.
                between_ += static_cast<std::size_t>(end - from);
                if (between_ > limits_.maxBytesBetweenTags)
                    return failAt(Fault::TextTooLong, betweenLine_);
                if (firstMarkup_ && std::any_of(from, end, [](unsigned char c) {
                        return !isBlank(c) && c < 0x80; // the UTF-8 byte order mark passes
                    }))
                    firstMarkup_ = false;
                i = static_cast<std::size_t>(end - p);
                if (!lt)
                    break;
            } else if (state_ == State::StartTag || state_ == State::EndTag) {
                // Most of a package is tags: pass over what changes nothing at once.
                const std::size_t run = plainRun(p + i, size - i);
                if (run > 0) {
                    tagBytes_ += run;
                    if (tagBytes_ > limits_.maxTagBytes)
                        return failAt(Fault::TagTooLong, tagLine_);
                    i += run;
                    continue;
                }
            }
            if (!unit(p[i++]))
                return false;
        }
        return true;
    }
    // pendingByte_ holds a unit's first byte, possibly across chunks, until its partner arrives,
    // and a negative value means none is pending. Two-byte input has no fast path.
    for (; i < size; ++i) {
        if (pendingByte_ < 0) {
            pendingByte_ = p[i];
            continue;
        }
        const std::uint32_t u = bigEndian_ ? (static_cast<std::uint32_t>(pendingByte_) << 8 | p[i])
                                           : (static_cast<std::uint32_t>(p[i]) << 8 | pendingByte_);
        pendingByte_ = -1;
        if (!unit(u))
            return false;
    }
    return true;
}

// The bytes at `p` that unit() would only count as part of the tag: inside an
// attribute value up to its closing quote (its line ends counted here),
// elsewhere up to a quote, "=", ">" or a line end.
std::size_t XmlInputScreen::plainRun(const unsigned char* p, std::size_t size) {
    // Name bytes are recorded as unit() would record them. The delimiter that stops the run is
    // left to unit(), which ends naming.
    if (naming_) {
        std::size_t run = 0;
        while (run < size && !isBlank(p[run]) && p[run] != '/' && p[run] != '>' && p[run] != '=' &&
               p[run] != '"' && p[run] != '\'') {
            nameChar(p[run]);
            ++run;
        }
        return run;
    }
    if (quote_ != 0) {
        const auto* close =
            static_cast<const unsigned char*>(std::memchr(p, static_cast<int>(quote_), size));
        const std::size_t run = close ? static_cast<std::size_t>(close - p) : size;
        line_ += static_cast<std::uint64_t>(std::count(p, p + run, '\n'));
        return run;
    }
    std::size_t run = 0;
    while (run < size && p[run] != '"' && p[run] != '\'' && p[run] != '=' && p[run] != '>' &&
           p[run] != '\n')
        ++run;
    return run;
}

// A name outside ASCII or too long is not shown in the message.
void XmlInputScreen::nameChar(std::uint32_t u) {
    // name_ has a fixed size, so a non-ASCII unit or a full buffer clears nameShown_, and
    // faultText() then leaves the name out.
    if (u >= 0x80 || nameLength_ == name_.size())
        nameShown_ = false;
    else
        name_[nameLength_++] = static_cast<char>(u);
}

void XmlInputScreen::endTag() {
    state_ = State::Text;
    // between_ is reset only here, so the text limit spans everything from one start or end tag to
    // the next; betweenLine_ marks where that span begins.
    between_ = 0;
    betweenLine_ = line_;
}

bool XmlInputScreen::tagUnit() {
    if (++tagBytes_ > limits_.maxTagBytes)
        return failAt(Fault::TagTooLong, tagLine_);
    return true;
}

bool XmlInputScreen::checkDeclaredEncoding() {
    // Anything other than "xml" followed by a blank, or "xml" alone, passes as another
    // instruction; "xml-stylesheet …" is not checked.
    if (declText_.compare(0, 3, "xml") != 0 ||
        (declText_.size() > 3 && !isBlank(static_cast<unsigned char>(declText_[3]))))
        return true; // another processing instruction
    encoding_ = declaredEncoding(declText_);
    if (encoding_.empty())
        return true;
    const std::string name = normalized(encoding_);
    // Two-byte input must declare UTF-16 or the variant that matches its byte order, and
    // single-byte input must name a listed encoding. "UTF-16" in a single-byte document fails, and
    // so does "UTF-16BE" in a little-endian one.
    const bool fits = width_ == 2
                          ? (name == "UTF16" || name == (bigEndian_ ? "UTF16BE" : "UTF16LE"))
                          : isAsciiTransparent(name);
    return fits ? true : failAt(Fault::Encoding, line_);
}

std::string XmlInputScreen::faultText() const {
    // The element's name is shown only if it was recorded whole and in ASCII.
    const std::string element = nameShown_ && nameLength_ > 0
                                    ? "у элемента <" + std::string(name_.data(), nameLength_) + "> "
                                    : "у элемента ";
    switch (fault_) {
    case Fault::None:
        return {};
    case Fault::Doctype:
        return "объявление DOCTYPE не допускается.";
    case Fault::TooManyAttributes:
        return element + "больше " + std::to_string(limits_.maxAttributes) + " атрибутов.";
    case Fault::TagTooLong:
        return "тег длиннее " + std::to_string(limits_.maxTagBytes) + " байт.";
    case Fault::TextTooLong:
        // The limit is shown in KB by shifting right 10 bits, so 1048576 bytes shows as 1024 КБ,
        // and any remainder below 1024 is dropped.
        return "между двумя тегами больше " + std::to_string(limits_.maxBytesBetweenTags >> 10) +
               " КБ текста и комментариев.";
    case Fault::Encoding:
        return "кодировка " +
               (encoding_.empty() ? std::string("документа")
                                  : "«" + shownEncoding(encoding_) + "»") +
               " не поддерживается (допускаются UTF-8, UTF-16 и однобайтовые кодировки, "
               "например windows-1251).";
    }
    return {};
}

} // namespace lun7
