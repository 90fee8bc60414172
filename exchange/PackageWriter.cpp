#include "PackageWriter.h"

#include "Hash.h"
#include "core/NumberText.h"
#include "core/TextConvert.h"
#include "core/XmlErrors.h"
#include "core/db/LockFile.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <libxml/xmlwriter.h>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace lun7::exchange {

namespace {

// ---- the XML document -------------------------------------------------------

// The libxml2 text writer over a stdio stream: UTF-8 in, windows-1251 out
// (libxml2's encoder turns what the code page lacks into "&#NNNN;"), each
// element on its own line indented by two blanks per level. Output is
// streamed: libxml2 hands over a few kilobytes at a time. libxml2's own
// reports ("I/O error : write error", "encoding error : ...") are taken off
// stderr and become part of the error thrown.
class XmlOut {
public:
    explicit XmlOut(std::FILE* out) : out_(out) {
        // The encoder is set by the declaration below.
        xmlOutputBufferPtr buffer =
            xmlOutputBufferCreateIO(&XmlOut::write, &XmlOut::noClose, this, nullptr);
        if (!buffer)
            throw std::runtime_error("XML: нет памяти");
        writer_ = xmlNewTextWriter(buffer);
        if (!writer_) {
            xmlOutputBufferClose(buffer);
            throw std::runtime_error("XML: нет памяти");
        }
        check(xmlTextWriterSetIndent(writer_, 1));
        check(xmlTextWriterSetIndentString(writer_, BAD_CAST "  "));
        check(xmlTextWriterStartDocument(writer_, "1.0", "windows-1251", nullptr));
    }
    ~XmlOut() { xmlFreeTextWriter(writer_); }
    XmlOut(const XmlOut&) = delete;
    XmlOut& operator=(const XmlOut&) = delete;

    void open(const char* name) { check(xmlTextWriterStartElement(writer_, BAD_CAST name)); }
    void attribute(const char* name, const std::string& value) {
        check(xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST value.c_str()));
    }
    // <name>text</name> on one line; an empty text gives an element without content.
    void element(const char* name, const std::string& text) {
        check(xmlTextWriterWriteElement(writer_, BAD_CAST name, BAD_CAST text.c_str()));
    }
    // The text of the element just opened (after its attributes).
    void text(const std::string& value) {
        check(xmlTextWriterWriteString(writer_, BAD_CAST value.c_str()));
    }
    void close() { check(xmlTextWriterEndElement(writer_)); }
    // Closes what is open, ends the document and hands everything to the stream.
    void finish() {
        check(xmlTextWriterEndDocument(writer_));
        check(xmlTextWriterFlush(writer_));
        if (std::fflush(out_) != 0)
            fail(errno);
    }

private:
    static int write(void* context, const char* data, int length) {
        auto* self = static_cast<XmlOut*>(context);
        if (std::fwrite(data, 1, static_cast<std::size_t>(length), self->out_) !=
            static_cast<std::size_t>(length)) {
            self->errno_ = errno ? errno : EIO;
            return -1;
        }
        return length;
    }
    static int noClose(void*) { return 0; }

    void check(int rc) {
        if (rc < 0)
            fail(errno_);
    }
    [[noreturn]] void fail(int error) {
        if (error)
            throw PackageFileError(fileErrorText(error, {}), error);
        // Text the encoder could not read (not UTF-8) or libxml2 out of memory.
        throw std::runtime_error(
            "Не удалось записать выходной файл: " +
            (errors_.any() ? errors_.firstError() : std::string("ошибка libxml2")) +
            ". Выходной файл не сформирован.");
    }

    XmlErrorCapture errors_; // first: alive until the writer is freed
    std::FILE* out_;
    xmlTextWriterPtr writer_ = nullptr;
    int errno_ = 0;
};

// ---- what the document is made of -------------------------------------------

// The children of an Institution element: the T_INSTITUTION columns in the
// variant's order.
std::span<const std::string_view> institutionColumns(PackageKind kind) {
    if (kind == PackageKind::Ministry)
        return schema::kMinistryPackageInstitutionColumns;
    return kBranchInstitutionColumns;
}

