#pragma once

#include <optional>
#include <string>

// How a value cell of a section grid reads and is typed: the column's display
// and edit formats ("0", "0.0", …) with "," as the decimal separator.
namespace lun7 {

// The text of a value under a format of the kind "0", "0.0" or "0.##": as many
// decimals as the format has "0"s after its point, up to as many more as it has
// "#"s, rounded half away from zero. An empty or unknown format gives the
// general number format. An empty value is an empty text.
std::string formatCellValue(const std::optional<double>& value, const std::string& format);

// The number of decimals a format keeps at most (for rounding typed input);
// -1 for the general format.
int formatDecimals(const std::string& format);

// The number a typed text stands for: blanks around it are ignored, "," is
// the decimal separator, an exponent ("1E3") is allowed. Empty for a text
// that is not a number.
std::optional<double> parseCellNumber(const std::string& text);

} // namespace lun7
