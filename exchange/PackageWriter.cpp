#include "PackageWriter.h"

#include "Hash.h"
#include "NumberText.h"
#include "app/TextConvert.h"
#include "app/db/Statement.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <libxml/xmlwriter.h>
#include <map>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace lun7::exchange {

namespace {

// ---- the XML document -------------------------------------------------------

// The libxml2 text writer over a stdio stream: UTF-8 in, windows-1251 out
// (libxml2's encoder turns what the code page lacks into "&#NNNN;"), each
// element on its own line indented by two blanks per level. Output is
// streamed: libxml2 hands over a few kilobytes at a time.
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
            throw std::runtime_error(std::string("запись XML: ") + std::strerror(error));
        // Text the encoder could not read (not UTF-8) or libxml2 out of memory.
        throw std::runtime_error("запись XML: ошибка libxml2");
    }

    std::FILE* out_;
    xmlTextWriterPtr writer_ = nullptr;
    int errno_ = 0;
};

// ---- what the document is made of -------------------------------------------

// The columns of T_DATA as the data statement selects them; a value column
// of the form description names one of them.
constexpr std::array<const char*, 6> kKeyColumns = {"ID",         "ID_FORM", "ID_VO",
                                                    "ID_SECTION", "ID_ROW",  "DIC_VAL"};
constexpr int kVoColumn = 2, kSectionColumn = 3, kRowColumn = 4, kDicColumn = 5;
constexpr int kFirstGr = 3, kLastGr = 28;
constexpr int kDataColumns = int(kKeyColumns.size()) + (kLastGr - kFirstGr + 1);

std::string dataColumnName(int index) {
    if (index < int(kKeyColumns.size()))
        return kKeyColumns[std::size_t(index)];
    return "GR" + std::to_string(kFirstGr + index - int(kKeyColumns.size()));
}

std::string dataSelectList() {
    std::string list;
    for (int i = 0; i < kDataColumns; ++i)
        list += (i ? ", " : "") + dataColumnName(i);
    return list;
}

std::string valueSum(int lastColumn) {
    std::string sum;
    for (int k = kFirstGr; k <= lastColumn; ++k)
        sum += (k == kFirstGr ? "T_DATA.GR" : "+T_DATA.GR") + std::to_string(k);
    return "(" + sum + ")";
}

// The institutions whose rows of the form have values adding up to more than
// 0 in some row (GR3 up to lastColumn; a NULL makes the sum NULL), by ID.
std::vector<std::int64_t> institutionsWithData(db::Connection& conn, int form, int lastColumn) {
    db::Statement st(conn, "SELECT T_DATA.ID\n"
                           "FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID\n"
                           "WHERE T_DATA.ID_FORM = :ID_FORM AND " +
                               valueSum(lastColumn) +
                               " > 0\n"
                               "GROUP BY T_DATA.ID ORDER BY T_DATA.ID;");
    st.add(form);
    std::vector<std::int64_t> ids;
    while (st.step())
        ids.push_back(st.getInt(0));
    return ids;
}

// The children of an Institution element: the T_INSTITUTION columns in the
// variant's order.
constexpr std::array<const char*, 15> kMinistryInstitution = {"ID",
                                                              "PARENT_ID",
                                                              "NAME",
                                                              "NAME_FULL",
                                                              "OKPO",
                                                              "TER",
                                                              "OKIN",
                                                              "POST",
                                                              "Leader_Fio",
                                                              "Leader_Tel",
                                                              "Responsible_Position",
                                                              "Responsible_Fio",
                                                              "Responsible_Tel",
                                                              "Data",
                                                              "TYPE_OU"};
// The branch package carries the columns the reader expects.
constexpr const auto& kBranchInstitution = kBranchInstitutionColumns;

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

int typeDb(db::Connection& conn) {
    db::Statement st(conn, "SELECT TYPE_DB FROM T_TYPE_DB;");
    return st.step() ? static_cast<int>(st.getInt(0)) : 0;
}

