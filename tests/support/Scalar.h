#pragma once

#include "core/db/Connection.h"
#include "core/db/Statement.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lun7::test {

// The first column of the first row of a query, as a whole number.
inline std::int64_t scalar(db::Connection& conn, const std::string& sql) {
    db::Statement st(conn, sql);
    if (!st.step())
        throw std::runtime_error("no row: " + sql);
    return st.getInt(0);
}

inline std::int64_t institutionCount(db::Connection& conn) {
    return scalar(conn, "SELECT count(*) FROM T_INSTITUTION;");
}

} // namespace lun7::test
