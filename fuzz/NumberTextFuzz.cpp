// The texts that become numbers and dates: a package's numbers
// (parseNumberText), integers and dates of the institution file and the
// packages (parseInteger, parseDateToIso), and a clerk's typed cell text under
// the columns' edit formats (convertTypedText, parseCellNumber). Besides
// crashes, the properties the program relies on:
//  - no reader gives NaN or an infinity;
//  - a package number written again (numberText) reads back to the text it
//    was written as (15 significant digits survive a round trip);
//  - a date read as ISO text reads back as itself;
//  - a typed text is taken as a finite value or refused with one of the
//    three messages of the grid;
//  - the code page's conversion gives well-formed UTF-8.
#include "FuzzSupport.h"
#include "core/NumberText.h"
#include "entry/CellRules.h"
#include "entry/CellText.h"
#include "exchange/PackageReader.h"

#include <cmath>
#include <cstring>

using namespace lun7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto v = exchange::parseNumberText(text)) {
        if (!std::isfinite(*v))
            fuzz::failProperty("parseNumberText gave NaN or infinity", text);
        const std::string written = numberText(*v);
        const auto again = exchange::parseNumberText(written);
        if (!again || numberText(*again) != written)
            fuzz::failProperty("numberText does not read back", text);
    }

    (void)parseInteger(text);

    if (const auto iso = parseDateToIso(text)) {
        const auto again = parseDateToIso(*iso);
        if (!again || *again != *iso)
            fuzz::failProperty("an ISO date does not read back as itself", text);
    }

    if (const auto v = parseCellNumber(text); v && !std::isfinite(*v))
        fuzz::failProperty("parseCellNumber gave NaN or infinity", text);

    for (const char* format : {"", "0", "0.0", "0.00", "0.000", "0.##", "#0.0#"}) {
        const TypedValue typed = convertTypedText(text, format);
        if (typed.value) {
            if (!std::isfinite(*typed.value) || !typed.error.empty())
                fuzz::failProperty("convertTypedText took a value that is not finite", text);
            (void)formatCellValue(typed.value, format);
        } else if (typed.error != kValueTooLong && typed.error != kBadNumber &&
                   typed.error != kWholeNumbersOnly) {
            fuzz::failProperty("convertTypedText refused without its message", text);
        }
    }

    if (!isValidUtf8(windows1251ToUtf8(text)))
        fuzz::failProperty("windows1251ToUtf8 gave malformed UTF-8", text);
    (void)utf8Length(text);
    return 0;
}