// A date as the Russian regional settings show it: "25.12.2012", with the
// time "25.12.2012 9:05:03" when it is not midnight. The column holds ISO
// text; anything else is written as stored.
std::string dateText(const std::string& iso) {
    auto two = [&](std::size_t at) -> int {
        if (at + 2 > iso.size() || !std::isdigit((unsigned char)iso[at]) ||
            !std::isdigit((unsigned char)iso[at + 1]))
            return -1;
        return (iso[at] - '0') * 10 + (iso[at + 1] - '0');
    };
    if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-' || two(0) < 0 || two(2) < 0 ||
        two(5) < 0 || two(8) < 0)
        return iso;
    std::string text = iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
    if (iso.size() == 10)
        return text;
    int h = -1, m = -1, s = 0;
    if ((iso[10] == ' ' || iso[10] == 'T') && iso.size() >= 16 && iso[13] == ':') {
        h = two(11);
        m = two(14);
        if (iso.size() >= 19 && iso[16] == ':')
            s = two(17);
    }
    if (h < 0 || m < 0 || s < 0)
        return iso;
    if (h || m || s) {
        char buf[40];
        std::snprintf(buf, sizeof buf, " %d:%02d:%02d", h, m, s);
        text += buf;
    }
    return text;
}

// The moment of writing, in the short date and long time of the Russian
// regional settings: "25.12.2012 9:05:03".
std::string nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

// A stored value as the package writes it: whole numbers as digits, other
// numbers in the package's number text, text as stored, NULL as nothing.
std::string valueText(const db::Value& v) {
    if (const auto* d = std::get_if<double>(&v))
        return numberText(*d);
    return db::toText(v);
}

// The positions of the key columns in the data statement (dataColumnList).
constexpr int kVoColumn = schema::dataKeyColumnIndex("ID_VO");
constexpr int kSectionColumn = schema::dataKeyColumnIndex("ID_SECTION");
constexpr int kRowColumn = schema::dataKeyColumnIndex("ID_ROW");
constexpr int kDicColumn = schema::dataKeyColumnIndex("DIC_VAL");
constexpr int kKeyColumnCount = static_cast<int>(schema::kDataKeyColumns.size());

// A column of T_DATA that the form description names as a value column of a
// section: a value column GRk, or (never so far) a key column.
struct ValueColumn {
    std::string field; // as the description writes it ("GR3")
    int index;         // position in the data statement
};

// The value columns (ID_Type_Col 2) of every section, in column order.
std::map<std::int64_t, std::vector<ValueColumn>> valueColumns(db::Connection& conn, int form) {
    db::Statement st(conn, "SELECT T_FORM_COL.ID_SECTION, T_FORM_COL.ID_COLUMN_NUM, "
                           "T_FORM_COL.Field FROM T_FORM_COL "
                           "WHERE T_FORM_COL.ID_FORM = :ID_FORM AND T_FORM_COL.ID_Type_Col = 2 "
                           "ORDER BY T_FORM_COL.ID_SECTION, T_FORM_COL.ID_COLUMN_NUM;");
    st.bind(":ID_FORM", form);
    std::map<std::int64_t, std::vector<ValueColumn>> columns;
    while (st.step()) {
        const std::string field = st.getText(2);
        int index = -1;
        for (int i = 0; i < kKeyColumnCount; ++i)
            if (equalsIgnoreAsciiCase(field, schema::kDataKeyColumns[std::size_t(i)]))
                index = i;
        if (const int k = schema::valueColumnOfField(field); k > 0)
            index = kKeyColumnCount + k - schema::kFirstValueColumn;
        if (index < 0)
            throw PackageError("описание формы: графа раздела " + st.getText(0) +
                               " ссылается на поле \"" + field + "\", которого нет в T_DATA");
        columns[st.getInt(0)].push_back({field, index});
    }
    return columns;
}

void writeInstitution(XmlOut& xml, db::Connection& conn, PackageKind kind, std::int64_t id,
                      int form) {
    const std::span<const std::string_view> names = institutionColumns(kind);
    std::string select;
    for (std::string_view name : names)
        select.append(select.empty() ? "" : ", ").append(name);
    db::Statement st(conn, "SELECT " + select + " FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", id);
    if (!st.step())
        return; // gone between the two statements: nothing to describe
    xml.open("Institution");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name(names[i]);
        const db::Value v = st.value(int(i));
        const bool date =
            schema::kInstitutionColumns[std::size_t(schema::institutionColumnIndex(name))].kind ==
            schema::ColumnKind::Date;
        const auto* text = std::get_if<std::string>(&v);
        xml.element(name.c_str(), date && text ? dateText(*text) : valueText(v));
    }
    if (kind == PackageKind::Ministry)
        xml.element("Hash", dataHash(conn, id, form, false));
    xml.close();
}

