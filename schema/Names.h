#pragma once

#include <array>
#include <string_view>

// Table, column and stored-query names used by the program's own statements.
namespace lun7::schema {

namespace table {
inline constexpr std::string_view Institution = "T_INSTITUTION";
inline constexpr std::string_view Data = "T_DATA";
inline constexpr std::string_view Error = "T_ERROR";
inline constexpr std::string_view TypeDb = "T_TYPE_DB";
inline constexpr std::string_view Section = "T_SECTION";
inline constexpr std::string_view Query = "T_QUERY";
} // namespace table

namespace query {
inline constexpr std::string_view Institution = "Q_INSTITUTION";
inline constexpr std::string_view CountPrimaryAdd = "Q_Count_Primary_Add";
inline constexpr std::string_view PrimaryAdd = "Q_Primary_Add";
inline constexpr std::string_view ErrRep = "Q_Err_Rep";
inline constexpr std::string_view ErrRepAllOu = "Q_Err_Rep_All_OU";
} // namespace query

// The columns of T_INSTITUTION with what the program accepts in each: the
// institution file, the requisites window and the branch merge write them.
enum class ColumnKind { Integer, Text, Date };

struct InstitutionColumn {
    std::string_view name;
    ColumnKind kind;
    int width; // characters; 0 for no limit or non-text
};

inline constexpr std::array<InstitutionColumn, 15> kInstitutionColumns = {{
    {"ID", ColumnKind::Integer, 0},
    {"PARENT_ID", ColumnKind::Integer, 0},
    {"NAME", ColumnKind::Text, 255},
    {"NAME_FULL", ColumnKind::Text, 0},
    {"OKPO", ColumnKind::Text, 8},
    {"TER", ColumnKind::Text, 5},
    {"OKIN", ColumnKind::Text, 2},
    {"POST", ColumnKind::Text, 255},
    {"Leader_Fio", ColumnKind::Text, 100},
    {"Leader_Tel", ColumnKind::Text, 100},
    {"Responsible_Position", ColumnKind::Text, 100},
    {"Responsible_Fio", ColumnKind::Text, 50},
    {"Responsible_Tel", ColumnKind::Text, 50},
    {"Data", ColumnKind::Date, 0},
    {"TYPE_OU", ColumnKind::Integer, 0},
}};

} // namespace lun7::schema
