#include "XmlStreamReader.h"

#include "XmlErrors.h"
#include "XmlFaultText.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <memory>

namespace lun7 {

namespace {

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

class EntityLoaderGuard {
public:
    EntityLoaderGuard() : previous_(xmlGetExternalEntityLoader()) {
        xmlSetExternalEntityLoader(refuseExternalEntity);
    }
    ~EntityLoaderGuard() { xmlSetExternalEntityLoader(previous_); }
    EntityLoaderGuard(const EntityLoaderGuard&) = delete;
    EntityLoaderGuard& operator=(const EntityLoaderGuard&) = delete;

private:
    xmlExternalEntityLoader previous_;
};

struct ReaderFree {
    void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};

} // namespace

bool XmlStreamReader::read(Input input, void* context, const char* url) {
    // libxml2 reports a few faults (the encoding's) past the reader's
    // handler; they are worded here, never printed.
    XmlErrorCapture libxmlReports;
    EntityLoaderGuard noExternalEntities;
    // Declared encoding honoured (no encoding given here); no network, no
    // entity substitution, no DTD loading, the default size limits.
    std::unique_ptr<xmlTextReader, ReaderFree> reader(xmlReaderForIO(
        input, nullptr, context, url, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES));
    if (!reader)
        outOfMemory();
    reader_ = reader.get();
    struct Forget {
        _xmlTextReader*& reader;
        ~Forget() { reader = nullptr; }
    } forget{reader_};
    xmlTextReaderSetStructuredErrorHandler(reader_, &XmlStreamReader::onError, this);

    int status;
    while ((status = xmlTextReaderRead(reader_)) == 1)
        step();
    encodingFault_ = libxmlReports.any();
    return status >= 0;
}

XmlStreamReader::ParseFault XmlStreamReader::parseFault() const {
    // Reported past the reader's handler: the conversion from the declared
    // encoding failed, and whatever the parser says next (the document ended
    // early) follows from that. It is met ahead of the parser, so its line is
    // not known.
    if (encodingFault_)
        return {0, xmlFaultText(XML_ERR_INVALID_ENCODING)};
    if (parseCode_ == 0)
        return {};
    return {parseLine_ > 0 ? parseLine_ : 0, xmlFaultText(parseCode_, parseText_)};
}

void XmlStreamReader::onError(void* self, ::_xmlError* error) {
    auto* reader = static_cast<XmlStreamReader*>(self);
    if (!error || error->level < XML_ERR_ERROR || reader->parseCode_ != 0)
        return;
    reader->parseCode_ = error->code;
    // libxml2 reports a document that ends while elements are still open as
    // content after the document element; said so, a cut-off file would
    // send the clerk looking for text that is not there.
    const auto* parser = static_cast<const xmlParserCtxt*>(error->ctxt);
    if (error->code == XML_ERR_DOCUMENT_END && parser && parser->nameNr > 0)
        reader->parseCode_ = XML_ERR_TAG_NOT_FINISHED;
    reader->parseLine_ = error->line;
    reader->parseText_ = error->message ? error->message : "";
}

long XmlStreamReader::currentLine() const {
    const xmlNode* node = xmlTextReaderCurrentNode(reader_);
    long line = node ? xmlGetLineNo(node) : -1;
    if (line <= 0 || line >= 65535) // too large for the node; the parser knows
        line = xmlTextReaderGetParserLineNumber(reader_);
    return line;
}

bool XmlStreamReader::attribute(const char* name, std::string& value) const {
    xmlChar* text = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name));
    if (!text)
        return false;
    value = reinterpret_cast<const char*>(text);
    xmlFree(text);
    return true;
}

void XmlStreamReader::step() {
    switch (xmlTextReaderNodeType(reader_)) {
    case XML_READER_TYPE_ELEMENT: {
        const bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
        open(reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader_)));
        if (empty)
            close();
        break;
    }
    case XML_READER_TYPE_END_ELEMENT:
        close();
        break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        text(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader_)));
        break;
    case XML_READER_TYPE_DOCUMENT_TYPE:
        refuse(currentLine(), "объявление DOCTYPE не допускается.");
        break; // not reached: refuse throws
    case XML_READER_TYPE_ENTITY_REFERENCE:
        refuse(currentLine(), "ссылки на сущности не допускаются.");
        break; // not reached: refuse throws
    default:   // the declaration, comments, processing instructions
        break;
    }
}

} // namespace lun7
