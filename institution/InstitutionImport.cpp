/*
 * Imports the institution file into T_INSTITUTION. importInstitutions checks the file's size,
 * opens a transaction, tests that the table is still empty and then hands a FileStream to
 * InstitutionFile. FileStream feeds the XML reader, counting bytes and passing each chunk through
 * XmlInputScreen. InstitutionFile receives the open, text and close callbacks and tracks depth to
 * find records and column elements. It converts and checks each value, inserts each record when
 * its element closes, and at the end checks that every branch points at a head. Any fault is
 * thrown as ImportError naming the file and line, before the transaction is committed.
 */
#include "InstitutionImport.h"

#include "core/TextConvert.h"
#include "core/XmlInputScreen.h"
#include "core/XmlStreamReader.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/Names.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lun7 {

namespace {

namespace fs = std::filesystem;

// Deleter for unique_ptr, so the file is closed on every exit from importInstitutions, whether it
// returns or throws.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string megabytes(std::uintmax_t bytes) {
    // Rounds up to whole mebibytes: 1 byte shows as 1 МБ, 64 << 20 bytes as 64 МБ, and one byte
    // more as 65 МБ.
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " МБ";
}

std::string tooLargeText(const std::string& fileName, std::uintmax_t size) {
    return fileName + ": файл слишком велик (" + megabytes(size) + "; допускается не более " +
           megabytes(kMaxInstitutionFileSize) + ")";
}

// The file as the parser's input: counted as it is read (it may grow after
// its size was checked) and screened before the parser sees a byte.
class FileStream {
public:
    // Does not own the file; importInstitutions opens it and closes it.
    explicit FileStream(std::FILE* file) : file_(file) {}

    // Callback for XmlStreamReader::read. It returns the bytes delivered, 0 at end of file, or -1
    // to stop the parser. Once any fault is set, every later call returns -1 again.
    static int read(void* context, char* buffer, int len) {
        auto* self = static_cast<FileStream*>(context);
        if (self->stopped() || len <= 0)
            return self->stopped() ? -1 : 0;
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(len), self->file_);
        // fread returns 0 both at end of file and on a read error; ferror tells the two apart.
        if (got == 0) {
            self->readFault_ = std::ferror(self->file_) != 0;
            return self->readFault_ ? -1 : 0;
        }
        self->total_ += got;
        // The count covers all reads, so a file that grew past the limit after file_size was
        // checked stops at the first chunk beyond it.
        if (self->total_ > kMaxInstitutionFileSize) {
            self->tooLarge_ = true;
            return -1;
        }
        // Each chunk passes the screen before the parser receives it; a refused chunk is never
        // returned to the parser.
        if (!self->screen_.pass(buffer, got)) {
            self->screened_ = true;
            return -1;
        }
        return static_cast<int>(got);
    }

    bool stopped() const { return readFault_ || tooLarge_ || screened_; }
    bool readFault() const { return readFault_; }
    bool tooLarge() const { return tooLarge_; }
    std::uintmax_t total() const { return total_; }
    // Non-null only after a refusal, so read can report the refusal's line and text.
    const XmlInputScreen* screenFault() const { return screened_ ? &screen_ : nullptr; }

private:
    std::FILE* file_;
    std::uintmax_t total_ = 0;
    XmlInputScreen screen_;
    bool readFault_ = false;
    bool tooLarge_ = false;
    bool screened_ = false;
};

// Position of the column named like the element in kInstitutionColumns; -1 if none.
int findColumn(const std::string& elementName) {
    for (std::size_t i = 0; i < schema::kInstitutionColumns.size(); ++i)
        if (equalsIgnoreAsciiCase(schema::kInstitutionColumns[i].name, elementName))
            return static_cast<int>(i);
    return -1;
}

constexpr int kId = schema::institutionColumnIndex("ID");
constexpr int kParentId = schema::institutionColumnIndex("PARENT_ID");
constexpr int kTer = schema::institutionColumnIndex("TER");
constexpr int kTypeOu = schema::institutionColumnIndex("TYPE_OU");
// Compile-time guard: each of the four columns that the checks below single out exists in
// kInstitutionColumns.
static_assert(kId >= 0 && kParentId >= 0 && kTer >= 0 && kTypeOu >= 0);