// The Sections element of one institution: every section of the form, each
// with the institution's rows of that section (by form of study, row,
// classifier entry) and under each row its section's value columns.
void writeSections(XmlOut& xml, db::Connection& conn, std::int64_t id, int form,
                   const std::map<std::int64_t, std::vector<ValueColumn>>& columns) {
    xml.open("Sections");
    xml.attribute("INSTITUTION_ID", std::to_string(id));
    db::Statement rows(conn, "SELECT " + schema::dataColumnList() +
                                 " FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM "
                                 "ORDER BY ID_SECTION, ID_VO, ID_ROW, DIC_VAL;");
    rows.bind(":ID", id).bind(":ID_FORM", form);
    bool more = rows.step();
    static const std::vector<ValueColumn> none;
    for (const schema::SectionInfo& info : schema::kSections) {
        const std::int64_t section = info.id;
        xml.open("Section");
        xml.attribute("ID", std::to_string(section));
        // Rows of a section the form does not describe (or without one) are
        // not part of the form: they sort before the next described one.
        while (more && (rows.isNull(kSectionColumn) || rows.getInt(kSectionColumn) < section))
            more = rows.step();
        auto found = columns.find(section);
        const std::vector<ValueColumn>& described = found == columns.end() ? none : found->second;
        while (more && rows.getInt(kSectionColumn) == section) {
            xml.open("Row");
            for (auto [name, index] : {std::pair{"ID", kRowColumn}, std::pair{"VO", kVoColumn},
                                       std::pair{"DIC_VAL", kDicColumn}})
                if (!rows.isNull(index))
                    xml.attribute(name, std::to_string(rows.getInt(index)));
            for (const ValueColumn& c : described) {
                if (rows.isNull(c.index))
                    throw PackageError("Пустое значение в графе " + c.field + ": учреждение " +
                                       std::to_string(id) + ", раздел " + std::to_string(section) +
                                       ", строка " + rows.getText(kRowColumn) +
                                       ", форма обучения " + rows.getText(kVoColumn) +
                                       ", классификатор " + rows.getText(kDicColumn) +
                                       ". Выходной файл не сформирован.");
                xml.open("Column");
                xml.attribute("Field", c.field);
                xml.text(c.index < kKeyColumnCount ? std::to_string(rows.getInt(c.index))
                                                   : numberText(rows.getDouble(c.index)));
                xml.close();
            }
            xml.close();
            more = rows.step();
        }
        xml.close();
    }
    xml.close();
}

} // namespace

// ---- public -----------------------------------------------------------------

std::int64_t headOf(db::Connection& conn, std::int64_t institution) {
    db::Statement st(conn, "SELECT PARENT_ID FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", institution);
    if (!st.step() || st.isNull(0))
        return 0;
    return st.getInt(0);
}

std::string ministryReportName(db::Connection& conn, std::int64_t head, int form) {
    // Four single-row selects in this order; a missing row leaves its part
    // out, a NULL leaves it empty.
    db::Statement st(
        conn, "SELECT T_INSTITUTION.OKPO AS NAME FROM T_INSTITUTION WHERE T_INSTITUTION.ID = :ID\n"
              "UNION ALL SELECT T_Forms.OKUD AS NAME FROM T_Forms WHERE T_Forms.ID = :ID_FORM\n"
              "UNION ALL SELECT strftime('%Y%m%d', 'now', 'localtime') AS NAME FROM T_Forms "
              "WHERE T_Forms.ID = :ID_FORM\n"
              "UNION ALL SELECT T_Forms.YEAR AS NAME FROM T_Forms WHERE T_Forms.ID = :ID_FORM;");
    st.bind(":ID", head).bind(":ID_FORM", form);
    std::string name;
    while (st.step()) {
        name += '_';
        name += db::toText(st.value(0));
    }
    return name.empty() ? name : name.substr(1);
}

