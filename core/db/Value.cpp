/*
 * Turns a stored cell value into a whole number or a text by trying each variant alternative with
 * get_if in turn. A value that matches no tried alternative (NULL) falls through to the empty
 * result.
 */
#include "Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lun7::db {

std::optional<std::int64_t> toInt(const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto d = std::get_if<double>(&v)) {
        // Only a finite double with no fraction converts: 3.0 gives 3, while 3.5, NaN and infinity
        // give nothing.
        if (std::isfinite(*d) && std::trunc(*d) == *d)
            return static_cast<std::int64_t>(*d);
        return std::nullopt;
    }
    if (auto s = std::get_if<std::string>(&v)) {
        std::int64_t out = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        // The whole text must be read: "12" gives 12, but "12a" leaves a character unread and ""
        // reads nothing, so both give nothing.
        if (ec == std::errc() && p == s->data() + s->size() && !s->empty())
            return out;
    }
    return std::nullopt;
}

std::string toText(const Value& v) {
    if (auto s = std::get_if<std::string>(&v))
        return *s;
    if (auto i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (auto d = std::get_if<double>(&v)) {
        // C notation whatever the process locale (the windows run under the user's).
        char buf[32];
        // Fifteen significant digits in general notation, so 0.1 is written "0.1" and not as its
        // longer binary expansion.
        auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::general, 15);
        return std::string(buf, r.ptr);
    }
    return {};
}

} // namespace lun7::db
