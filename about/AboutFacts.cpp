/*
 * Turns the build's version and address settings into the text and targets the about box shows.
 * The version is checked and written out as four parts. Each address is trimmed and given the
 * scheme a click needs, or the no-address mark when it is empty.
 */
#include "AboutFacts.h"

#include "about/Addresses.h"
#include "core/Version.h"

#include <algorithm>
#include <vector>

namespace lun7::about {

namespace {

constexpr std::string_view kNoVersion = "0.0.0.0";

// Only ASCII space, tab, CR and LF count as blanks; any other white space is kept.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::string versionText(std::string_view version) {
    // A version word holds four halves of 16 bits each, so a part above
    // 65535 cannot be one: the whole text is refused rather than cut.
    std::vector<unsigned> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = std::min(version.find('.', at), version.size());
        const std::string_view part = version.substr(at, end - at);
        // Refuses an empty part (an empty text, "1..2" or a trailing dot), a part of more than
        // five digits, or a fifth part. Capping a part at five digits keeps the value far from
        // unsigned overflow before the 65535 check.
        if (part.empty() || part.size() > 5 || parts.size() == 4)
            return std::string(kNoVersion);
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return std::string(kNoVersion);
            value = value * 10 + unsigned(c - '0');
        }
        if (value > 65535)
            return std::string(kNoVersion);
        parts.push_back(value);
        if (end == version.size())
            break;
        at = end + 1;
    }
    parts.resize(4, 0);
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

std::string programVersion() {
    return versionText(kVersion);
}

AddressLine webSiteLine(std::string_view address) {
    const std::string text = trimmed(address);
    if (text.empty())
        return {std::string(kNoAddress), {}};
    const bool hasScheme = text.find("://") != std::string::npos;
    return {text, hasScheme ? text : "http://" + text};
}

AddressLine emailLine(std::string_view address) {
    std::string text = trimmed(address);
    // A leading "mailto:" is dropped first, so it is neither shown nor doubled. "mailto:" alone
    // leaves nothing and gives the no-address line.
    if (text.rfind("mailto:", 0) == 0)
        text.erase(0, 7);
    if (text.empty())
        return {std::string(kNoAddress), {}};
    return {text, "mailto:" + text};
}

AddressLine programWebSite() {
    return webSiteLine(kWebSite);
}

AddressLine programSupportEmail() {
    return emailLine(kSupportEmail);
}

} // namespace lun7::about