void writePackageDocument(db::Connection& conn, PackageKind kind, int form,
                          const std::string& reportName, std::FILE* out, const WriteHook& hook) {
    const bool ministry = kind == PackageKind::Ministry;
    // The hashes are taken when the Institutions are written and the rows
    // read afterwards by other statements: one state of the database for all
    // of them, or a value changed meanwhile would be in the rows and not in
    // the hash.
    db::ReadTransaction snapshot(conn);
    XmlOut xml(out);
    xml.open("Report");
    xml.open("Service");
    xml.element("ReportName", reportName);
    xml.element("CodeTemplate", std::string(kCodeTemplate));
    xml.element("VersionTemplate", std::string(kVersionTemplate));
    xml.element("Type_DB", std::to_string(schema::installationType(conn)));
    xml.element("Date", nowText());
    xml.close();

    // The branch package leaves the last value column (GR28) out of the test:
    // a branch whose only values lie there is not written.
    const std::vector<std::int64_t> ids = schema::institutionsWithData(
        conn, form, ministry ? schema::kLastValueColumn : schema::kLastValueColumn - 1);
    xml.open("Institutions");
    for (std::int64_t id : ids)
        writeInstitution(xml, conn, kind, id, form);
    xml.close();
    if (ministry) {
        xml.open("List_Filials");
        xml.close();
    }
    if (hook)
        if (const int error = hook(WriteStep::RowsNext))
            throw PackageFileError(fileErrorText(error, {}), error);
    xml.open("Data");
    const auto columns = valueColumns(conn, form);
    for (std::int64_t id : ids)
        writeSections(xml, conn, id, form, columns);
    xml.close();
    xml.close();
    xml.finish();
}

std::string fileErrorText(int error, const fs::path& folder) {
    const std::string where = folder.empty() ? "" : " \"" + folder.string() + "\"";
    std::string text;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        text = "Недостаточно места на диске" +
               (folder.empty() ? std::string() : " для записи в папку" + where);
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        text = "Нет прав на запись" + (folder.empty() ? std::string() : " в папку" + where);
        break;
    case ENOENT:
    case ENOTDIR:
        // Else a file of the write itself went missing under it.
        if (std::error_code ec; !folder.empty() && !fs::is_directory(folder, ec)) {
            text = "Папка" + where + " не найдена";
            break;
        }
        [[fallthrough]];
    default:
        text = "Ошибка записи" + (folder.empty() ? std::string() : " в папку" + where) + ": " +
               std::strerror(error);
        break;
    }
    return text + ". Выходной файл не сформирован.";
}

namespace {

// ---- the archive ------------------------------------------------------------

[[noreturn]] void failFile(int error, const fs::path& folder) {
    throw PackageFileError(fileErrorText(error, folder), error);
}

void step(const WriteHook& hook, WriteStep at, const fs::path& folder) {
    if (hook)
        if (const int error = hook(at))
            failFile(error, folder);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether a file of the folder is a temporary one of a package write: ours
// (kTemporaryPrefix, libzip's working copies of them included), or one that
// earlier versions of the program left for this archive: "<archive>.tmp" and
// libzip's "<archive>.tmp.XXXXXX".
bool isTemporaryOfOurs(const std::string& name, const std::string& archiveName) {
    if (startsWith(name, kTemporaryPrefix))
        return true;
    const std::string old = archiveName + ".tmp";
    return name == old || (name.size() == old.size() + 7 && startsWith(name, old + "."));
}

// A package write in a folder, from before its first temporary file to after
// the rename: it holds a shared flock of the folder itself. The temporary
// files of writes cut off before they could remove them are removed here
// when the lock can be had exclusively, which is when no write is under way
// in the folder: every such file is then older than this write and no live
// writer's. When another write is under way they stay for a later one. A
// file system without flock gets no clean-up, never a wrong one.
class FolderWrite {
public:
    FolderWrite(const fs::path& folder, const std::string& archiveName) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            failFile(errno, folder);
        if (db::flockRetrying(fd_, LOCK_EX | LOCK_NB) == 0) {
            removeLeftovers(folder, archiveName);
            // Not an atomic change: another write may sweep in between, but
            // this one has made no file yet.
            db::flockRetrying(fd_, LOCK_SH);
        } else if (errno == EWOULDBLOCK) {
            db::flockRetrying(fd_, LOCK_SH); // waits only while another write sweeps
        }
    }
    ~FolderWrite() { ::close(fd_); }
    FolderWrite(const FolderWrite&) = delete;
    FolderWrite& operator=(const FolderWrite&) = delete;

private:
    static void removeLeftovers(const fs::path& folder, const std::string& archiveName) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            if (isTemporaryOfOurs(name, archiveName) && it->is_regular_file(typeError) &&
                !it->is_symlink(typeError)) {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
            }
        }
    }

    int fd_ = -1;
};

