/*
 * Opens a package archive and turns its single XML entry into a BranchPackage without building a
 * tree in memory. EntryStream checks the file and the archive directory, opens the one entry with
 * the package password, and passes its bytes through an XmlInputScreen to PackageParser as the
 * parser asks for them. PackageParser keeps a stack of Frames, one per open element, checks each
 * element against its expected place and each value against its length and domain, and collects
 * institutions, rows and row values. After the parse the entry is read to its end so that libzip
 * compares the checksum; a fault of the archive is then reported ahead of the parse error it
 * caused. readBranchPackage accepts only branch packages, while readAnyPackage also accepts
 * ministry packages and keeps their Hash elements; every fault reaches the caller as a
 * PackageReadError whose message names the archive.
 */
#include "PackageReader.h"

#include "core/TextConvert.h"
#include "core/XmlInputScreen.h"
#include "core/XmlStreamReader.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"
#include "schema/Names.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <zip.h>

namespace lun7::exchange {

namespace fs = std::filesystem;

namespace {

// Wraps a name in «» for the messages, so a file or entry name stands apart from the sentence
// around it.
std::string inQuotes(const std::string& text) {
    return "«" + text + "»";
}

// ---- The archive ----------------------------------------------------------

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); } // read-only: nothing to save
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Turns a libzip error code into the library's own text, for codes the messages do not word
// themselves; the init/fini pair releases whatever the error structure holds once the text has
// been copied.
std::string libzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Maps the code zip_open reported to a message; codes with no case of their own end in the default
// message, which appends the library text in parentheses.
[[noreturn]] void throwOpenFailure(const std::string& archive, int code) {
    switch (code) {
    case ZIP_ER_NOZIP:
        throw PackageReadError("Файл " + archive + " не является zip-архивом.");
    case ZIP_ER_NOENT:
        throw PackageReadError("Файл " + archive + " не найден.");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        throw PackageReadError("Файл " + archive + " не удалось прочитать.");
    case ZIP_ER_MEMORY:
        throw PackageReadError("Недостаточно памяти для чтения архива " + archive + ".");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_CRC:
    case ZIP_ER_MULTIDISK:
        throw PackageReadError("Архив " + archive + " повреждён: его оглавление не читается.");
    default:
        throw PackageReadError("Архив " + archive + " не удалось открыть (" + libzipText(code) +
                               ").");
    }
}

// A fault met while opening or reading the entry. With the traditional zip
// encryption, one wrong password in 256 passes the password check and shows
// only later as garbled data, so damage to an encrypted entry names both causes.
[[noreturn]] void throwEntryFailure(const std::string& archive, const std::string& entry, int code,
                                    bool encrypted) {
    // The prefix of every damage message; for an encrypted entry it also names a wrong password as
    // a possible cause, because only part of the wrong passwords are caught by the password check.
    const std::string damaged =
        "Архив " + archive +
        (encrypted ? " повреждён или зашифрован другим паролем: " : " повреждён: ");
    switch (code) {
    case ZIP_ER_WRONGPASSWD:
        throw PackageReadError("Неверный пароль архива " + archive +
                               ": это не пакет программы ЛУН-7 или архив повреждён.");
    case ZIP_ER_ENCRNOTSUPP:
        throw PackageReadError("Файл " + entry + " в архиве " + archive +
                               " зашифрован неподдерживаемым способом.");
    case ZIP_ER_COMPNOTSUPP:
        throw PackageReadError("Файл " + entry + " в архиве " + archive +
                               " сжат неподдерживаемым способом.");
    case ZIP_ER_CRC:
        throw PackageReadError(damaged + "контрольная сумма файла " + entry + " не совпадает.");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        throw PackageReadError(damaged + "сжатые данные файла " + entry + " испорчены.");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        throw PackageReadError(damaged + "файл " + entry + " не читается до конца.");
    case ZIP_ER_MEMORY:
        throw PackageReadError("Недостаточно памяти для чтения архива " + archive + ".");
    default:
        throw PackageReadError(damaged + "файл " + entry + " не читается (" + libzipText(code) +
                               ").");
    }
}

// An entry's name as the messages show it: a control character (a line
// break in a name would break the message's line) or a byte that is no
// UTF-8 is shown as "?".
std::string shownEntryName(std::string name) {
    // Validity is judged once for the whole name: a valid UTF-8 name keeps its multi-byte
    // characters, while in an invalid one every byte of 0x80 and above becomes "?". Control bytes
    // always become "?", so "a\nb" is shown as "a?b".
    const bool utf8 = isValidUtf8(name);
    for (char& c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (!utf8 && b >= 0x80))
            c = '?';
    }
    return name;
}

