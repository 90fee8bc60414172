#pragma once

#include <array>
#include <string_view>

// Names of the schema that the program's own code relies on.
namespace lun7::schema {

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
