#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text conversions shared by the readers of files the program is given.
namespace lun7 {

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Without leading and trailing blanks, tabs and line breaks.
std::string trimBlanks(std::string_view text);

// A whole decimal number, optionally signed; nothing else in the text.
std::optional<std::int64_t> parseInteger(std::string_view text);

// A date "dd.mm.yyyy" (optionally followed by " hh:mm" or " hh:mm:ss") or
// "yyyy-mm-dd" (optionally with "Thh:mm:ss" or " hh:mm:ss"), checked for a
// real calendar day, as ISO text "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss".
std::optional<std::string> parseDateToIso(std::string_view text);

// Number of characters of a UTF-8 text.
std::size_t utf8Length(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// A text in windows-1251 (the Russian Windows code page) as UTF-8; a byte the
// code page leaves undefined becomes U+FFFD.
std::string windows1251ToUtf8(std::string_view text);

} // namespace lun7
