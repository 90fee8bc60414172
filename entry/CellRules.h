#pragma once

#include <optional>
#include <string>

// What a clerk may type into a section grid's cell and how a cell that the
// program fills itself, or that does not apply, is shown.
namespace lun7 {

inline constexpr const char* kValueTooLong = "Значение превышает предельно допустимое.";
inline constexpr const char* kBadNumber = "Неверный формат или значение вне допустимого диапазона";
inline constexpr const char* kWholeNumbersOnly =
    "В этой графе допускаются только целые числа.\r\nДробное значение здесь не вводится.";

// The value a typed text gives a value cell with that edit format, or the
// message that refuses it.
// Blanks around the text are ignored (a text of blanks only is empty).
//  - empty text: 0;
//  - more than 10 characters (UTF-8 characters, without the blanks around):
//    kValueTooLong (the cell keeps its value);
//  - a text with the decimal separator ",": the number rounded half away from
//    zero to the decimals of the edit format, on the decimal text as typed
//    ("1,005" with "0.00" is 1,01; an empty format keeps all decimals);
//  - a "." where the column takes decimals (edit format with decimals, or the
//    general format) is read as ","; in a whole-number column ("0") it is
//    refused with kWholeNumbersOnly: "1.500" may be a thousand and a half
//    written the foreign way, and rounding it to 2 would store a wrong figure;
//  - any other text: the number as it is ("12", "1E3" = 1000);
//  - a text that is no number, or out of range: kBadNumber (the cell goes
//    back to its stored value).
struct TypedValue {
    std::optional<double> value; // set when taken
    std::string error;           // set when refused
};
TypedValue convertTypedText(const std::string& text, const std::string& editFormat);

// Key filter of the grids built from the form description (main and appendix
// grids): "+" and "-" are dropped, so no sign can be typed there; in a
// section of yes/no answers (1.1, schema::SectionInfo::yesNoAnswers) only "0",
// "1", backspace and blank pass. Returns the character to type, or 0 when the key is dropped.
// Meant for typed characters only: navigation and editing keys (Enter, Tab,
// arrows, Escape, shortcuts) do not go through it.
// The classifier sections' grids have no filter.
char32_t filterBuiltGridKey(int section, char32_t key);

// How a cell of a classifier section's grid is painted, and whether it takes typing.
enum class CellPaint {
    Normal,    // the grid's own painting
    GreyValue, // light grey, the value shown (the program fills the cell)
    GreyX      // light grey, "X" instead of the value (the cell does not apply)
};
struct CellRule {
    CellPaint paint = CellPaint::Normal;
    bool locked = false;
};

// A value cell (GRk) of the totals grid ("Итоговые строки") of a classifier
// section, in the row whose displayed number is rowDisplay ("01"), as the
// section's totals grid describes it (schema::TotalsGrid): grey and locked
// where the totals step fills the row, grey "X" where the column does not
// apply, locked in a row not listed. Other sections: normal and not locked.
CellRule totalsCellRule(int section, const std::string& rowDisplay, int gr);

// A value cell of a classifier sub-page grid (sub-page index page): the
// sub-page's crossed columns (schema::ClassifierPage::crossed, those of
// 2.1.3) are grey "X" and locked; every other cell is normal and takes typing.
CellRule classifierCellRule(int section, int page, int gr);

} // namespace lun7
