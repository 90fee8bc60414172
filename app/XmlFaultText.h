#pragma once

#include <string>
#include <string_view>

namespace lun7 {

// What libxml2 found wrong with a document (its error code, xmlParserErrors,
// and its English text, which tells a few faults of one code apart), in the
// user's words: a clerk reads the message, and libxml2's English says nothing
// to him. Codes without words of their own become "нарушена структура
// XML-документа (код N)", the code kept for whoever reads a report of it.
std::string xmlFaultText(int code, std::string_view libxmlText = {});

// While alive, libxml2's "generic" reports on this thread go nowhere. A few
// faults are printed that way past every structured handler ("xmlParseChunk:
// encoder error" when the declared encoding cannot convert the text); the
// reader that meets them words the fault itself. Used beside XmlErrorCapture,
// which takes the structured reports. The previous handler is restored on
// destruction.
class XmlGenericErrorSilence {
public:
    XmlGenericErrorSilence();
    ~XmlGenericErrorSilence();
    XmlGenericErrorSilence(const XmlGenericErrorSilence&) = delete;
    XmlGenericErrorSilence& operator=(const XmlGenericErrorSilence&) = delete;

private:
    void* previousContext_;
    void* previousHandler_;
};

} // namespace lun7
