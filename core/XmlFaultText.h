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

} // namespace lun7
