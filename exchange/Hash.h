#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lun7::db {
class Connection;
}

namespace lun7::exchange {

// hashText: the hash text of an institution's values for the form, the text
// the data hash is the MD5 of. Each counted row gives its form of study, its
// section and its values GR3..GR28, one after another with nothing between
// them (integers as digits, values in the package's number text, NULL as
// nothing), rows in key order; a row counts when its values add up to more
// than 0 (a NULL value makes the sum NULL: not counted).
//   consolidated false: the rows of institution inst alone;
//   consolidated true:  the head inst and its branches (every institution
//                       whose PARENT_ID is inst), summed row by row (same
//                       form of study, section, row and classifier entry).
// No counted row gives the empty text.
std::string hashText(db::Connection& conn, std::int64_t inst, int form, bool consolidated);

// The MD5 digest of the bytes of s as 32 upper-case hexadecimal digits.
std::string MD5(std::string_view s);

// The data hash as the package and the printed form carry it: MD5(hashText(...)).
inline std::string dataHash(db::Connection& conn, std::int64_t inst, int form, bool consolidated) {
    return MD5(hashText(conn, inst, form, consolidated));
}

} // namespace lun7::exchange
