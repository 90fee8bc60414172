/*
 * Reads an institution XML file into T_INSTITUTION. The file is parsed from memory while the
 * external entity loader refuses everything; each element child of the document element is one
 * record, whose element children are matched to kInstitutionColumns by name in any case and
 * converted by column kind. One prepared statement, with its columns in that list's order, inserts
 * every record inside one transaction, committed only after every record went in and at least one
 * was found.
 */
#include "InstitutionImport.h"

#include "app/FileText.h"
#include "app/TextConvert.h"
#include "app/db/Connection.h"
#include "app/db/DbError.h"
#include "app/db/Statement.h"
#include "app/db/Transaction.h"
#include "schema/Names.h"

#include <array>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <optional>

namespace lun7 {

namespace {

struct XmlDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XmlCtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// The institution file never needs anything outside itself: no DTD, no
// external entity, no network.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

// Swaps the process-wide external entity loader for refuseExternalEntity and puts the previous one
// back when it goes out of scope, an exception included.
class EntityLoaderGuard {
public:
    EntityLoaderGuard() : previous_(xmlGetExternalEntityLoader()) {
        xmlSetExternalEntityLoader(refuseExternalEntity);
    }
    ~EntityLoaderGuard() { xmlSetExternalEntityLoader(previous_); }

private:
    xmlExternalEntityLoader previous_;
};

std::string name(const xmlNode* n) {
    return reinterpret_cast<const char*>(n->name);
}

// The plain text of a column element; empty when it has no content or holds
// elements (its column then stays empty).
std::optional<std::string> plainText(const xmlNode* element) {
    if (!element->children)
        return std::nullopt;
    std::string text;
    for (const xmlNode* c = element->children; c; c = c->next) {
        // One element child rejects the whole value, even beside text.
        if (c->type == XML_ELEMENT_NODE)
            return std::nullopt;
        // Text, CDATA and entity references are joined in order; comments add nothing, so
        // "a<!--x-->b" gives "ab".
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
            c->type == XML_ENTITY_REF_NODE) {
            xmlChar* content = xmlNodeGetContent(c);
            if (content) {
                text += reinterpret_cast<const char*>(content);
                xmlFree(content);
            }
        }
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

// Position of the column named like the element in kInstitutionColumns; -1 if none.
int findColumn(const std::string& elementName) {
    for (std::size_t i = 0; i < schema::kInstitutionColumns.size(); ++i)
        if (equalsIgnoreAsciiCase(schema::kInstitutionColumns[i].name, elementName))
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<xmlDoc, XmlDocFree> readDocument(const std::filesystem::path& file,
                                                 const std::string& fileName) {
    // Read from memory: the document itself then needs no entity loader, and
    // the loader can refuse everything else.
    auto bytes = readWholeFile(file);
    if (!bytes)
        throw ImportError(fileName + ": файл не удалось прочитать");
    // The guard lives until the function returns, so the refusing loader covers the whole parse.
    EntityLoaderGuard noExternalEntities;
    std::unique_ptr<xmlParserCtxt, XmlCtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw ImportError(fileName + ": недостаточно памяти для чтения");
    // NONET keeps the parser off the network, NOBLANKS drops blank text nodes, and NOERROR and
    // NOWARNING keep libxml2 from printing; the error is read back below instead.
    std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlCtxtReadMemory(
        ctxt.get(), bytes->data(), static_cast<int>(bytes->size()), fileName.c_str(), nullptr,
        XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        std::string detail = "файл не является правильным XML-документом";
        // The parser's last error replaces the generic text, prefixed with its line when known, as
        // "строка 3: ...".
        if (const xmlError* err = xmlCtxtGetLastError(ctxt.get()); err && err->message) {
            detail = trimBlanks(err->message);
            if (err->line > 0)
                detail = "строка " + std::to_string(err->line) + ": " + detail;
        }
        throw ImportError(fileName + ", " + detail);
    }
    return doc;
}

// The column's value from the element's text; `at` names the place for the error.
db::Value convert(const schema::InstitutionColumn& column, const std::string& text,
                  const std::string& at) {
    const std::string element(column.name);
    switch (column.kind) {
    case schema::ColumnKind::Integer:
        if (auto n = parseInteger(trimBlanks(text)))
            return *n;
        throw ImportError(at + ": значение «" + text + "» элемента <" + element +
                          "> не является целым числом");
    case schema::ColumnKind::Date:
        if (auto iso = parseDateToIso(trimBlanks(text)))
            return *iso;
        throw ImportError(at + ": значение «" + text + "» элемента <" + element +
                          "> не является датой (ожидается ДД.ММ.ГГГГ)");
    case schema::ColumnKind::Text:
        break;
    }
    // Only Text columns get here; the width counts UTF-8 characters, not bytes, so with width 10
    // eleven Cyrillic letters (22 bytes) are refused, while a width of 0 or less sets no limit.
    if (column.width > 0 && utf8Length(text) > static_cast<std::size_t>(column.width))
        throw ImportError(at + ": значение элемента <" + element + "> длиннее " +
                          std::to_string(column.width) + " символов");
    return text;
}

// The ID check on each record reads values[0], so the first column must be ID.
static_assert(schema::kInstitutionColumns[0].name == "ID");

// One statement for every record: the columns a record leaves out stay NULL.
std::string insertStatement() {
    // For columns A and B this gives "INSERT INTO T_INSTITUTION (A, B) VALUES (:A, :B);"; values
    // are later added in this same order.
    std::string columns, marks;
    for (const auto& column : schema::kInstitutionColumns) {
        columns += (columns.empty() ? "" : ", ") + std::string(column.name);
        marks += (marks.empty() ? ":" : ", :") + std::string(column.name);
    }
    return "INSERT INTO T_INSTITUTION (" + columns + ") VALUES (" + marks + ");";
}

} // namespace

bool ImportInstitutionFromXML(db::Connection& connection, const std::filesystem::path& file) {
    std::error_code ec;
    // A missing path, a folder or a failed check all return false; passing ec keeps
    // is_regular_file from throwing.
    if (!std::filesystem::is_regular_file(file, ec))
        return false;

    const std::string fileName = file.filename().string();
    auto doc = readDocument(file, fileName);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root)
        throw ImportError(fileName + ": в файле нет корневого элемента");

    // Every insert runs inside tx, and commit is reached only when the whole file went in; any
    // throw below leaves it uncommitted.
    db::Transaction tx(connection);
    db::Statement insert(connection, insertStatement());
    int imported = 0;
    for (const xmlNode* record = root->children; record; record = record->next) {
        if (record->type != XML_ELEMENT_NODE)
            continue;
        // where names the record's line for errors about the whole record; at names each column
        // element's line.
        const std::string where = fileName + ", строка " + std::to_string(xmlGetLineNo(record));
        std::array<db::Value, schema::kInstitutionColumns.size()> values{}; // NULL unless given
        for (const xmlNode* field = record->children; field; field = field->next) {
            if (field->type != XML_ELEMENT_NODE)
                continue;
            const std::string element = name(field);
            const std::string at = fileName + ", строка " + std::to_string(xmlGetLineNo(field));
            if (equalsIgnoreAsciiCase(element, "okogu"))
                continue;
            const int column = findColumn(element);
            if (column < 0)
                throw ImportError(at + ": элемент <" + element +
                                  "> не соответствует ни одному столбцу таблицы учреждений");
            // An element given twice keeps the later value; one without plain text leaves the
            // column as it was, NULL or an earlier value.
            if (auto text = plainText(field))
                values[static_cast<std::size_t>(column)] = convert(
                    schema::kInstitutionColumns[static_cast<std::size_t>(column)], *text, at);
        }
        if (db::isNull(values[0])) // ID, the first column
            throw ImportError(where + ": у учреждения не задан элемент <ID>");

        // The one statement is reused for every record, so its previous parameters are cleared
        // before the new values are added in column order.
        insert.clearParameters();
        for (const auto& value : values)
            insert.add(value);
        try {
            insert.exec();
        } catch (const db::DbError& e) {
            // A database refusal of the record is reported with the record's file and line.
            throw ImportError(where + ": " + e.what());
        }
        ++imported;
    }
    // A document element with no record children is refused, so nothing is committed.
    if (imported == 0)
        throw ImportError(fileName + ": в файле нет ни одного учреждения");
    tx.commit();
    return true;
}

} // namespace lun7