// A file for the document beside the archive, without a name (O_TMPFILE), so
// nothing is left behind whatever happens, and it needs no memory however
// large the document grows. A file system without unnamed files gets a
// temporary name removed at once.
class UnnamedFile {
public:
    explicit UnnamedFile(const fs::path& folder) {
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            std::string pattern =
                (folder / (std::string(kTemporaryPrefix) + "package-XXXXXX")).string();
            fd = ::mkstemp(pattern.data());
            if (fd >= 0)
                ::unlink(pattern.c_str());
        }
        if (fd < 0)
            failFile(errno, folder);
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            const int error = errno;
            ::close(fd);
            failFile(error, folder);
        }
    }
    ~UnnamedFile() { std::fclose(file_); }
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
};

// Flushes a file (or a folder's entries) to the disk.
void syncToDisk(const fs::path& path, bool folder, const fs::path& where) {
    const int fd = ::open(path.c_str(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        failFile(errno, where);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // A folder on a file system that cannot sync folders is not a fault.
    if (rc != 0 && !(folder && (error == EINVAL || error == ENOTSUP)))
        failFile(error, where);
}

// The new archive's file under a name of this write alone
// ("<prefix><archive>-<random>"), made empty with the usual permissions (or
// the old archive's); removed when the scope is left unless released.
// libzip builds its own working copy as "<that name>.XXXXXX" beside it.
class TemporaryArchive {
public:
    TemporaryArchive(const fs::path& folder, const std::string& archiveName) : folder_(folder) {
        std::random_device random;
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = std::string(kTemporaryPrefix) + archiveName + "-";
            for (int i = 0; i < 10; ++i)
                name += digits[random() % 36];
            const fs::path path = folder / name;
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                path_ = path;
                return;
            }
            if (errno != EEXIST)
                failFile(errno, folder);
        }
        failFile(EEXIST, folder);
    }
    ~TemporaryArchive() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;

    const fs::path& path() const { return path_; }

    // Copies the old archive in, with its permissions; false when there is none.
    bool copyFrom(const fs::path& archive) {
        const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            if (errno == ENOENT)
                return false;
            failFile(errno, folder_);
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{in};
        struct stat st {};
        if (::fstat(in, &st) == 0)
            ::fchmod(fd_, st.st_mode & 07777);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw PackageFileError("Не удалось прочитать файл \"" + archive.string() + "\": " +
                                           std::strerror(errno) + ". Выходной файл не сформирован.",
                                       errno);
            if (n == 0)
                break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(fd_, buffer.data() + done, std::size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    failFile(errno, folder_);
                done += w;
            }
        }
        return true;
    }
    // libzip writes the file anew under its own name; this descriptor has
    // done its part.
    void closeFile() {
        if (::close(std::exchange(fd_, -1)) != 0)
            failFile(errno, folder_);
    }
    void release() { path_.clear(); }

private:
    fs::path folder_;
    fs::path path_;
    int fd_ = -1;
};

// The archive under construction, reported under the archive's own name;
// discarded unless closed.
class OpenArchive {
public:
    OpenArchive(const fs::path& path, bool existing, const fs::path& shownAs,
                const fs::path& folder)
        : shownAs_(shownAs), folder_(folder) {
        int error = 0;
        // An empty file is a new archive.
        zip_ = zip_open(path.c_str(), existing ? 0 : (ZIP_CREATE | ZIP_TRUNCATE), &error);
        if (!zip_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, error);
            const std::string text = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw std::runtime_error(shownAs.string() + ": " + text);
        }
    }
    ~OpenArchive() {
        if (zip_)
            zip_discard(zip_);
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    zip_t* get() const { return zip_; }
    [[noreturn]] void fail() const {
        // A write refused by the system (a full disk when libzip writes the
        // new archive) in the user's words; libzip's own faults as it says.
        zip_error_t* error = zip_get_error(zip_);
        if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
            failFile(zip_error_code_system(error), folder_);
        throw std::runtime_error(shownAs_.string() + ": " + zip_strerror(zip_));
    }
    void close() {
        if (zip_close(zip_) != 0)
            fail();
        zip_ = nullptr;
    }

private:
    fs::path shownAs_;
    fs::path folder_;
    zip_t* zip_ = nullptr;
};

