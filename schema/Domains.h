#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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
    int id;                    // ID_SECTION
    std::string_view code;     // "2.1.1"
    bool classifier = false;   // fixed page with classifier rows (ClassifierSections.h)
    bool splitByVo = false;    // holds forms of study 1, 3, 5, 7 (else 0 only)
    bool fullTimeOnly = false; // holds form of study 1 only
    bool headOnly = false; // not filled in for a branch (its tab is disabled while one is chosen)
    // Its cells answer yes (1) or no (0): its grid takes no other key, and the
    // control has no ratio over it.
    bool yesNoAnswers = false;
};

inline constexpr std::array<SectionInfo, kSectionCount> kSections = {{
    {.id = 1, .code = "1.1", .yesNoAnswers = true},
    {.id = 2, .code = "1.2", .headOnly = true},
    {.id = 3, .code = "2.1.1", .classifier = true, .splitByVo = true},
    {.id = 4, .code = "2.1.2", .classifier = true, .splitByVo = true},
    {.id = 5, .code = "2.1.3", .classifier = true, .splitByVo = true},
    {.id = 6, .code = "2.2", .splitByVo = true},
    {.id = 7, .code = "2.3", .splitByVo = true},
    {.id = 8, .code = "2.4", .splitByVo = true, .fullTimeOnly = true},
    {.id = 9, .code = "2.5", .splitByVo = true, .fullTimeOnly = true},
    {.id = 10, .code = "2.6", .splitByVo = true},
    {.id = 11, .code = "2.7", .splitByVo = true},
    {.id = 12, .code = "2.8", .splitByVo = true},
    {.id = 13, .code = "2.9", .classifier = true, .splitByVo = true, .fullTimeOnly = true},
    {.id = 14, .code = "2.10", .classifier = true, .splitByVo = true},
    {.id = 15, .code = "2.11", .splitByVo = true},
    {.id = 16, .code = "3.1.1"},
    {.id = 17, .code = "3.1.2"},
    {.id = 18, .code = "3.2"},
    {.id = 19, .code = "3.3"},
}};

constexpr const SectionInfo* sectionInfo(int id) {
    return (id >= 1 && id <= kSectionCount) ? &kSections[static_cast<std::size_t>(id - 1)]
                                            : nullptr;
}

// The forms of study a section holds rows for: 0 alone for a section not
// split by form of study, else 1 alone or 1, 3, 5, 7.
inline constexpr std::array<Vo, 1> kWithoutStudyForm = {Vo::None};
inline constexpr std::array<Vo, 1> kFullTimeOnly = {Vo::FullTime};
constexpr std::span<const Vo> studyFormsOf(const SectionInfo& section) {
    if (!section.splitByVo)
        return kWithoutStudyForm;
    if (section.fullTimeOnly)
        return kFullTimeOnly;
    return kStudyForms;
}

// A form of study as the choice on a section page names it.
constexpr std::string_view studyFormCaption(Vo vo) {
    switch (vo) {
    case Vo::FullTime:
        return "Очная";
    case Vo::Evening:
        return "Очно-заочная (вечерняя)";
    case Vo::Extramural:
        return "Заочная";
    case Vo::External:
        return "Экстернат";
    case Vo::None:
        break;
    }
    return {};
}

// The items of a section page's choice of the form of study, in the order of
// the section's forms of study (item i is studyFormsOf(section)[i],
// voFromRadioItem(i)); none for a section not split by form of study. The
// classifier pages with four forms write their first item "Очная " with a
// blank, as they always have.
std::vector<std::string_view> studyFormChoice(const SectionInfo& section);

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
