#pragma once

#include <array>

// What the writer and the reader of packages must agree on.
namespace lun7::exchange {

// The password of every package, branch and ministry alike.
inline constexpr const char* kPackagePassword = "tolkemar,sivundrap480";

// The columns of T_INSTITUTION that an Institution element of a branch
// package carries, in the order the branch package writes them.
inline constexpr std::array<const char*, 14> kBranchInstitutionColumns = {"ID",
                                                                          "PARENT_ID",
                                                                          "NAME",
                                                                          "OKPO",
                                                                          "TER",
                                                                          "OKIN",
                                                                          "POST",
                                                                          "Leader_Fio",
                                                                          "Leader_Tel",
                                                                          "Data",
                                                                          "Responsible_Position",
                                                                          "Responsible_Fio",
                                                                          "Responsible_Tel",
                                                                          "TYPE_OU"};

} // namespace lun7::exchange
