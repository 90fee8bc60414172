#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lun7::db {
class Connection;
class Statement;
} // namespace lun7::db

// T_DATA, the table of the form's values, as every part of the program reads
// and writes it: a row is keyed by six columns (institution, form, form of
// study, section, row, classifier entry) and holds the value columns
// GR3..GR28. The statements build their column lists from here.
namespace lun7::schema {

// The key columns, in the table's order.
inline constexpr std::array<std::string_view, 6> kDataKeyColumns = {
    "ID", "ID_FORM", "ID_VO", "ID_SECTION", "ID_ROW", "DIC_VAL"};

// The position of a key column (its name as written above) in
// kDataKeyColumns, and so in dataColumnList(); -1 for any other name.
constexpr int dataKeyColumnIndex(std::string_view name) {
    for (std::size_t i = 0; i < kDataKeyColumns.size(); ++i)
        if (kDataKeyColumns[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The value columns GRk, k from kFirstValueColumn to kLastValueColumn.
inline constexpr int kFirstValueColumn = 3;
inline constexpr int kLastValueColumn = 28;
inline constexpr int kValueColumnCount = kLastValueColumn - kFirstValueColumn + 1;

// The values of one row, GR3 first; an empty (NULL) cell is kept empty.
using DataValues = std::array<std::optional<double>, kValueColumnCount>;

// The name of value column k: "GR3".
std::string valueColumnName(int k);

// The number k of a value column's name "GRk" (any ASCII case, no sign, no
// leading zero); 0 for any other name.
int valueColumnOfField(std::string_view field);

// The value columns from GR3 to lastColumn, each written as `pattern` with
// every "{}" replaced by the column's name, joined by ", ": "d.{}" gives
// "d.GR3, d.GR4, ...", "SUM({})" gives "SUM(GR3), ...".
std::string valueColumnList(std::string_view pattern = "{}", int lastColumn = kLastValueColumn);

// The key columns, each prefixed ("d." gives "d.ID, d.ID_FORM, ..."), joined by ", ".
std::string keyColumnList(std::string_view prefix = {});

// The key columns and then the value columns, as readDataRecord takes them.
std::string dataColumnList(std::string_view prefix = {});

// The sum of the values GR3 + ... + lastColumn as the database adds them,
// each column prefixed: "(GR3+GR4+...+GR28)". One empty cell makes the sum
// empty, so a test "sum > 0" leaves such a row out.
std::string valueSum(std::string_view prefix = {}, int lastColumn = kLastValueColumn);

// The six key columns equal to the parameters of their own names:
// "ID = :ID AND ID_FORM = :ID_FORM AND ... AND DIC_VAL = :DIC_VAL".
std::string keyCondition();

// Binds the parameters of keyCondition() (and of keyColumnList(":")), each
// named after its key column, to one row's key.
void bindKey(db::Statement& st, std::int64_t id, int form, int vo, int section, int row,
             std::int64_t dicVal);

// One row of T_DATA.
struct DataRecord {
    std::int64_t id = 0; // institution
    int form = 0;
    int vo = 0;
    int section = 0;
    int row = 0;
    std::int64_t dicVal = 0; // 0 for an ordinary row, else the classifier entry
    DataValues values{};
};

// Reads the values from the result columns first .. first + kValueColumnCount - 1.
void readValues(const db::Statement& st, int first, DataValues& values);

// Reads a row selected as dataColumnList() from result column first on.
DataRecord readDataRecord(const db::Statement& st, int first = 0);

// The institutions of T_INSTITUTION that have data in the form: a row
// (classifier rows included) whose values GR3..lastColumn add up to more than
// 0 (valueSum), in ID order.
std::vector<std::int64_t> institutionsWithData(db::Connection& conn, int form,
                                               int lastColumn = kLastValueColumn);

// Which rows a data probe counts.
enum class RowsCounted { All, OrdinaryOnly };
// Whether the institution has a row of the form (only ordinary rows, DIC_VAL
// 0, or classifier rows too) whose values GR3..lastColumn add up to more than
// 0 (valueSum: an empty cell empties the sum).
bool institutionHasData(db::Connection& conn, std::int64_t institution, int form, RowsCounted rows,
                        int lastColumn = kLastValueColumn);

} // namespace lun7::schema