// ID and PARENT_ID must fit a signed 32-bit value.
constexpr std::int64_t kMaxId = INT32_MAX;
// Characters allowed in a number or date value after trimming.
constexpr std::size_t kMaxNumberChars = 64;
// Blanks allowed around a value beyond its length (layout of a hand-edited
// file); more than these and the value is refused while it is read.
constexpr std::size_t kLayoutBlanks = 256;

// A value for a message: as written, only its first characters when long.
std::string shown(const std::string& text) {
    constexpr std::size_t kShown = 64;
    // Values of 64 characters or fewer are quoted whole.
    if (utf8Length(text) <= kShown)
        return "«" + text + "»";
    std::size_t end = 0;
    // Advances end by whole characters. Each step passes one byte and then every continuation byte
    // (10xxxxxx) after it, so the cut never splits a UTF-8 sequence.
    for (std::size_t chars = 0; end < text.size() && chars < kShown; ++chars)
        do
            ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    return "«" + text.substr(0, end) + "…»";
}

// The column's value from the element's text; `at` names the place for the error.
db::Value convert(const schema::InstitutionColumn& column, const std::string& text,
                  const std::string& at) {
    const std::string element(column.name);
    switch (column.kind) {
    case schema::ColumnKind::Integer:
        // Blanks around a number are ignored, and likewise around a date below.
        if (auto n = parseInteger(trimBlanks(text)))
            return *n;
        throw ImportError(at + ": значение " + shown(text) + " элемента <" + element +
                          "> не является целым числом");
    case schema::ColumnKind::Date:
        if (auto iso = parseDateToIso(trimBlanks(text)))
            return *iso;
        throw ImportError(at + ": значение " + shown(text) + " элемента <" + element +
                          "> не является датой (ожидается ДД.ММ.ГГГГ)");
    case schema::ColumnKind::Text:
        break;
    }
    // A text value is measured and stored as written, blanks included; a width of 0 means no width
    // check here.
    if (column.width > 0 && utf8Length(text) > static_cast<std::size_t>(column.width))
        throw ImportError(at + ": значение элемента <" + element + "> длиннее " +
                          std::to_string(column.width) + " символов");
    return text;
}

// Characters a column element may hold: its column's width, a number's or a
// date's few, any other text kMaxInstitutionTextChars.
std::size_t lengthLimit(const schema::InstitutionColumn& column) {
    // Numbers and dates get 64 characters; a text column of width 0 gets 4096.
    if (column.kind != schema::ColumnKind::Text)
        return kMaxNumberChars;
    return column.width > 0 ? static_cast<std::size_t>(column.width) : kMaxInstitutionTextChars;
}

// One statement for every record: the columns a record leaves out stay NULL.
std::string insertStatement() {
    // Every column is named and bound: columns ID and NAME give "(ID, NAME) VALUES (:ID, :NAME)".
    // The columns a record leaves out are bound as empty Values.
    std::string columns, marks;
    for (const auto& column : schema::kInstitutionColumns) {
        columns += (columns.empty() ? "" : ", ") + std::string(column.name);
        marks += (marks.empty() ? ":" : ", :") + std::string(column.name);
    }
    return "INSERT INTO T_INSTITUTION (" + columns + ") VALUES (" + marks + ");";
}

// The lists TER and TYPE_OU are checked against, from the database.
struct Lists {
    std::set<std::string> regions;
    std::set<std::int64_t> types;

    // Read once, before any record, so every check runs against the lists as they stood at the
    // start of the import.
    explicit Lists(db::Connection& connection) {
        db::Statement ter(connection, "SELECT TER FROM T_REGION;");
        while (ter.step())
            regions.insert(ter.getText(0));
        db::Statement type(connection, "SELECT ID FROM T_TITUL_TYPE ORDER BY ID;");
        while (type.step())
            types.insert(type.getInt(0));
    }

