/*
 * Turns a libxml2 error code into a short Russian phrase for the user, using libxml2's English
 * text only where one code covers different faults. A single switch groups related codes under one
 * phrase. A code with no phrase of its own falls through to a general phrase that carries the
 * code's number, and codes in the I/O range get a phrase of their own.
 */
#include "XmlFaultText.h"

#include <libxml/xmlerror.h>

namespace lun7 {

// The text matters only for XML_ERR_INVALID_CHAR, which is tested before the switch. With
// libxml2's "not proper UTF-8" wording it is reported as an encoding mismatch; otherwise it is
// reported as an invalid character.
std::string xmlFaultText(int code, std::string_view libxmlText) {
    // Bytes that are not UTF-8 where no other encoding is declared.
    if (code == XML_ERR_INVALID_CHAR &&
        libxmlText.find("not proper UTF-8") != std::string_view::npos)
        return "текст не соответствует объявленной кодировке";
    switch (code) {
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_DOCUMENT_START:
        return "документ пуст или не начинается с элемента";
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_EXTRA_CONTENT:
        return "после корневого элемента есть лишнее содержимое";
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
        return "недопустимый символ";
    // XML_IO_ENCODER lies in the I/O range but is caught here first, so it reads as an encoding
    // mismatch rather than a read failure.
    case XML_ERR_INVALID_ENCODING:
    case XML_I18N_CONV_FAILED:
    case XML_IO_ENCODER:
        return "текст не соответствует объявленной кодировке";
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_ENCODING_NAME:
        return "объявленная кодировка не поддерживается";
    // The warning form of an undeclared entity gets the same words as the error form.
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
        return "ссылка на неизвестную сущность (знак & записывается как &amp;)";
    case XML_ERR_LT_IN_ATTRIBUTE:
        return "знак < в значении атрибута";
    case XML_ERR_ATTRIBUTE_REDEFINED:
        return "атрибут повторяется в одном элементе";
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_STRING_NOT_CLOSED:
    case XML_ERR_EQUAL_REQUIRED:
        return "значение атрибута записано неправильно";
    case XML_ERR_TAG_NAME_MISMATCH:
        return "закрывающий тег не соответствует открывающему";
    case XML_ERR_TAG_NOT_FINISHED:
        return "элемент не закрыт до конца документа";
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_LT_REQUIRED:
    case XML_ERR_SPACE_REQUIRED:
        return "тег записан неправильно";
    case XML_ERR_NAME_REQUIRED:
        return "после знака < нет имени элемента (знак < в тексте записывается как &lt;)";
    case XML_ERR_NAME_TOO_LONG:
        return "слишком длинное имя";
    case XML_ERR_COMMENT_NOT_FINISHED:
    case XML_ERR_HYPHEN_IN_COMMENT:
        return "комментарий записан неправильно";
    case XML_ERR_CDATA_NOT_FINISHED:
    case XML_ERR_MISPLACED_CDATA_END:
        return "раздел CDATA записан неправильно";
    case XML_ERR_PI_NOT_FINISHED:
    case XML_ERR_XMLDECL_NOT_FINISHED:
    case XML_ERR_VERSION_MISSING:
    case XML_ERR_RESERVED_XML_NAME:
        return "объявление <?xml …?> записано неправильно или стоит не в начале документа";
    case XML_ERR_NOT_WELL_BALANCED:
        return "элементы вложены неправильно";
    case XML_ERR_NO_MEMORY:
        return "недостаточно памяти для разбора";
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
        return "неизвестный префикс пространства имён";
    default:
        break;
    }
    // The hundred values from XML_IO_UNKNOWN up are reported as read failures with their number;
    // every other code is reported as a broken structure.
    if (code >= XML_IO_UNKNOWN && code < XML_IO_UNKNOWN + 100)
        return "документ не удалось прочитать (код " + std::to_string(code) + ")";
    return "нарушена структура XML-документа (код " + std::to_string(code) + ")";
}

} // namespace lun7
