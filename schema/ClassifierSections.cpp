#include "ClassifierSections.h"

#include <array>

namespace lun7::schema {

namespace {

// The classifier window's caption and the title of its name column.
constexpr const char* kNaprCaption = "Справочник по направлениям подготовки";
constexpr const char* kSpecCaption = "Справочник по специальностям";
constexpr const char* kStateCaption = "Справочник по государствам";
constexpr const char* kNaprFgosTitle =
    "Наименование направления подготовки по перечню направлений подготовки (специальностей)";
constexpr const char* kSpecFgosTitle =
    "Наименование специальности по перечню направлений подготовки (специальностей)";
constexpr const char* kNaprOksoTitle = "Наименование направления подготовки по ОКСО";
constexpr const char* kSpecOksoTitle = "Наименование специальности по ОКСО";
constexpr const char* kStateTitle = "Наименование государства";

// The title of the classifier column and of the totals' row name column.
constexpr const char* kFgosTitle = "Код направления подготовки, специальности по перечню "
                                   "направлений подготовки (специальностей)| ";
constexpr const char* kOksoTitle = "Код направления подготовки, специальности по ОКСО| ";
constexpr const char* kIndicatorsTitle = "Наименование показателей|1";
constexpr const char* kBlankTitle = " |1";

// Rows 1-4 of 2.1.1 and 2.1.2: bachelor, its shortened programmes (part of
// row 1, so the list offers only what row 1 holds), specialist, master.
constexpr ClassifierPage kFgosPages[] = {
    {"Бакалавриат", "Стр.01. Программы бакалавриата", "Q_DIC_BAK_FGOS", 0, 1, kNaprCaption,
     kNaprFgosTitle},
    {"Бакалавриат (сокр)", "Стр.02. По сокращенным программам бакалавриата (из стр.01)",
     "Q_DIC_BAK_UP_FGOS", 1, 2, kNaprCaption, kNaprFgosTitle},
    {"Специалитет", "Стр.03. Программы подготовки специалиста", "Q_DIC_SPEC_FGOS", 0, 3,
     kSpecCaption, kSpecFgosTitle},
    {"Магистратура", "Стр.04. Программы магистратуры", "Q_DIC_MAG_FGOS", 0, 4, kNaprCaption,
     kNaprFgosTitle},
};

// 2.1.3: the columns that do not apply to a programme are crossed.
constexpr ClassifierPage kPages213[] = {
    {"Бакалавриат", "Стр.01. Программы бакалавриата", "Q_DIC_NAPR_OKSO", 0, 1, kNaprCaption,
     kNaprOksoTitle, columnSet({7, 8, 13})},
    {"Бакалавриат (сокр)", "Стр.02. По сокращенным программам бакалавриата (из стр.01)",
     "Q_DIC_NAPR_UP_OKSO", 1, 2, kNaprCaption, kNaprOksoTitle, columnSet({7, 8, 13})},
    {"Специалитет", "Стр.03. Программы подготовки специалиста", "Q_DIC_SPEC_OKSO", 0, 3,
     kSpecCaption, kSpecOksoTitle, columnSet({13})},
    {"Специалитет (сокр)", "Стр.04. По сокращенным программам подготовки специалиста (из стр.03)",
     "Q_DIC_SPEC_UP_OKSO", 3, 4, kSpecCaption, kSpecOksoTitle, columnSet({13})},
    {"Магистратура", "Стр.05. Программы магистратуры", "Q_DIC_NAPR_OKSO", 0, 5, kNaprCaption,
     kNaprOksoTitle, columnSet({5, 6, 7, 8, 13, 14, 16})},
};

constexpr ClassifierPage kPages29[] = {
    {"Бакалавриат", "Стр.01. Программы бакалавриата", "Q_DIC_NAPR_OKSO", 0, 1, kNaprCaption,
     kNaprFgosTitle},
    {"Специалитет", "Стр.02. Программы подготовки специалиста", "Q_DIC_SPEC_OKSO", 0, 2,
     kSpecCaption, kSpecFgosTitle},
    {"Магистратура", "Стр.03. Программы магистратуры", "Q_DIC_NAPR_OKSO", 0, 3, kNaprCaption,
     kNaprFgosTitle},
};

// Rows 1 and 3 of 2.10 hold no classifier rows: the pages show rows 2, 4, 5.
constexpr ClassifierPage kPages210[] = {
    {"На условиях общего приема",
     "Стр.02. Студенты из стран СНГ, Балтии, Грузии, Абхазии и Южной Осетии, "
     "обучающиеся на условиях общего приема ",
     "Q_Republic_Str_2", 0, 2, kStateCaption, kStateTitle},
    {"По международным соглашениям (бывш. СНГ)",
     "Стр.04. Иностранные граждане из стран СНГ, Балтии, Грузии, Абхазии и Южной "
     "Осетии, обучающиеся по международным соглашениям",
     "Q_Republic_Str_4", 0, 4, kStateCaption, kStateTitle},
    {"По международным соглашениям (др.иностр.гос.)",
     "Стр.05. Граждане других иностранных государств (кроме СНГ, Балтии, Грузии, "
     "Абхазии и Южной Осетии)",
     "Q_Republic_Str_5", 0, 5, kStateCaption, kStateTitle},
};

// The totals rows: 2.1.1 and 2.1.2 row 5 = 1 + 3 + 4, 2.1.3 row 6 = 1 + 3 + 5,
// 2.9 row 4 = 1 + 2 + 3. The shortened programmes (row 2; row 4 of 2.1.3)
// are parts of rows 1 and 3 and never enter the totals row.
constexpr int kTotalsOf211[] = {1, 3, 4};
constexpr int kTotalsOf213[] = {1, 3, 5};
constexpr int kTotalsOf29[] = {1, 2, 3};
// 2.10: rows 2, 4, 5 from their countries; rows 1, 3, 6 are typed in.
constexpr int kSummed210[] = {2, 4, 5};

// 2.1.2: row 5 has no admission columns; rows 6-8 (distance learning) are
// typed, without the graduation columns.
constexpr TotalsGridRows kGrid212[] = {
    {5, 5, columnSet({4, 5})},
    {6, 8, columnSet({7, 8, 9})},
};
// 2.1.3: rows 1-6 filled, with the columns that do not apply to a programme
// crossed; rows 7-9 typed, in the columns that apply.
constexpr ColumnSet kGraduationAndLeave = columnSet({10, 11, 12}) | columnRange(14, 25);
constexpr TotalsGridRows kGrid213[] = {
    {1, 2, columnSet({7, 8})},
    {4, 4, columnSet({13})},
    {5, 5, columnSet({5, 6, 7, 8, 14, 16})},
    {6, 6, columnRange(4, 8)},
    {7, 7, columnSet({7, 8}) | kGraduationAndLeave},
    {8, 8, kGraduationAndLeave},
    {9, 9, columnRange(5, 8) | kGraduationAndLeave},
};
// 2.9: rows 1-4 filled, rows 5-7 typed.
constexpr TotalsGridRows kGrid29[] = {{5, 7}};
// 2.10: rows 2, 4, 5 filled from their countries, rows 1, 3, 6 typed.
constexpr TotalsGridRows kGrid210[] = {{1, 1}, {3, 3}, {6, 6}};

constexpr std::array<ClassifierSection, 5> kClassifierSections = {{
    {3,
     "2.1.1 Распределение приема по направлениям подготовки и специальностям",
     "Раздел 2.1.1",
     kFgosTitle,
     250,
     false,
     kFgosPages,
     kIndicatorsTitle,
     0,
     {.rebuiltUpTo = 5, .summedUpTo = 5, .totalsRow = 5, .totalsOf = kTotalsOf211, .seeded = true},
     {4, 9, {}}}, // rows 1-5 are all filled by the totals step
    {4,
     "2.1.2 Распределение численности студентов 1-2 курсов по направлениям подготовки и "
     "специальностям",
     "Раздел 2.1.2",
     kFgosTitle,
     236,
     true,
     kFgosPages,
     kIndicatorsTitle,
     0,
     {.rebuiltUpTo = 5, .summedUpTo = 5, .totalsRow = 5, .totalsOf = kTotalsOf211, .seeded = true},
     {4, 9, kGrid212}},
    {5,
     "2.1.3 Распределение численности студентов 3-7 курсов и выпуска по направлениям "
     "подготовки и специальностям",
     "Раздел 2.1.3",
     kOksoTitle,
     250,
     true,
     kPages213,
     kIndicatorsTitle,
     419,
     {.rebuiltUpTo = 6, .summedUpTo = 6, .totalsRow = 6, .totalsOf = kTotalsOf213, .seeded = true},
     {4, 25, kGrid213}},
    {13,
     "2.9. Направление на работу выпускников, обучавшихся по очной форме обучения за счет "
     "средств бюджетов всех уровней",
     "Раздел 2.9",
     kOksoTitle,
     242,
     true,
     kPages29,
     kBlankTitle,
     0,
     {.rebuiltUpTo = 4, .summedUpTo = 3, .totalsRow = 4, .totalsOf = kTotalsOf29},
     {4, 15, kGrid29}},
    {14,
     "2.10 Распределение численности студентов, приема и выпуска по гражданству",
     "Раздел 2.10",
     "Наименование государства|1",
     250,
     true,
     kPages210,
     kBlankTitle,
     0,
     {.summed = kSummed210},
     {4, 9, kGrid210}},
}};

// (row of 2.1.3, row of 2.1.2)
constexpr std::pair<int, int> kAllCoursesRows[] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {6, 5}};

} // namespace

const AddedColumn kStudentsOfAllCourses = {5, 13, 9, 4, 6, kAllCoursesRows};

std::span<const ClassifierSection> classifierSections() {
    return kClassifierSections;
}

const ClassifierSection* classifierSection(int section) {
    for (const ClassifierSection& s : kClassifierSections)
        if (s.section == section)
            return &s;
    return nullptr;
}

} // namespace lun7::schema