    // The set keeps its numbers in order, so the text is ascending, e.g. "1, 2, 5".
    std::string typesText() const {
        std::string text;
        for (std::int64_t t : types)
            text += (text.empty() ? "" : ", ") + std::to_string(t);
        return text;
    }
};

// Streams the institution file into the insert statement, one record at a
// time, checking each value as it comes.
class InstitutionFile : public XmlStreamReader {
public:
    // The members are built in declaration order, so the reference lists are read and the insert
    // prepared before any parsing starts.
    InstitutionFile(db::Connection& connection, std::string fileName)
        : fileName_(std::move(fileName)), lists_(connection),
          insert_(connection, insertStatement()) {}

    void read(FileStream& stream) {
        // The stream's own faults are checked before the parse result, because they give the
        // reason the parse stopped.
        const bool parsed = XmlStreamReader::read(&FileStream::read, &stream, fileName_.c_str());
        if (stream.tooLarge())
            throw ImportError(tooLargeText(fileName_, stream.total()));
        if (stream.readFault())
            throw ImportError(fileName_ + ": файл не удалось прочитать");
        if (const XmlInputScreen* screen = stream.screenFault())
            throw ImportError(at(static_cast<long>(screen->faultLine())) + ": " +
                              screen->faultText());
        if (!parsed) {
            const ParseFault fault = parseFault();
            // A fault without text is reported as not well-formed XML; a fault without a line
            // names only the file.
            if (fault.text.empty())
                throw ImportError(fileName_ + ": файл не является правильным XML-документом");
            throw ImportError((fault.line > 0 ? at(fault.line) : fileName_) + ": " + fault.text);
        }
        // These are reached only after a successful parse: a document without a root element, or
        // with no records, is still refused.
        if (!sawRoot_)
            throw ImportError(fileName_ + ": в файле нет корневого элемента");
        if (records_.empty())
            throw ImportError(fileName_ + ": в файле нет ни одного учреждения");
        // Heads are checked after every record has been inserted, so a branch may come before its
        // head in the file.
        checkHeads();
    }

private:
    // Kept for each inserted record only for checkHeads; parentLine points its errors at the
    // PARENT_ID element.
    struct Record {
        std::int64_t id;
        std::int64_t parent;
        long parentLine;
    };

    std::string at(long line) const { return fileName_ + ", строка " + std::to_string(line); }

    // Faults reported by XmlStreamReader become an ImportError carrying the line.
    [[noreturn]] void refuse(long line, const std::string& what) override {
        throw ImportError(at(line) + ": " + what);
    }
    [[noreturn]] void outOfMemory() override {
        throw ImportError(fileName_ + ": недостаточно памяти для чтения");
    }

    // Depth 1: the document element; 2: a record; 3: a column element; deeper:
    // inside a column element, which then has no plain text.
    void open(const std::string& name) override {
        // Depth rises on every element, including those nested inside a column element; close
        // lowers it again.
        ++depth_;
        const long line = currentLine();
        if (depth_ == 1) {
            sawRoot_ = true;
        } else if (depth_ == 2) {
            // Checked when the next record starts, so exactly kMaxInstitutions records are
            // accepted and record 10 001 is refused.
            if (records_.size() >= kMaxInstitutions)
                throw ImportError(at(line) + ": в файле больше " +
                                  std::to_string(kMaxInstitutions) + " учреждений");
            // Each record starts with all columns empty, and parentLine_ starts as the record's
            // own line.
            values_.fill(db::Value{});
            recordLine_ = line;
            parentLine_ = line;
        } else if (depth_ == 3) {
            // okogu is marked kSkipped, so its text and its close are ignored. An unknown name
            // stops the import.
            column_ = equalsIgnoreAsciiCase(name, "okogu") ? kSkipped : findColumn(name);
            if (column_ == kUnknown)
                throw ImportError(at(line) + ": элемент <" + name +
                                  "> не соответствует ни одному столбцу таблицы учреждений");
            fieldLine_ = line;
            fieldText_.clear();
            fieldChars_ = 0;
            fieldHasElement_ = false;
        } else {
            // A child element inside a column element; closeField then leaves that column as it
            // was.
            fieldHasElement_ = true;
        }
    }

