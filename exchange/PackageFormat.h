#pragma once

#include "schema/Names.h"

// What the writer and the reader of packages must agree on.
namespace lun7::exchange {

// The password of every package, branch and ministry alike.
inline constexpr const char* kPackagePassword = "tolkemar,sivundrap480";

// The columns of T_INSTITUTION that an Institution element of a branch
// package carries, in the order the branch package writes them.
inline constexpr const auto& kBranchInstitutionColumns = schema::kBranchPackageInstitutionColumns;

} // namespace lun7::exchange