// A bare file name: no drive, no folder, not "." or "..".
bool isBareName(const std::string& name) {
    // "data.xml" passes; "dir/data.xml", "dir\\data.xml", "C:data.xml", "." and ".." fail, and so
    // does an empty name.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

std::string megabytes(std::uint64_t bytes) {
    // Rounds up to whole mebibytes: 1 byte gives "1 МБ" and 1048577 bytes give "2 МБ".
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " МБ";
}

// The single entry of the archive, opened for reading as a stream: the parser
// takes its text piece by piece, so a large package is never held whole in
// memory. Reading goes on until the library reports the end, because only
// there does it compare the checksum of what it handed out.
class EntryStream {
public:
    // kind: how the messages name the package ("пакет филиала").
    EntryStream(const fs::path& zip, const std::string& archive,
                const std::string& kind = "пакет филиала");

    // The parser's input callback: up to len bytes, 0 at the end, -1 on a fault
    // of the archive (kept for error()) or on bytes the screen refuses (kept
    // for screenFault()); nothing more after either.
    static int read(void* context, char* buffer, int len) {
        // Once the screen has refused bytes, every later call returns -1 without reading, so the
        // parser cannot go on past the refused text.
        auto* self = static_cast<EntryStream*>(context);
        if (self->screened_)
            return -1;
        const int got = self->readSome(buffer, len);
        // The screen sees every chunk in the order it is handed out. A refusal is only flagged
        // here and is reported by parse through screenFault once reading is over.
        if (got > 0 && !self->screen_.pass(buffer, static_cast<std::size_t>(got))) {
            self->screened_ = true;
            return -1;
        }
        return got;
    }
    // Reads what the parser left, to the end, so that the checksum is compared.
    void drain() {
        // One 64 KiB buffer is reused for every read and its bytes are discarded; the loop stops
        // at the end of the entry or at the first fault, which readSome keeps in error_.
        std::string chunk(std::size_t{1} << 16, '\0');
        while (!eof_ && !error_)
            readSome(chunk.data(), static_cast<int>(chunk.size()));
    }
    // A fault of the archive met while reading; it names the problem better
    // than the parse error a damaged stream also causes.
    const std::optional<PackageReadError>& error() const { return error_; }
    // What the screen refused, if it did.
    const XmlInputScreen* screenFault() const { return screened_ ? &screen_ : nullptr; }

private:
    int readSome(char* buffer, int len) {
        // After a fault every read returns -1, so neither the parser nor drain reads past it.
        if (error_)
            return -1;
        if (eof_ || len <= 0)
            return 0;
        // len is positive here, so casting it to the unsigned size type cannot wrap.
        const zip_int64_t got = zip_fread(file_.get(), buffer, static_cast<zip_uint64_t>(len));
        if (got < 0) {
            // throwEntryFailure builds the message and it is caught at once. The same wording then
            // serves a fault met on opening and one met while reading, and the fault is kept for
            // error() instead of ending the read here.
            try {
                throwEntryFailure(archive_, entry_,
                                  zip_error_code_zip(zip_file_get_error(file_.get())), encrypted_);
            } catch (const PackageReadError& e) {
                error_ = e;
            }
            return -1;
        }
        if (got == 0) {
            // eof_ is set only when zip_fread reports the end, which is where the library has
            // compared the checksum.
            eof_ = true;
            return 0;
        }
        // total_ counts every byte handed out, including those drain discards, so an entry larger
        // than its directory claims is stopped while it is read.
        total_ += static_cast<std::uint64_t>(got);
        // The size in the directory may understate the data.
        if (total_ > kMaxPackageEntrySize) {
            error_ = PackageReadError("Файл " + entry_ + " в архиве " + archive_ +
                                      " слишком велик (допускается не более " +
                                      megabytes(kMaxPackageEntrySize) + ").");
            return -1;
        }
        // got is at most len, which is an int, so the cast keeps the value.
        return static_cast<int>(got);
    }

    std::string archive_;
    std::string entry_;
    bool encrypted_ = false;
    // Declared before file_, so it is destroyed after it: the entry is closed before the archive
    // is discarded.
    std::unique_ptr<zip_t, ZipDiscard> za_;
    std::unique_ptr<zip_file_t, ZipFileClose> file_;
    std::uint64_t total_ = 0;
    // True once the library has reported the end of the entry.
    bool eof_ = false;
    // The first fault of the archive met while reading; it is never replaced by a later one.
    std::optional<PackageReadError> error_;
    XmlInputScreen screen_;
    // Set when the screen refuses bytes; from then on read returns -1.
    bool screened_ = false;
};

// The checks run in a fixed order, each throwing on failure: the path exists, it is a regular
// file, it is not empty, libzip opens it, it holds exactly one entry, the entry's name can be read
// and is bare, the entry is within the size limit, and the entry opens with the package password.
EntryStream::EntryStream(const fs::path& zip, const std::string& archive, const std::string& kind)
    : archive_(archive) {
    // With an error code neither status nor file_size throws. An unreadable status counts as not
    // existing, and a failing file_size returns -1 rather than 0, so that file goes on to zip_open
    // and gets libzip's message.
    std::error_code ec;
    const auto status = fs::status(zip, ec);
    if (!fs::exists(status))
        throw PackageReadError("Файл " + inQuotes(zip.string()) + " не найден.");
    if (!fs::is_regular_file(status))
        throw PackageReadError(inQuotes(zip.string()) + " не является файлом.");
    // libzip takes an empty file for an empty archive.
    if (fs::file_size(zip, ec) == 0)
        throw PackageReadError("Файл " + archive + " пуст и не является zip-архивом.");

    int code = ZIP_ER_OK;
    za_.reset(zip_open(zip.c_str(), ZIP_RDONLY, &code));
    auto& za = za_;
    if (!za)
        throwOpenFailure(archive, code);

    // A negative count, which libzip returns on failure, is treated like an archive with no
    // entries.
    const zip_int64_t entries = zip_get_num_entries(za.get(), 0);
    if (entries <= 0)
        throw PackageReadError("В архиве " + archive + " нет ни одного файла, а " + kind +
                               " содержит ровно один.");
    if (entries > 1)
        throw PackageReadError("В архиве " + archive + " несколько файлов (" +
                               std::to_string(entries) + "), а " + kind + " содержит ровно один.");

    zip_stat_t st;
    zip_stat_init(&st);
    // The entry's name is required for the messages and for the bare-name check; a directory that
    // yields none counts as damaged.
    if (zip_stat_index(za.get(), 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        throw PackageReadError("Архив " + archive + " повреждён: его оглавление не читается.");
    const std::string entry = inQuotes(shownEntryName(st.name));
    entry_ = entry;
    // The raw name is checked here, not the shown one, where "?" could hide a separator or a
    // control byte.
    if (!isBareName(st.name))
        throw PackageReadError(
            "Имя файла " + entry + " в архиве " + archive + " содержит папку или \"..\"; в " +
            (kind == "пакет филиала" ? std::string("пакете филиала") : std::string("пакете")) +
            " файл лежит без папки.");
    // Checked only when the directory gives a size; readSome counts the bytes again as they are
    // read.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxPackageEntrySize)
        throw PackageReadError("Файл " + entry + " в архиве " + archive + " слишком велик (" +
                               megabytes(st.size) + "; допускается не более " +
                               megabytes(kMaxPackageEntrySize) + ").");
    // The entry counts as encrypted only when the directory names a method other than none;
    // otherwise damage messages name damage alone.
    const bool encrypted =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    encrypted_ = encrypted;

    // The package password is passed however the entry is stored; a failure is worded from the
    // archive's error code.
    file_.reset(zip_fopen_index_encrypted(za.get(), 0, 0, kPackagePassword));
    if (!file_)
        throwEntryFailure(archive, entry, zip_error_code_zip(zip_get_error(za.get())), encrypted);
}

// ---- The document ---------------------------------------------------------

bool isBlankText(const std::string& text) {
    // Blank means only spaces, tabs, CR and LF; an empty text is blank too.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// "dd.mm.yyyy H:mm:ss" as the regional settings write it: the hour may have one digit.
std::optional<std::string> dateToIso(const std::string& text) {
    // A one-digit hour gets a leading zero. For "dd.mm.yyyy 9:15:00" the blank is followed by "9"
    // and then ":", so "0" is inserted to give "dd.mm.yyyy 09:15:00" before parseDateToIso reads
    // it. A two-digit hour has a digit, not ":", two places after the blank and is left as it is.
    std::string t = trimBlanks(text);
    const std::size_t blank = t.find(' ');
    if (blank != std::string::npos && blank + 2 < t.size() && t[blank + 2] == ':')
        t.insert(blank + 1, "0");
    return parseDateToIso(t);
}

// The names looked up come from the program's own column lists, not from the package, so a missing
// one throws std::logic_error rather than PackageReadError.
const schema::InstitutionColumn& schemaColumn(std::string_view name) {
    const int i = schema::institutionColumnIndex(name);
    if (i < 0)
        throw std::logic_error("no column " + std::string(name));
    return schema::kInstitutionColumns[static_cast<std::size_t>(i)];
}

// A linear search that ignores ASCII case, so <id> and <ID> both find the ID column; -1 when the
// name is not a branch package column.
int branchColumnIndex(std::string_view name) {
    for (std::size_t i = 0; i < kBranchInstitutionColumns.size(); ++i)
        if (equalsIgnoreAsciiCase(kBranchInstitutionColumns[i], name))
            return static_cast<int>(i);
    return -1;
}

// The index of GR3..GR28 in PackageRow::values, -1 for any other name.
int valueColumnIndex(std::string_view field) {
    // The index is the column number minus kFirstValueColumn, so the first value column is 0; a
    // name the schema does not give a column number gives -1.
    const int k = schema::valueColumnOfField(field);
    return k > 0 ? k - schema::kFirstValueColumn : -1;
}

// A value for a message: as written, only its first characters when long.
std::string shortened(const std::string& text) {
    // Characters, not bytes, are counted, so a Cyrillic value is cut at the same length as a Latin
    // one.
    constexpr std::size_t kShown = 64;
    if (utf8Length(text) <= kShown)
        return text;
    std::size_t end = 0;
    // Each pass moves end over one lead byte and then its continuation bytes (10xxxxxx), so the
    // cut never splits a character. A 70-character value is shown as its first 64 characters
    // followed by "…".
    for (std::size_t chars = 0; end < text.size() && chars < kShown; ++chars)
        do
            ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    return text.substr(0, end) + "…";
}

std::string shownValue(const std::string& text) {
    return inQuotes(shortened(text));
}

// An attribute as written: Field="GR29".
std::string shownAttribute(const std::string& name, const std::string& value) {
    return name + "=\"" + shortened(value) + "\"";
}

// The upper bound of every ID read; IDs are stored as std::int32_t, so a larger value could not be
// kept.
constexpr std::int64_t kMaxId = INT32_MAX;

// "GR3…GR28", as the messages name the value columns.
const std::string kValueColumnRange = schema::valueColumnName(schema::kFirstValueColumn) + "…" +
                                      schema::valueColumnName(schema::kLastValueColumn);

// Blanks allowed around a value beyond its length (layout of a hand-edited
// file); more than these and the value is refused while it is read.
constexpr std::size_t kLayoutBlanks = 256;

// Reads the document as a stream, so that a large package never becomes a
// tree in memory. Each element is checked against its place in the tree of a
// branch package, each value against its domain and length as it is read.
class PackageParser : public XmlStreamReader {
public:
    // anyKind: a ministry package is read too (its NAME_FULL passed over,
    // its Hash kept); else only a branch package is.
    PackageParser(EntryStream& entry, std::string archive, bool anyKind = false)
        : entry_(entry), archive_(std::move(archive)), anyKind_(anyKind) {}

    // Of a package read with anyKind: whether it is a ministry package, and
    // the Hash of each institution read (empty: none), in their order.
    bool ministry() const { return ministry_; }
    // Moves the hashes out, so it gives them once, after parse.
    std::vector<std::string> takeHashes() { return std::move(hashes_); }

    // Reads the whole entry, then reports faults in a fixed order: a fault of the archive, then
    // bytes the screen refused, then malformed XML, then a document with no root element, then
    // repeated row keys. A PackageReadError thrown by a callback during the read ends the parse at
    // once.
    BranchPackage parse() {
        bool parsed = false;
        try {
            parsed = XmlStreamReader::read(&EntryStream::read, &entry_, nullptr);
        } catch (const PackageReadError&) {
            // A damaged or wrongly decrypted entry reads as nonsense: say what is wrong with the
            // archive.
            entry_.drain();
            // When drain meets a fault of the archive, that fault replaces the parse error it
            // caused; otherwise the parse error is rethrown unchanged.
            if (entry_.error())
                throw *entry_.error();
            throw;
        }
        // The end of the entry, where its checksum is compared.
        entry_.drain();
        if (entry_.error())
            throw *entry_.error();
        // Checked after the archive's fault, so damage to the archive is named rather than the
        // bytes it garbled.
        if (const XmlInputScreen* screen = entry_.screenFault())
            fail(static_cast<long>(screen->faultLine()), screen->faultText());
        if (!parsed) {
            // The detail is "строка N: text" when the fault has a line, the text alone when it has
            // none, and "документ не читается" when there is no text.
            const ParseFault fault = parseFault();
            const std::string detail =
                fault.text.empty()
                    ? std::string("документ не читается")
                    : (fault.line > 0 ? "строка " + std::to_string(fault.line) + ": " : "") +
                          fault.text;
            throw PackageReadError("Пакет " + archive_ +
                                   " содержит неправильный XML-документ: " + detail + ".");
        }
        // The document was well formed but had no element at all.
        if (!sawRoot_)
            throw PackageReadError("Пакет " + archive_ + " не содержит XML-документа.");
        // Run only after the whole document is read, since a repeated key may come from anywhere
        // in the file.
        checkRowKeys();
        return std::move(result_);
    }

private:
    // The role of an element, decided by its name and its parent's role when it opens.
    enum class Place {
        Report,
        Institutions,
        Institution,
        InstitutionField,
        InstitutionHash,
        Data,
        Sections,
        Section,
        Row,
        Column,
        Ignored
    };
    // One per open element: its role, name and opening line, plus the text gathered so far for
    // value elements.
    struct Frame {
        Place place;
        std::string name;
        long line;
        int index = -1;    // the column of an InstitutionField or Column
        std::string field; // the Field attribute of a Column
        // The text gathered so far, which comments may split into several pieces.
        std::string text;
        std::size_t chars = 0; // of text
        std::size_t limit = 0; // characters of the value at most
    };

    // line 0: a fault that has no line of its own.
    [[noreturn]] void fail(long line, const std::string& what) const {
        // Gives "Пакет «x.zip», строка 12: …", or no line part when line is 0.
        throw PackageReadError("Пакет " + archive_ +
                               (line > 0 ? ", строка " + std::to_string(line) : std::string()) +
                               ": " + what);
    }

    // An absent attribute gives nullopt, which is not the same as an attribute with an empty
    // value.
    std::optional<std::string> attribute(const char* name) const {
        std::string value;
        if (!XmlStreamReader::attribute(name, value))
            return std::nullopt;
        return value;
    }

    // Throws when the attribute is absent, too long, not an integer or outside low..high. With low
    // at INT64_MIN the message gives no range, which lets a caller word the allowed values itself.
    std::int64_t integerAttribute(const Frame& frame, const char* name, std::int64_t low,
                                  std::int64_t high) const {
        const auto text = attribute(name);
        if (!text)
            fail(frame.line, "у элемента <" + frame.name + "> нет атрибута " + name + ".");
        // The raw text, blanks included, is limited to kMaxPackageNumberChars before it is trimmed
        // and parsed.
        const auto value = text->size() <= kMaxPackageNumberChars ? parseInteger(trimBlanks(*text))
                                                                  : std::optional<std::int64_t>();
        if (!value || *value < low || *value > high)
            fail(frame.line,
                 "атрибут " + shownAttribute(name, *text) + " элемента <" + frame.name +
                     "> не является целым числом" +
                     (low > INT64_MIN ? " от " + std::to_string(low) + " до " + std::to_string(high)
                                      : std::string()) +
                     ".");
        return *value;
    }

    [[noreturn]] void refuse(long line, const std::string& what) override { fail(line, what); }
    [[noreturn]] void outOfMemory() override {
        throw PackageReadError("Недостаточно памяти для чтения пакета " + archive_ + ".");
    }

    void open(const std::string& name) override {
        // Each frame starts as Ignored, and the children of an Ignored element stay Ignored, so an
        // unknown element's whole subtree is passed over.
        Frame frame{Place::Ignored, name, currentLine(), -1, {}, {}, 0, 0};
        const Place parent = stack_.empty() ? Place::Ignored : stack_.back().place;
        if (stack_.empty()) {
            if (name != "Report")
                fail(frame.line, "корневой элемент <" + name +
                                     "> вместо <Report>: это не пакет программы ЛУН-7.");
            sawRoot_ = true;
            frame.place = Place::Report;
        } else {
            switch (parent) {
            case Place::Report:
                // Service and List_Filials are not needed for the merge.
                frame.place = name == "Institutions" ? Place::Institutions
                              : name == "Data"       ? Place::Data
                                                     : Place::Ignored;
                // List_Filials itself stays Ignored; when any kind of package is read, it only
                // marks the package as a ministry one.
                if (anyKind_ && name == "List_Filials")
                    ministry_ = true;
                break;
            case Place::Institutions:
                expect(frame, "Institution", "Institutions");
                // Institutions are added to result_ when they close, so this counts the finished
                // ones and fails when the next would go over the limit.
                if (result_.institutions.size() >= kMaxPackageInstitutions)
                    fail(frame.line, "в пакете больше " + std::to_string(kMaxPackageInstitutions) +
                                         " учреждений.");
                frame.place = Place::Institution;
                // Each Institution starts from empty values and an empty hash; until its ID
                // element closes, idLine_ points at the Institution element.
                institution_ = PackageInstitution{};
                hash_.clear();
                idLine_ = frame.line;
                break;
            case Place::Institution:
                frame.place = Place::InstitutionField;
                // A name that is not a branch column goes on to the NAME_FULL and Hash cases
                // below.
                frame.index = branchColumnIndex(name);
                if (frame.index >= 0) {
                    frame.limit = fieldLimit(frame.index);
                    break;
                }
                if (anyKind_ && equalsIgnoreAsciiCase(name, "NAME_FULL")) {
                    ministry_ = true;
                    frame.place = Place::Ignored;
                    break;
                }
                if (anyKind_ && equalsIgnoreAsciiCase(name, "Hash")) {
                    ministry_ = true;
                    frame.place = Place::InstitutionHash;
                    frame.limit = kMaxPackageNumberChars;
                    break;
                }
                // Reached only when reading branch packages alone; these two elements mark a
                // ministry package, so the message says so instead of calling them unknown.
                if (equalsIgnoreAsciiCase(name, "NAME_FULL") || equalsIgnoreAsciiCase(name, "Hash"))
                    fail(frame.line, "элемент <" + name +
                                         "> учреждения бывает только в выходном файле для "
                                         "министерства. Это не пакет филиала; объединять можно "
                                         "только пакет филиала izfmw2i.zip.");
                // fail never returns, so this case does not fall through into Data.
                fail(frame.line, "неизвестный элемент <" + name + "> в описании учреждения.");
            case Place::Data:
                expect(frame, "Sections", "Data");
                frame.place = Place::Sections;
                // The institution must already be listed, so <Institutions> has to come before
                // <Data> in the document.
                sectionsInstitution_ =
                    static_cast<std::int32_t>(integerAttribute(frame, "INSTITUTION_ID", 1, kMaxId));
                if (!institutionLines_.count(sectionsInstitution_))
                    fail(frame.line, "данные учреждения INSTITUTION_ID=\"" +
                                         std::to_string(sectionsInstitution_) +
                                         "\", которого нет среди учреждений пакета (элемент "
                                         "<Institutions> перед <Data>).");
                break;
            case Place::Sections:
                expect(frame, "Section", "Sections");
                frame.place = Place::Section;
                // Kept for every Row inside this Section.
                section_ = static_cast<std::uint8_t>(
                    integerAttribute(frame, "ID", 1, schema::kSectionCount));
                break;
            case Place::Section: {
                expect(frame, "Row", "Section");
                // The limit is checked before the row is added, as for institutions.
                if (result_.rows.size() >= kMaxPackageRows)
                    fail(frame.line, "в пакете больше " + std::to_string(kMaxPackageRows) +
                                         " строк данных (элементов <Row>).");
                frame.place = Place::Row;
                row_ = PackageRow{};
                row_.institution = sectionsInstitution_;
                row_.section = section_;
                row_.line = static_cast<std::uint32_t>(frame.line);
                // A row ID from 0 to 255 fits the std::uint8_t field.
                row_.row = static_cast<std::uint8_t>(integerAttribute(frame, "ID", 0, 255));
                // Read with the full range so that the message below can name the allowed forms.
                // The 0..7 check comes before the cast to int, which keeps a huge value from
                // wrapping into a valid one.
                const std::int64_t vo = integerAttribute(frame, "VO", INT64_MIN, INT64_MAX);
                if (vo < 0 || vo > 7 || !schema::isValidVo(static_cast<int>(vo)))
                    fail(frame.line, "атрибут VO=\"" + std::to_string(vo) +
                                         "\" элемента <Row>: формы обучения " + std::to_string(vo) +
                                         " нет (допускаются 0, 1, 3, 5, 7).");
                row_.vo = static_cast<std::uint8_t>(vo);
                row_.dicVal =
                    static_cast<std::int32_t>(integerAttribute(frame, "DIC_VAL", 0, kMaxId));
                // Only the present mask is reset; rowValues_ keeps old numbers, but only the bits
                // set for this row are read when it closes.
                rowPresent_ = 0;
                break;
            }
            case Place::Row: {
                expect(frame, "Column", "Row");
                frame.place = Place::Column;
                const auto field = attribute("Field");
                if (!field)
                    fail(frame.line, "у элемента <Column> нет атрибута Field.");
                // An unknown Field is refused when the element opens, before any of its text is
                // read.
                frame.index = valueColumnIndex(*field);
                if (frame.index < 0)
                    fail(frame.line, shownAttribute("Field", *field) + " не является графой " +
                                         kValueColumnRange + " таблицы данных.");
                frame.field = *field;
                frame.limit = kMaxPackageNumberChars;
                break;
            }
            case Place::InstitutionField:
            case Place::InstitutionHash:
            case Place::Column:
                // A value element may hold only text.
                fail(frame.line, "элемент <" + stack_.back().name + "> содержит элемент <" + name +
                                     "> вместо значения.");
            case Place::Ignored:
                break;
            }
        }
        // Ignored elements are pushed too, so every close pops the frame of its own element.
        stack_.push_back(std::move(frame));
    }

    // Characters an institution's element may hold: its column's width, a
    // number's or a date's few.
    static std::size_t fieldLimit(int index) {
        // A text column with a positive width allows that many characters; integer, date and text
        // columns without a width allow kMaxPackageNumberChars.
        const auto& column =
            schemaColumn(kBranchInstitutionColumns[static_cast<std::size_t>(index)]);
        if (column.kind == schema::ColumnKind::Text && column.width > 0)
            return static_cast<std::size_t>(column.width);
        return kMaxPackageNumberChars;
    }

    std::string tooLong(const Frame& frame) const {
        const std::string what =
            frame.place == Place::Column ? "графы " + frame.field : "элемента <" + frame.name + ">";
        return "значение " + what + " длиннее " + std::to_string(frame.limit) + " символов.";
    }

    void expect(const Frame& frame, const char* wanted, const char* parent) const {
        if (frame.name != wanted)
            fail(frame.line,
                 "элемент <" + frame.name + "> внутри <" + parent + "> вместо <" + wanted + ">.");
    }

    // Value elements gather their text with a running character count. Other elements may hold
    // only blank text, unless they are Ignored, whose text is never looked at.
    void text(const std::string& value) override {
        if (stack_.empty())
            return;
        Frame& top = stack_.back();
        if (top.place == Place::InstitutionField || top.place == Place::InstitutionHash ||
            top.place == Place::Column) {
            // Checked before it is kept: a value split by comments into pieces
            // never grows past its limit.
            top.chars += utf8Length(value);
            // While reading, kLayoutBlanks extra characters are allowed for layout. The exact
            // limit is applied when the element closes: for a Column or Hash after trimming, for a
            // text field on the text as written.
            if (top.chars > top.limit + kLayoutBlanks)
                fail(top.line, tooLong(top));
            top.text += value;
        } else if (top.place != Place::Ignored && !isBlankText(value)) {
            fail(currentLine(), "лишний текст внутри элемента <" + top.name + ">.");
        }
    }

    void close() override {
        // The frame is moved out before it is popped, so its text is not copied.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        switch (frame.place) {
        case Place::InstitutionField:
            // A field element that appears twice in one Institution overwrites the earlier value.
            institution_.values[static_cast<std::size_t>(frame.index)] = fieldValue(frame);
            // Column 0 is the ID, as the check on values[0] when an Institution closes shows;
            // idLine_ then names the ID element's own line.
            if (frame.index == 0)
                idLine_ = frame.line;
            break;
        case Place::InstitutionHash:
            hash_ = trimBlanks(frame.text);
            if (utf8Length(hash_) > frame.limit)
                fail(frame.line, tooLong(frame));
            break;
        case Place::Institution: {
            // A missing or blank ID leaves values[0] empty (std::monostate) and fails here.
            if (!std::holds_alternative<std::int64_t>(institution_.values[0]))
                fail(frame.line, "у учреждения нет элемента <ID>.");
            const std::int64_t id = institution_.id();
            if (id < 1 || id > kMaxId)
                fail(idLine_, "ID учреждения " + std::to_string(id) +
                                  " вне допустимых значений (от 1 до " + std::to_string(kMaxId) +
                                  ").");
            // emplace keeps the first line for an ID, which the duplicate message then names.
            const auto [at, added] =
                institutionLines_.emplace(static_cast<std::int32_t>(id), idLine_);
            if (!added)
                fail(idLine_, "учреждение с ID " + std::to_string(id) + " уже описано в строке " +
                                  std::to_string(at->second) + ".");
            result_.institutions.push_back(std::move(institution_));
            // hashes_ stays parallel to result_.institutions, one entry for each institution,
            // empty when it has no Hash.
            if (anyKind_)
                hashes_.push_back(std::move(hash_));
            break;
        }
        case Place::Column: {
            const auto bit = std::uint32_t{1} << frame.index;
            // A blank Column clears its bit, so a later blank element for the same Field cancels
            // an earlier value; a later number overwrites it.
            if (!isBlankText(frame.text)) {
                const std::string number = trimBlanks(frame.text);
                if (utf8Length(number) > kMaxPackageNumberChars)
                    fail(frame.line, tooLong(frame));
                const auto value = parseNumberText(number);
                if (!value)
                    fail(frame.line, "значение " + shownValue(frame.text) + " графы " +
                                         frame.field + " не является числом.");
                rowValues_[static_cast<std::size_t>(frame.index)] = *value;
                rowPresent_ |= bit;
            } else {
                rowPresent_ &= ~bit;
            }
            break;
        }
        case Place::Row: {
            // Only the values present go to the store, in the order of their columns.
            std::array<double, PackageRowValues::kCount> present;
            std::size_t count = 0;
            for (std::size_t i = 0; i < PackageRowValues::kCount; ++i)
                if (rowPresent_ & (std::uint32_t{1} << i))
                    present[count++] = rowValues_[i];
            row_.values = PackageRowValues(result_.values.add(present.data(), count), rowPresent_);
            result_.rows.push_back(row_);
            break;
        }
        default:
            break;
        }
    }

    // The text of an institution's element as its column's value.
    db::Value fieldValue(const Frame& frame) const {
        // A blank element gives an empty value (std::monostate) whatever its column's kind.
        if (isBlankText(frame.text))
            return std::monostate{};
        const std::string_view columnName =
            kBranchInstitutionColumns[static_cast<std::size_t>(frame.index)];
        const auto& column = schemaColumn(columnName);
        const std::string element = "<" + std::string(columnName) + ">";
        switch (column.kind) {
        case schema::ColumnKind::Integer:
            if (auto n = parseInteger(trimBlanks(frame.text)))
                return *n;
            fail(frame.line, "значение " + shownValue(frame.text) + " элемента " + element +
                                 " не является целым числом.");
        case schema::ColumnKind::Date:
            // Accepts a one-digit hour, as dateToIso does.
            if (auto iso = dateToIso(frame.text))
                return *iso;
            fail(frame.line, "значение " + shownValue(frame.text) + " элемента " + element +
                                 " не является датой.");
        case schema::ColumnKind::Text:
            break;
        }
        // Only text columns reach this point; their length is checked on the text as written,
        // blanks included.
        if (utf8Length(frame.text) > frame.limit)
            fail(frame.line, tooLong(frame));
        return frame.text;
    }

    // No two rows with the same key: the merge writes each key once. The
    // duplicate named is the first one in the file.
    void checkRowKeys() const {
        // Sorts row indices by key, ties broken by position in the file, so each run of equal keys
        // lists its rows in file order and the first is the original. Of all the repeats, the one
        // earliest in the file is reported, together with its original. For rows 2, 5 and 9 with
        // one key, the original is 2 and (5, 2) is reported.
        const auto& rows = result_.rows;
        const auto key = [&rows](std::uint32_t i) {
            const PackageRow& r = rows[i];
            return std::tuple(r.institution, r.section, r.vo, r.row, r.dicVal);
        };
        std::vector<std::uint32_t> order(rows.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&key](std::uint32_t a, std::uint32_t b) {
            const auto ka = key(a), kb = key(b);
            return ka != kb ? ka < kb : a < b;
        });
        std::optional<std::pair<std::uint32_t, std::uint32_t>> first; // (repeat, original)
        std::uint32_t original = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || key(order[i]) != key(order[i - 1])) {
                original = order[i];
                continue;
            }
            if (!first || order[i] < first->first)
                first = std::pair(order[i], original);
        }
        if (!first)
            return;
        const PackageRow& r = rows[first->first];
        fail(static_cast<long>(r.line),
             "<Row ID=\"" + std::to_string(r.row) + "\" VO=\"" + std::to_string(r.vo) +
                 "\" DIC_VAL=\"" + std::to_string(r.dicVal) + "\"> раздела " +
                 std::to_string(r.section) + " учреждения " + std::to_string(r.institution) +
                 " уже был в строке " + std::to_string(rows[first->second].line) +
                 ": строка данных описывается в пакете один раз.");
    }

    EntryStream& entry_;
    const std::string archive_;
    const bool anyKind_ = false;
    bool ministry_ = false;
    std::string hash_;                // of the Institution being read
    std::vector<std::string> hashes_; // of the Institutions read
    bool sawRoot_ = false;
    std::vector<Frame> stack_;
    PackageInstitution institution_;
    long idLine_ = 0;
    std::unordered_map<std::int32_t, long> institutionLines_; // the institutions listed, by ID
    std::int32_t sectionsInstitution_ = 0;
    std::uint8_t section_ = 0;
    PackageRow row_;
    std::array<double, PackageRowValues::kCount> rowValues_{};
    std::uint32_t rowPresent_ = 0;
    BranchPackage result_;
};

} // namespace

