/*
 * Builds the SQL fragments for T_DATA from `kDataKeyColumns` and the GR3..GR28 range, binds a key
 * and reads result rows. `keyColumnList`, `keyCondition`, `bindKey` and `readDataRecord` all
 * follow `kDataKeyColumns` in order, so `readDataRecord`'s fixed offsets first..first+5 only match
 * a select written with `dataColumnList`, whose value columns follow at first+6. The two probes
 * filter rows with `valueSum`, in which one NULL cell makes the sum NULL.
 */
#include "DataTable.h"

#include "core/db/Statement.h"

namespace lun7::schema {

std::string valueColumnName(int k) {
    return "GR" + std::to_string(k);
}

int valueColumnOfField(std::string_view field) {
    // Only "GR" plus one or two digits can qualify: "gr12" gives 12, while "GR03", "GR2" and
    // "GR29" give 0.
    if (field.size() < 3 || field.size() > 4)
        return 0;
    if ((field[0] != 'G' && field[0] != 'g') || (field[1] != 'R' && field[1] != 'r'))
        return 0;
    if (field[2] < '1' || field[2] > '9') // no sign, no leading zero
        return 0;
    int k = 0;
    for (std::size_t i = 2; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return 0;
        k = k * 10 + (field[i] - '0');
    }
    return (k >= kFirstValueColumn && k <= kLastValueColumn) ? k : 0;
}

std::string valueColumnList(std::string_view pattern, int lastColumn) {
    std::string list;
    // With `lastColumn` 4 and pattern "SUM({})" the result is "SUM(GR3), SUM(GR4)"; a pattern
    // without "{}" repeats unchanged once per column.
    for (int k = kFirstValueColumn; k <= lastColumn; ++k) {
        if (k > kFirstValueColumn)
            list += ", ";
        const std::string name = valueColumnName(k);
        std::string_view rest = pattern;
        // Each pass copies the text before the next "{}" plus the column name, then drops both
        // from `rest`; what remains after the last "{}" is appended below.
        for (std::size_t at; (at = rest.find("{}")) != std::string_view::npos;
             rest.remove_prefix(at + 2))
            list.append(rest.substr(0, at)).append(name);
        list += rest;
    }
    return list;
}

std::string keyColumnList(std::string_view prefix) {
    std::string list;
    for (std::string_view column : kDataKeyColumns) {
        if (!list.empty())
            list += ", ";
        list.append(prefix).append(column);
    }
    return list;
}

std::string dataColumnList(std::string_view prefix) {
    // The pattern `prefix{}` writes the value columns with the same prefix as the keys, e.g.
    // "d.GR3".
    return keyColumnList(prefix) + ", " + valueColumnList(std::string(prefix) + "{}");
}

std::string valueSum(std::string_view prefix, int lastColumn) {
    std::string sum = "(";
    // `lastColumn` 5 gives "(GR3+GR4+GR5)".
    for (int k = kFirstValueColumn; k <= lastColumn; ++k) {
        if (k > kFirstValueColumn)
            sum += "+";
        sum.append(prefix).append(valueColumnName(k));
    }
    return sum + ")";
}

std::string keyCondition() {
    std::string condition;
    for (std::string_view column : kDataKeyColumns) {
        if (!condition.empty())
            condition += " AND ";
        condition.append(column).append(" = :").append(column);
    }
    return condition;
}

void bindKey(db::Statement& st, std::int64_t id, int form, int vo, int section, int row,
             std::int64_t dicVal) {
    // The values in the order of kDataKeyColumns.
    const std::array<std::int64_t, kDataKeyColumns.size()> values = {id,      form, vo,
                                                                     section, row,  dicVal};
    // Each value binds to ":" plus its key column's name, the same names `keyCondition` writes.
    for (std::size_t i = 0; i < values.size(); ++i)
        st.bind(":" + std::string(kDataKeyColumns[i]), values[i]);
}

void readValues(const db::Statement& st, int first, DataValues& values) {
    for (int i = 0; i < kValueColumnCount; ++i) {
        const int column = first + i;
        // A NULL cell stays empty rather than becoming 0, so an empty cell differs from a typed
        // zero.
        if (st.isNull(column))
            values[std::size_t(i)].reset();
        else
            values[std::size_t(i)] = st.getDouble(column);
    }
}

DataRecord readDataRecord(const db::Statement& st, int first) {
    DataRecord r;
    r.id = st.getInt(first);
    r.form = static_cast<int>(st.getInt(first + 1));
    r.vo = static_cast<int>(st.getInt(first + 2));
    r.section = static_cast<int>(st.getInt(first + 3));
    r.row = static_cast<int>(st.getInt(first + 4));
    r.dicVal = st.getInt(first + 5);
    // The values start right after the six key columns.
    readValues(st, first + int(kDataKeyColumns.size()), r.values);
    return r;
}

std::vector<std::int64_t> institutionsWithData(db::Connection& conn, int form, int lastColumn) {
    // The join drops IDs not in T_INSTITUTION, and GROUP BY gives each institution once however
    // many rows it has.
    db::Statement st(conn, "SELECT T_DATA.ID\n"
                           "FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID\n"
                           "WHERE T_DATA.ID_FORM = :ID_FORM AND " +
                               valueSum("T_DATA.", lastColumn) +
                               " > 0\n"
                               "GROUP BY T_DATA.ID ORDER BY T_DATA.ID;");
    st.bind(":ID_FORM", form);
    std::vector<std::int64_t> ids;
    while (st.step())
        ids.push_back(st.getInt(0));
    return ids;
}

bool institutionHasData(db::Connection& conn, std::int64_t institution, int form, RowsCounted rows,
                        int lastColumn) {
    // OrdinaryOnly adds `DIC_VAL = 0`; LIMIT 1 stops at the first qualifying row, so `step`
    // returning a row means true.
    db::Statement st(conn,
                     std::string("SELECT 1 FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM") +
                         (rows == RowsCounted::OrdinaryOnly ? " AND DIC_VAL = 0" : "") + " AND " +
                         valueSum({}, lastColumn) + " > 0 LIMIT 1;");
    st.bind(":ID", institution).bind(":ID_FORM", form);
    return st.step();
}

} // namespace lun7::schema
