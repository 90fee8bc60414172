/*
 * Test helper that writes one T_DATA row with the given key columns, binding each value column
 * from a sparse map keyed by column number. A column missing from the map is bound as 0.0, and a
 * present entry holding nullopt is bound as NULL.
 */
#pragma once

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "schema/DataTable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lun7::test {

// Inserts one T_DATA row: every value 0 but the ones given by column number
// (nullopt: NULL).
inline void insertDataRow(db::Connection& conn, std::int64_t id, int form, int vo, int section,
                          int row, std::int64_t dicVal,
                          const std::map<int, std::optional<double>>& values) {
    db::Statement st(conn, "INSERT INTO T_DATA VALUES (" + schema::keyColumnList(":") + ", " +
                               schema::valueColumnList(":{}") + ");");
    schema::bindKey(st, id, form, vo, section, row, dicVal);
    // Every column from kFirstValueColumn to kLastValueColumn is bound in turn. So with values
    // {{5, std::nullopt}, {6, 2.5}}, column 5 is NULL, column 6 is 2.5 and every other column is
    // 0.
    for (int k = schema::kFirstValueColumn; k <= schema::kLastValueColumn; ++k) {
        const std::string parameter = ":" + schema::valueColumnName(k);
        auto it = values.find(k);
        if (it == values.end())
            st.bind(parameter, 0.0);
        else if (it->second)
            st.bind(parameter, *it->second);
        else
            st.bindNull(parameter);
    }
    st.exec();
}

} // namespace lun7::test