    void text(const std::string& value) override {
        // Text is dropped when it lies outside a column element, inside okogu, or inside a column
        // element that has a child.
        if (depth_ != 3 || column_ < 0 || fieldHasElement_)
            return;
        // Checked before it is kept: a value split by comments into pieces
        // never grows past its limit.
        const auto& column = schema::kInstitutionColumns[static_cast<std::size_t>(column_)];
        // The count runs across pieces. For a number column the limit is 64 + 256 = 320
        // characters, summed over every piece.
        fieldChars_ += utf8Length(value);
        if (fieldChars_ > lengthLimit(column) + kLayoutBlanks)
            throw ImportError(at(fieldLine_) + ": значение элемента <" + std::string(column.name) +
                              "> длиннее " + std::to_string(lengthLimit(column)) + " символов");
        fieldText_ += value;
    }

    void close() override {
        // Skipped okogu elements (column_ -2) never reach closeField.
        if (depth_ == 3 && column_ >= 0)
            closeField();
        else if (depth_ == 2)
            closeRecord();
        --depth_;
    }

    void closeField() {
        if (fieldHasElement_ || fieldText_.empty())
            return; // the column stays as it was: empty, or an earlier element's value
        const auto& column = schema::kInstitutionColumns[static_cast<std::size_t>(column_)];
        const std::string where = at(fieldLine_);
        // The trimmed length is tested first, so an overlong number or date gets a length message
        // rather than a conversion message.
        if (column.kind != schema::ColumnKind::Text &&
            utf8Length(trimBlanks(fieldText_)) > kMaxNumberChars)
            throw ImportError(where + ": значение элемента <" + std::string(column.name) +
                              "> длиннее " + std::to_string(kMaxNumberChars) + " символов");
        db::Value value = convert(column, fieldText_, where);
        if (column_ == kId || column_ == kParentId) {
            const std::int64_t id = std::get<std::int64_t>(value);
            // Both keys run from 1 to 2147483647; 0 or a negative value is refused.
            if (id < 1 || id > kMaxId)
                throw ImportError(where + ": " + std::string(column.name) + " " +
                                  std::to_string(id) + " вне допустимых значений (от 1 до " +
                                  std::to_string(kMaxId) + ")");
            // parentLine_ points at the PARENT_ID element for the messages of checkHeads.
            if (column_ == kParentId)
                parentLine_ = fieldLine_;
        } else if (column_ == kTer) {
            // Empty TER text returned earlier, and the column stays NULL. Any other text, blanks
            // included, must be a T_REGION code exactly as written.
            if (!lists_.regions.count(std::get<std::string>(value)))
                throw ImportError(where + ": кода территории TER " + shown(fieldText_) +
                                  " нет в списке регионов");
        } else if (column_ == kTypeOu) {
            const std::int64_t type = std::get<std::int64_t>(value);
            if (!lists_.types.count(type))
                throw ImportError(where + ": типа учреждения TYPE_OU " + std::to_string(type) +
                                  " нет в списке типов (" + lists_.typesText() + ")");
        }
        // A repeated column element in one record replaces the earlier value.
        values_[static_cast<std::size_t>(column_)] = std::move(value);
    }

    void closeRecord() {
        const std::string where = at(recordLine_);
        // Both keys are required in every record; the other columns may stay NULL.
        if (db::isNull(values_[static_cast<std::size_t>(kId)]))
            throw ImportError(where + ": у учреждения не задан элемент <ID>");
        if (db::isNull(values_[static_cast<std::size_t>(kParentId)]))
            throw ImportError(where + ": у учреждения не задан элемент <PARENT_ID> (у головного "
                                      "учреждения он равен его ID, у филиала - ID головного)");
        // Every column is bound anew, so no value from the previous record remains.
        insert_.clearParameters();
        for (std::size_t i = 0; i < values_.size(); ++i)
            insert_.bind(":" + std::string(schema::kInstitutionColumns[i].name), values_[i]);
        try {
            insert_.exec();
        } catch (const db::DbError& e) {
            throw ImportError(where + ": " + e.what());
        }
        records_.push_back({std::get<std::int64_t>(values_[static_cast<std::size_t>(kId)]),
                            std::get<std::int64_t>(values_[static_cast<std::size_t>(kParentId)]),
                            parentLine_});
    }