// The package's file names: the archive in the folder, the entry without
// any folder part.
PackageResult packageNames(const fs::path& folder, const std::string& reportName) {
    if (reportName.empty() || reportName.find('/') != std::string::npos ||
        reportName.find('\0') != std::string::npos)
        throw PackageError("Недопустимое имя выходного файла: \"" + reportName + "\"");
    std::string entry = reportName + ".xml";
    const std::size_t cut = entry.find_last_of("\\:");
    if (cut != std::string::npos)
        entry.erase(0, cut + 1);
    return {reportName, folder / (reportName + ".zip"), entry};
}

PackageResult writePackage(db::Connection& conn, PackageKind kind, int form, const fs::path& folder,
                           const std::function<std::string()>& nameOf, const WriteHook& hook) {
    // The whole document first: a refused value or a database error leaves
    // the archive as it was. The name (the head's OKPO) and the document are
    // read from one state of the database; the archive is made after it is
    // given back, so other programs wait no longer than the reading.
    std::optional<db::ReadTransaction> snapshot(std::in_place, conn);
    PackageResult result = packageNames(folder, nameOf());
    UnnamedFile document(folder);
    try {
        writePackageDocument(conn, kind, form, result.reportName, document.get(), hook);
    } catch (const PackageFileError& e) {
        failFile(e.systemError, folder); // the same, with the folder named
    }
    snapshot.reset();
    storeInArchive(result.archive, result.entryName, document.get(), kPackagePassword, hook);
    return result;
}

} // namespace

void storeInArchive(const fs::path& archive, const std::string& entryName, std::FILE* content,
                    std::string_view password, const WriteHook& hook) {
    const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
    const std::string archiveName = archive.filename().string();
    FolderWrite writing(folder, archiveName);

    // The old archive's other entries go over as they are stored
    // (compressed and encrypted), the copy is then changed in place.
    TemporaryArchive building(folder, archiveName);
    const bool existing = building.copyFrom(archive);
    building.closeFile();
    step(hook, WriteStep::ArchiveCopied, folder);
    OpenArchive zip(building.path(), existing, archive, folder);

    // The entry of that name goes and the new one is added: libzip 1.7
    // forgets the compression level of an entry replaced in place. Names
    // compare without regard to case, as the archive's Windows readers do.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip.get(), 0); ++i) {
        const char* name = zip_get_name(zip.get(), zip_uint64_t(i), 0);
        if (name && equalsIgnoreAsciiCase(name, entryName) &&
            zip_delete(zip.get(), zip_uint64_t(i)) != 0)
            zip.fail();
    }

    // libzip owns the stream it reads from: a second one on the same file.
    if (std::fflush(content) != 0)
        failFile(errno, folder);
    const int fd = ::dup(::fileno(content));
    std::FILE* reader = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!reader) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        failFile(error, folder);
    }
    if (std::fseek(reader, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(reader);
        failFile(error, folder);
    }
    zip_source_t* source = zip_source_filep(zip.get(), reader, 0, -1);
    if (!source) {
        std::fclose(reader);
        zip.fail();
    }
    const zip_int64_t index = zip_file_add(zip.get(), entryName.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        zip.fail();
    }
    const std::string key(password);
    if (zip_set_file_compression(zip.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) !=
            0 ||
        zip_file_set_encryption(zip.get(), zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, key.c_str()) !=
            0)
        zip.fail();
    zip.close();
    step(hook, WriteStep::ArchiveBuilt, folder);

    syncToDisk(building.path(), false, folder);
    if (::rename(building.path().c_str(), archive.c_str()) != 0)
        failFile(errno, folder);
    building.release();
    syncToDisk(folder, true, folder);
}

PackageResult writeMinistryPackage(db::Connection& conn, std::int64_t head, int form,
                                   const fs::path& folder, const WriteHook& hook) {
    return writePackage(
        conn, PackageKind::Ministry, form, folder,
        [&] { return ministryReportName(conn, head, form); }, hook);
}

PackageResult writeBranchPackage(db::Connection& conn, int form, const fs::path& folder,
                                 const WriteHook& hook) {
    return writePackage(
        conn, PackageKind::Branch, form, folder, [] { return std::string(kBranchPackageName); },
        hook);
}

} // namespace lun7::exchange
