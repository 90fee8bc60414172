#include "InstitutionImport.h"

#include "app/TextConvert.h"
#include "app/db/Connection.h"
#include "app/db/DbError.h"
#include "app/db/Statement.h"
#include "app/db/Transaction.h"
#include "schema/Names.h"

#include <fstream>
#include <iterator>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <map>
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
        if (c->type == XML_ELEMENT_NODE)
            return std::nullopt;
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

const schema::InstitutionColumn* findColumn(const std::string& elementName) {
    for (const auto& column : schema::kInstitutionColumns)
        if (equalsIgnoreAsciiCase(column.name, elementName))
            return &column;
    return nullptr;
}

} // namespace

bool ImportInstitutionFromXML(db::Connection& connection, const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return false;

    const std::string fileName = file.filename().string();
    EntityLoaderGuard noExternalEntities;
    std::unique_ptr<xmlParserCtxt, XmlCtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw ImportError(fileName + ": недостаточно памяти для чтения");
    // Read from memory: the document itself then needs no entity loader, and
    // the loader can refuse everything else.
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw ImportError(fileName + ": файл не удалось прочитать");
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlCtxtReadMemory(
        ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), fileName.c_str(), nullptr,
        XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        std::string detail = "файл не является правильным XML-документом";
        if (const xmlError* err = xmlCtxtGetLastError(ctxt.get()); err && err->message) {
            detail = err->message;
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
                detail.pop_back();
            if (err->line > 0)
                detail = "строка " + std::to_string(err->line) + ": " + detail;
        }
        throw ImportError(fileName + ", " + detail);
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root)
        throw ImportError(fileName + ": в файле нет корневого элемента");

    db::Transaction tx(connection);
    int imported = 0;
    for (const xmlNode* record = root->children; record; record = record->next) {
        if (record->type != XML_ELEMENT_NODE)
            continue;
        const std::string where = fileName + ", строка " + std::to_string(xmlGetLineNo(record));
        std::map<std::string, db::Value> values; // column name -> value, file order kept by SQL
        std::vector<std::string> order;
        for (const xmlNode* field = record->children; field; field = field->next) {
            if (field->type != XML_ELEMENT_NODE)
                continue;
            const std::string element = name(field);
            const std::string at = fileName + ", строка " + std::to_string(xmlGetLineNo(field));
            if (equalsIgnoreAsciiCase(element, "okogu"))
                continue;
            const auto* column = findColumn(element);
            if (!column)
                throw ImportError(at + ": элемент <" + element +
                                  "> не соответствует ни одному столбцу таблицы учреждений");
            auto text = plainText(field);
            if (!text)
                continue;
            db::Value value;
            std::string trimmed = trimBlanks(*text);
            switch (column->kind) {
            case schema::ColumnKind::Integer: {
                auto n = parseInteger(trimmed);
                if (!n)
                    throw ImportError(at + ": значение «" + *text + "» элемента <" + element +
                                      "> не является целым числом");
                value = *n;
                break;
            }
            case schema::ColumnKind::Date: {
                auto iso = parseDateToIso(trimmed);
                if (!iso)
                    throw ImportError(at + ": значение «" + *text + "» элемента <" + element +
                                      "> не является датой (ожидается ДД.ММ.ГГГГ)");
                value = *iso;
                break;
            }
            case schema::ColumnKind::Text:
                if (column->width > 0 &&
                    utf8Length(*text) > static_cast<std::size_t>(column->width))
                    throw ImportError(at + ": значение элемента <" + element + "> длиннее " +
                                      std::to_string(column->width) + " символов");
                value = *text;
                break;
            }
            const std::string key(column->name);
            if (values.find(key) == values.end())
                order.push_back(key);
            values[key] = std::move(value);
        }
        if (values.find("ID") == values.end())
            throw ImportError(where + ": у учреждения не задан элемент <ID>");

        std::string sql = "INSERT INTO T_INSTITUTION (";
        std::string marks;
        for (std::size_t i = 0; i < order.size(); ++i) {
            sql += (i ? ", " : "") + order[i];
            marks += (i ? ", :" : ":") + order[i];
        }
        sql += ") VALUES (" + marks + ");";
        db::Statement insert(connection, sql);
        for (const auto& key : order)
            insert.add(values[key]);
        try {
            insert.exec();
        } catch (const db::DbError& e) {
            throw ImportError(where + ": " + e.what());
        }
        ++imported;
    }
    if (imported == 0)
        throw ImportError(fileName + ": в файле нет ни одного учреждения");
    tx.commit();
    return true;
}

} // namespace lun7
