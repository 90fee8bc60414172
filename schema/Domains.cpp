#include "Domains.h"

#include "core/db/Statement.h"

namespace lun7::schema {

int installationType(db::Connection& conn) {
    db::Statement st(conn, "SELECT TYPE_DB FROM T_TYPE_DB;");
    return st.step() ? static_cast<int>(st.getInt(0)) : 0;
}

} // namespace lun7::schema