// Copies a row's values into fixed-size heap blocks. A run never spans two blocks, so the returned
// pointer addresses count consecutive values. When the run does not fit in what is left of the
// current block, a new block is started and the rest of the old one stays unused. Blocks are never
// moved or freed while the store lives, so earlier pointers stay valid as the block list grows.
const double* PackageValueStore::add(const double* values, std::size_t count) {
    // A row with no values gets nullptr and uses no space.
    if (count == 0)
        return nullptr;
    if (used_ + count > kBlock) {
        blocks_.push_back(std::unique_ptr<double[]>(new double[kBlock]));
        used_ = 0;
    }
    double* at = blocks_.back().get() + used_;
    std::copy(values, values + count, at);
    used_ += count;
    return at;
}

// Looks up a column by name, ignoring ASCII case; a name that is not a branch package column
// throws std::out_of_range.
const db::Value& PackageInstitution::value(std::string_view column) const {
    const int i = branchColumnIndex(column);
    if (i < 0)
        throw std::out_of_range("no institution column " + std::string(column));
    return values[static_cast<std::size_t>(i)];
}

BranchPackage readBranchPackage(const fs::path& zip) {
    // Messages name only the file name in «», not the full path.
    const std::string archive = inQuotes(zip.filename().string());
    EntryStream entry(zip, archive);
    return PackageParser(entry, archive).parse();
}

