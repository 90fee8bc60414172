#include "PackageWriter.h"

#include "Hash.h"
#include "core/NumberText.h"
#include "core/TextConvert.h"
#include "core/XmlErrors.h"
#include "core/ZipStore.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <libxml/xmlwriter.h>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// A step of storing the archive the system refused, in the user's words.
[[noreturn]] void failStore(const StoreFileError& e, const fs::path& archive,
                            const fs::path& folder) {
    if (e.reading)
        throw PackageFileError("Не удалось прочитать файл \"" + archive.string() + "\": " +
                                   std::strerror(e.systemError) + ". Выходной файл не сформирован.",
                               e.systemError);
    failFile(e.systemError, folder);
}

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
    std::optional<UnnamedFile> document;
    try {
        document.emplace(folder, "package");
    } catch (const StoreFileError& e) {
        failFile(e.systemError, folder);
    }
    try {
        writePackageDocument(conn, kind, form, result.reportName, document->get(), hook);
    } catch (const PackageFileError& e) {
        failFile(e.systemError, folder); // the same, with the folder named
    }
    snapshot.reset();
    storeInArchive(result.archive, result.entryName, document->get(), kPackagePassword, hook);
    return result;
}

} // namespace

void storeInArchive(const fs::path& archive, const std::string& entryName, std::FILE* content,
                    std::string_view password, const WriteHook& hook) {
    const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
    StoreHook steps;
    if (hook)
        steps = [&](StoreStep at) {
            return hook(at == StoreStep::ArchiveCopied ? WriteStep::ArchiveCopied
                                                       : WriteStep::ArchiveBuilt);
        };
    try {
        storeZipEntry(archive, {entryName, kDeflateLevel, password}, content, steps);
    } catch (const StoreFileError& e) {
        failStore(e, archive, folder);
    }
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