std::vector<std::int64_t> formSections(db::Connection& conn, int form) {
    db::Statement st(conn, "SELECT T_SECTION.ID_SECTION FROM T_SECTION "
                           "WHERE T_SECTION.ID_FORM = :ID_FORM ORDER BY T_SECTION.ID_SECTION;");
    st.add(form);
    std::vector<std::int64_t> sections;
    while (st.step())
        sections.push_back(st.getInt(0));
    return sections;
}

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
    st.add(form);
    std::map<std::int64_t, std::vector<ValueColumn>> columns;
    while (st.step()) {
        const std::string field = st.getText(2);
        int index = -1;
        for (int i = 0; i < kDataColumns && index < 0; ++i)
            if (equalsIgnoreAsciiCase(field, dataColumnName(i)))
                index = i;
        if (index < 0)
            throw PackageError("описание формы: графа раздела " + st.getText(0) +
                               " ссылается на поле \"" + field + "\", которого нет в T_DATA");
        columns[st.getInt(0)].push_back({field, index});
    }
    return columns;
}

void writeInstitution(XmlOut& xml, db::Connection& conn, PackageKind kind, std::int64_t id,
                      int form) {
    const bool ministry = kind == PackageKind::Ministry;
    std::string select;
    const std::size_t count = ministry ? kMinistryInstitution.size() : kBranchInstitution.size();
    const char* const* names = ministry ? kMinistryInstitution.data() : kBranchInstitution.data();
    for (std::size_t i = 0; i < count; ++i)
        select += std::string(i ? ", " : "") + names[i];
    db::Statement st(conn, "SELECT " + select + " FROM T_INSTITUTION WHERE ID = :ID;");
    st.add(id);
    if (!st.step())
        return; // gone between the two statements: nothing to describe
    xml.open("Institution");
    for (std::size_t i = 0; i < count; ++i) {
        const db::Value v = st.value(int(i));
        const bool date = std::strcmp(names[i], "Data") == 0;
        const auto* text = std::get_if<std::string>(&v);
        xml.element(names[i], date && text ? dateText(*text) : valueText(v));
    }
    if (ministry)
        xml.element("Hash", dataHash(conn, id, form, false));
    xml.close();
}

