#include "Hash.h"

#include "core/NumberText.h"
#include "core/db/Statement.h"
#include "schema/DataTable.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace lun7::exchange {

namespace {

// The values of a row, or their sums over a group, named as the columns.
std::string valueList(bool summed) {
    return ", " + schema::valueColumnList(summed ? "Sum(T_DATA.{}) AS {}" : "T_DATA.{}");
}

// One institution's rows, in key order.
const std::string& singleStatement() {
    static const std::string sql =
        "SELECT T_DATA.ID_VO, T_DATA.ID_SECTION" + valueList(false) +
        "\nFROM T_DATA INNER JOIN T_INSTITUTION ON T_DATA.ID = T_INSTITUTION.ID"
        "\nWHERE T_INSTITUTION.ID = :ID AND T_DATA.ID_FORM = :ID_FORM AND " +
        schema::valueSum("T_DATA.") +
        " > 0"
        "\nORDER BY T_INSTITUTION.ID, T_DATA.ID_FORM, T_DATA.ID_VO, T_DATA.ID_SECTION, "
        "T_DATA.ID_ROW, T_DATA.DIC_VAL;";
    return sql;
}

// The rows of a head and its branches summed row by row: the institutions
// are those whose PARENT_ID names the head (T_INSTITUTION_1), the groups one
// per form of study, section, row and classifier entry. Rows with a value
// sum of 0 or NULL are left out before summing.
const std::string& consolidatedStatement() {
    static const std::string sql =
        "SELECT T_DATA.ID_VO, T_DATA.ID_SECTION" + valueList(true) +
        "\nFROM (T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID)"
        " INNER JOIN T_INSTITUTION AS T_INSTITUTION_1"
        " ON T_INSTITUTION.PARENT_ID = T_INSTITUTION_1.ID"
        "\nWHERE " +
        schema::valueSum("T_DATA.") +
        " > 0"
        "\nGROUP BY T_DATA.ID_VO, T_DATA.ID_SECTION, T_INSTITUTION_1.ID, T_DATA.ID_FORM, "
        "T_DATA.ID_ROW, T_DATA.DIC_VAL"
        "\nHAVING T_INSTITUTION_1.ID = :ID AND T_DATA.ID_FORM = :ID_FORM"
        "\nORDER BY T_INSTITUTION_1.ID, T_DATA.ID_FORM, T_DATA.ID_VO, T_DATA.ID_SECTION, "
        "T_DATA.ID_ROW, T_DATA.DIC_VAL;";
    return sql;
}

} // namespace

std::string hashText(db::Connection& conn, std::int64_t inst, int form, bool consolidated) {
    db::Statement st(conn, consolidated ? consolidatedStatement() : singleStatement());
    st.bind(":ID", inst).bind(":ID_FORM", form);
    std::string text;
    const int columns = st.columnCount();
    while (st.step()) {
        for (int i = 0; i < columns; ++i) {
            if (st.isNull(i))
                continue;
            if (i < 2)
                text += std::to_string(st.getInt(i));
            else
                text += numberText(st.getDouble(i));
        }
    }
    return text;
}

std::string MD5(std::string_view s) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(s.data(), s.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5: ошибка вычисления");
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

} // namespace lun7::exchange
