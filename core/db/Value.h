#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lun7::db {

// One cell of a result row or one statement parameter, as the engine stores it:
// NULL, a whole number, a double or a UTF-8 text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

// Whole-number view of a value: an integer as it is, a double without a
// fraction, a text that is a complete whole number; anything else (NULL
// included) empty.
std::optional<std::int64_t> toInt(const Value& v);
// Text view: NULL is the empty text; numbers in C notation.
std::string toText(const Value& v);

} // namespace lun7::db
