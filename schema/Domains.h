#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lun7::db {
class Connection;
}

// The identifier domains that every part of the program shares: the form,
// the forms of study, the sections and the installation type.
namespace lun7::schema {

// This edition of the form ("Форма № ЛУН-7 (2012)").
inline constexpr int kFormId = 21;
inline constexpr std::string_view kFormCaption = "Форма № ЛУН-7 (2012)";

// Forms of study (ID_VO). 2, 4 and 6 are never used.
enum class Vo : int {
    None = 0,       // section not split by form of study
    FullTime = 1,   // "Очная"
    Evening = 3,    // "Очно-заочная (вечерняя)"
    Extramural = 5, // "Заочная"
    External = 7    // "Экстернат"
};

inline constexpr std::array<Vo, 4> kStudyForms = {Vo::FullTime, Vo::Evening, Vo::Extramural,
                                                  Vo::External};

// A section page's radio item 0..3 gives the codes 1, 3, 5, 7.
constexpr int voFromRadioItem(int item) {
    return item * 2 + 1;
}
constexpr bool isValidVo(int vo) {
    return vo == 0 || vo == 1 || vo == 3 || vo == 5 || vo == 7;
}

// Text appended to the information line of the main window and its colour.
struct VoLook {
    std::string_view text;
    std::uint8_t red, green, blue;
};
constexpr VoLook voLook(int vo) {
    switch (vo) {
    case 1:
        return {". Очная форма обучения", 0, 0, 255};
    case 3:
        return {". Очно-заочная (вечерняя) форма обучения", 0, 128, 128};
    case 5:
        return {". Заочная форма обучения", 128, 0, 128};
    case 7:
        return {". Экстернат", 0, 128, 0};
    default:
        return {". Без учета формы обучения", 128, 0, 0};
    }
}

// Sections (ID_SECTION 1..19, the tag of the section's tab).
inline constexpr int kSectionCount = 19;

struct SectionInfo {
    int id;                // ID_SECTION
    std::string_view code; // "2.1.1"
    bool classifier;       // fixed page with classifier rows
    bool splitByVo;        // holds forms of study 1, 3, 5, 7 (else 0 only)
    bool fullTimeOnly;     // holds form of study 1 only
    bool headOnly = false; // not filled in for a branch (its tab is disabled while one is chosen)
};

inline constexpr std::array<SectionInfo, kSectionCount> kSections = {{
    {1, "1.1", false, false, false},    {2, "1.2", false, false, false, true},
    {3, "2.1.1", true, true, false},    {4, "2.1.2", true, true, false},
    {5, "2.1.3", true, true, false},    {6, "2.2", false, true, false},
    {7, "2.3", false, true, false},     {8, "2.4", false, true, true},
    {9, "2.5", false, true, true},      {10, "2.6", false, true, false},
    {11, "2.7", false, true, false},    {12, "2.8", false, true, false},
    {13, "2.9", true, true, true},      {14, "2.10", true, true, false},
    {15, "2.11", false, true, false},   {16, "3.1.1", false, false, false},
    {17, "3.1.2", false, false, false}, {18, "3.2", false, false, false},
    {19, "3.3", false, false, false},
}};

constexpr const SectionInfo* sectionInfo(int id) {
    return (id >= 1 && id <= kSectionCount) ? &kSections[static_cast<std::size_t>(id - 1)]
                                            : nullptr;
}

// Installation type (T_TYPE_DB.TYPE_DB): 1 is a branch installation, any
// other value a head-institution installation.
inline constexpr int kTypeDbBranch = 1;
constexpr bool isBranchInstallation(int typeDb) {
    return typeDb == kTypeDbBranch;
}
// TYPE_DB of T_TYPE_DB (its first record; 0 when the table is empty).
int installationType(db::Connection& conn);

// The own record of a branch installation.
inline constexpr int kBranchOwnId = 9999;
inline constexpr int kBranchOwnParentId = 0;

} // namespace lun7::schema