    // Every branch belongs to a head of the file: PARENT_ID names a record
    // whose own PARENT_ID is its ID.
    void checkHeads() const {
        // Maps each ID to its PARENT_ID; emplace keeps the first record when an ID repeats.
        std::map<std::int64_t, std::int64_t> parentOf;
        for (const Record& r : records_)
            parentOf.emplace(r.id, r.parent);
        for (const Record& r : records_) {
            if (r.parent == r.id)
                continue;
            const auto head = parentOf.find(r.parent);
            if (head == parentOf.end())
                throw ImportError(at(r.parentLine) + ": PARENT_ID " + std::to_string(r.parent) +
                                  " учреждения " + std::to_string(r.id) +
                                  " не совпадает ни с одним ID файла: головного учреждения "
                                  "этого филиала в файле нет");
            // Example: 10 (PARENT_ID 10) and 11 (PARENT_ID 10) pass, but 12 with PARENT_ID 11 is
            // refused, since 11's PARENT_ID is 10.
            if (head->second != head->first)
                throw ImportError(at(r.parentLine) + ": PARENT_ID " + std::to_string(r.parent) +
                                  " учреждения " + std::to_string(r.id) +
                                  " указывает на филиал (его PARENT_ID " +
                                  std::to_string(head->second) +
                                  "); филиал принадлежит только головному учреждению");
        }
    }

    // column_ values for okogu and for a name that matches no column; real columns are 0 or above.
    static constexpr int kSkipped = -2;
    static constexpr int kUnknown = -1;

    const std::string fileName_;
    const Lists lists_;
    db::Statement insert_;
    bool sawRoot_ = false;
    // 0 outside the document; open raises it and close lowers it.
    int depth_ = 0;
    // The current record's values by column position, reset at the start of each record.
    std::array<db::Value, schema::kInstitutionColumns.size()> values_{};
    long recordLine_ = 0;
    long parentLine_ = 0;
    int column_ = kSkipped;
    long fieldLine_ = 0;
    std::string fieldText_;
    // Characters counted so far, across all pieces, in the current column element.
    std::size_t fieldChars_ = 0;
    bool fieldHasElement_ = false;
    std::vector<Record> records_;
};

} // namespace

ImportResult importInstitutions(db::Connection& connection, const fs::path& file) {
    std::error_code ec;
    // Anything but a regular file counts as no file, including a failed status check.
    if (!fs::is_regular_file(file, ec))
        return ImportResult::NoFile;
    const std::string fileName = file.filename().string();
    // The size is checked before the transaction opens, so an oversized file is refused without
    // touching the database.
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        throw ImportError(fileName + ": файл не удалось прочитать");
    if (size > kMaxInstitutionFileSize)
        throw ImportError(tooLargeText(fileName, size));

    // Inside the write transaction: another start may have set up the
    // database since this one looked.
    db::Transaction tx(connection);
    // Returning here leaves the transaction uncommitted; nothing has been written.
    if (db::Statement(connection, "SELECT 1 FROM T_INSTITUTION LIMIT 1;").step())
        return ImportResult::AlreadySetUp;

    // The file is opened only after the empty test, so a database that is already set up never
    // reads it.
    std::unique_ptr<std::FILE, FileClose> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw ImportError(fileName + ": файл не удалось прочитать");
    FileStream stream(in.get());
    // Any ImportError or DbError thrown here escapes before commit, so the rows already inserted
    // are never committed.
    InstitutionFile(connection, fileName).read(stream);
    tx.commit();
    return ImportResult::Imported;
}

bool importInstitutionFile(db::Connection& connection, const fs::path& file) {
    // Both Imported and AlreadySetUp give true.
    return importInstitutions(connection, file) != ImportResult::NoFile;
}

} // namespace lun7
