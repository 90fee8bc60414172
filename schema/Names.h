#pragma once

#include <array>
#include <string_view>

// Names of the schema that the program's own code relies on.
namespace lun7::schema {

// The columns of T_INSTITUTION with what the program accepts in each: the
// institution file, the requisites window and the branch merge write them.
// The ministry package carries every column in this order; the branch
// package (read back by the merge at the head institution) carries them
// without NAME_FULL and in an order of its own.
enum class ColumnKind { Integer, Text, Date };

struct InstitutionColumn {
    std::string_view name;
    ColumnKind kind;
    int width;             // characters; 0 for no limit or non-text
    int branchPackageSlot; // position in an Institution element of the branch package; -1: absent
};

inline constexpr std::array<InstitutionColumn, 15> kInstitutionColumns = {{
    {"ID", ColumnKind::Integer, 0, 0},
    {"PARENT_ID", ColumnKind::Integer, 0, 1},
    {"NAME", ColumnKind::Text, 255, 2},
    {"NAME_FULL", ColumnKind::Text, 0, -1},
    {"OKPO", ColumnKind::Text, 8, 3},
    {"TER", ColumnKind::Text, 5, 4},
    {"OKIN", ColumnKind::Text, 2, 5},
    {"POST", ColumnKind::Text, 255, 6},
    {"Leader_Fio", ColumnKind::Text, 100, 7},
    {"Leader_Tel", ColumnKind::Text, 100, 8},
    {"Responsible_Position", ColumnKind::Text, 100, 10},
    {"Responsible_Fio", ColumnKind::Text, 50, 11},
    {"Responsible_Tel", ColumnKind::Text, 50, 12},
    {"Data", ColumnKind::Date, 0, 9},
    {"TYPE_OU", ColumnKind::Integer, 0, 13},
}};

// The position of the column of that name (exactly as written) in
// kInstitutionColumns; -1 for none.
constexpr int institutionColumnIndex(std::string_view name) {
    for (std::size_t i = 0; i < kInstitutionColumns.size(); ++i)
        if (kInstitutionColumns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// The names of the columns in the order of the ministry package (every
// column) and of the branch package.
inline constexpr std::array<std::string_view, kInstitutionColumns.size()>
    kMinistryPackageInstitutionColumns = [] {
        std::array<std::string_view, kInstitutionColumns.size()> names{};
        for (std::size_t i = 0; i < kInstitutionColumns.size(); ++i)
            names[i] = kInstitutionColumns[i].name;
        return names;
    }();
inline constexpr std::size_t kBranchPackageInstitutionColumnCount = [] {
    std::size_t count = 0;
    for (const InstitutionColumn& column : kInstitutionColumns)
        count += column.branchPackageSlot >= 0 ? 1 : 0;
    return count;
}();
inline constexpr std::array<std::string_view, kBranchPackageInstitutionColumnCount>
    kBranchPackageInstitutionColumns = [] {
        std::array<std::string_view, kBranchPackageInstitutionColumnCount> names{};
        for (const InstitutionColumn& column : kInstitutionColumns)
            if (column.branchPackageSlot >= 0)
                names[static_cast<std::size_t>(column.branchPackageSlot)] = column.name;
        return names;
    }();

} // namespace lun7::schema