// The Sections element of one institution: every section of the form, each
// with the institution's rows of that section (by form of study, row,
// classifier entry) and under each row its section's value columns.
void writeSections(XmlOut& xml, db::Connection& conn, std::int64_t id, int form,
                   const std::vector<std::int64_t>& sections,
                   const std::map<std::int64_t, std::vector<ValueColumn>>& columns) {
    xml.open("Sections");
    xml.attribute("INSTITUTION_ID", std::to_string(id));
    db::Statement rows(conn, "SELECT " + dataSelectList() +
                                 " FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM "
                                 "ORDER BY ID_SECTION, ID_VO, ID_ROW, DIC_VAL;");
    rows.add(id).add(form);
    bool more = rows.step();
    static const std::vector<ValueColumn> none;
    for (std::int64_t section : sections) {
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
                xml.text(c.index < int(kKeyColumns.size()) ? std::to_string(rows.getInt(c.index))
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
    st.add(institution);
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
    st.add(head).add(form);
    std::string name;
    while (st.step()) {
        name += '_';
        name += db::toText(st.value(0));
    }
    return name.empty() ? name : name.substr(1);
}

void writePackageDocument(db::Connection& conn, PackageKind kind, int form,
                          const std::string& reportName, std::FILE* out) {
    const bool ministry = kind == PackageKind::Ministry;
    XmlOut xml(out);
    xml.open("Report");
    xml.open("Service");
    xml.element("ReportName", reportName);
    xml.element("CodeTemplate", std::string(kCodeTemplate));
    xml.element("VersionTemplate", std::string(kVersionTemplate));
    xml.element("Type_DB", std::to_string(typeDb(conn)));
    xml.element("Date", nowText());
    xml.close();

    // The branch package leaves GR28 out of the test: a branch whose only
    // values lie in column 28 is not written.
    const std::vector<std::int64_t> ids = institutionsWithData(conn, form, ministry ? 28 : 27);
    xml.open("Institutions");
    for (std::int64_t id : ids)
        writeInstitution(xml, conn, kind, id, form);
    xml.close();
    if (ministry) {
        xml.open("List_Filials");
        xml.close();
    }
    xml.open("Data");
    const std::vector<std::int64_t> sections = formSections(conn, form);
    const auto columns = valueColumns(conn, form);
    for (std::int64_t id : ids)
        writeSections(xml, conn, id, form, sections, columns);
    xml.close();
    xml.close();
    xml.finish();
}

namespace {

// ---- the archive ------------------------------------------------------------

[[noreturn]] void failErrno(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// A file for the document beside the archive, without a name: it is
// unlinked at once, so nothing is left behind whatever happens, and it
// needs no memory however large the document grows.
class UnnamedFile {
public:
    explicit UnnamedFile(const fs::path& folder) {
        std::string pattern = (folder / ".lun7-package-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            failErrno("Нет доступа к папке " + folder.string(), errno);
        ::unlink(pattern.c_str());
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            const int error = errno;
            ::close(fd);
            failErrno("Нет доступа к папке " + folder.string(), error);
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
void syncToDisk(const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        failErrno(path.string(), errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // A folder on a file system that cannot sync folders is not a fault.
    if (rc != 0 && !(folder && (error == EINVAL || error == ENOTSUP)))
        failErrno(path.string(), error);
}

// The archive under construction; discarded (and its file removed) unless closed.
class OpenArchive {
public:
    OpenArchive(const fs::path& path, bool existing) : path_(path) {
        int error = 0;
        zip_ = zip_open(path.c_str(), existing ? 0 : (ZIP_CREATE | ZIP_EXCL), &error);
        if (!zip_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, error);
            const std::string text = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw std::runtime_error(path.string() + ": " + text);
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
        throw std::runtime_error(path_.string() + ": " + zip_strerror(zip_));
    }
    void close() {
        if (zip_close(zip_) != 0)
            fail();
        zip_ = nullptr;
    }

private:
    fs::path path_;
    zip_t* zip_ = nullptr;
};

// A file removed when the scope is left, unless released.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
        if (!path.empty()) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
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
                           const std::string& reportName) {
    PackageResult result = packageNames(folder, reportName);
    // The whole document first: a refused value or a database error leaves
    // the archive as it was.
    UnnamedFile document(folder);
    writePackageDocument(conn, kind, form, reportName, document.get());
    storeInArchive(result.archive, result.entryName, document.get());
    return result;
}

} // namespace

void storeInArchive(const fs::path& archive, const std::string& entryName, std::FILE* content,
                    std::string_view password) {
    fs::path building = archive;
    building += ".tmp";
    RemoveOnExit cleanup{building};
    std::error_code ec;
    fs::remove(building, ec); // left by a run that was cut off

    // The old archive's other entries go over as they are stored
    // (compressed and encrypted), the copy is then changed in place.
    const bool existing = fs::exists(archive);
    if (existing)
        fs::copy_file(archive, building);
    OpenArchive zip(building, existing);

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
        failErrno("запись XML", errno);
    const int fd = ::dup(::fileno(content));
    std::FILE* reader = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!reader) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        failErrno("запись XML", error);
    }
    if (std::fseek(reader, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(reader);
        failErrno("запись XML", error);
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

    syncToDisk(building, false);
    fs::rename(building, archive);
    cleanup.path.clear();
    syncToDisk(archive.parent_path().empty() ? fs::path(".") : archive.parent_path(), true);
}

PackageResult CreateOutputXML(db::Connection& conn, std::int64_t head, int form,
                              const fs::path& folder) {
    return writePackage(conn, PackageKind::Ministry, form, folder,
                        ministryReportName(conn, head, form));
}

PackageResult CreateOutputXMLforFIL(db::Connection& conn, int form, const fs::path& folder) {
    return writePackage(conn, PackageKind::Branch, form, folder, std::string(kBranchPackageName));
}

} // namespace lun7::exchange
