// The report layout format (parseLayout) from any text. A refusal is a
// LayoutError; anything else is a finding.
#include "FuzzSupport.h"
#include "reports/Layout.h"

using namespace lun7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        reports::parseLayout(text, "fuzz.fr3");
    } catch (const reports::LayoutError& e) {
        if (!*e.what())
            fuzz::failProperty("LayoutError without text", text);
    }
    return 0;
}
