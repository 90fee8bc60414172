#pragma once

#include <string>

namespace lun7 {

// The general number format of the package, the data hash, the print
// variables and lun7cli dump: at most 15 significant digits, "," as the
// decimal separator, no trailing zeros, no grouping; a whole value without a
// decimal part; exponent form ("1E-6", "1,5E20") when the value needs more
// than 15 integer digits or is below 0.00001 in magnitude.
std::string numberText(double value);

} // namespace lun7