// Reads branch and ministry packages alike; ministry and hashes are taken from the parser once
// parse has returned.
AnyPackage readAnyPackage(const fs::path& zip) {
    const std::string archive = inQuotes(zip.filename().string());
    EntryStream entry(zip, archive, "пакет");
    PackageParser parser(entry, archive, true);
    AnyPackage package;
    package.contents = parser.parse();
    package.ministry = parser.ministry();
    package.hashes = parser.takeHashes();
    return package;
}

// Accepts an optional sign, digits, an optional comma and more digits, and an optional exponent
// with its own sign. Surrounding blanks are trimmed and a dot is refused. "-1,5" gives -1.5 and
// "2E3" gives 2000, while "1.5", ",5", "5," and "1 000" give nullopt.
std::optional<double> parseNumberText(std::string_view text) {
    std::string s = trimBlanks(text);
    std::size_t i = 0;
    auto sign = [&] {
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
    };
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    sign();
    if (!digits())
        return std::nullopt;
    if (i < s.size() && s[i] == ',') {
        // from_chars reads only a dot as the decimal point, so the comma is replaced in the copy
        // being parsed.
        s[i++] = '.';
        if (!digits())
            return std::nullopt;
    }
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        sign();
        if (!digits())
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    // s is not empty here, since at least one digit was required; the leading "+" is skipped
    // because from_chars does not accept it.
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const char* end = s.data() + s.size();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // Also refuses a value outside the range of double, such as "1E999", which from_chars reports
    // as out of range.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace lun7::exchange
