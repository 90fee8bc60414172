#pragma once

#include <string>
#include <string_view>

// What the about box says: the version of the build and the addresses of the
// program's web site and support, each a build setting.
namespace lun7::about {

// The version as four decimal numbers joined by "." (major, minor, release,
// build), each without leading zeros; parts the version leaves out are 0
// ("2.5" is "2.5.0.0"). A version that is not one to four whole numbers of at
// most 65535 is no version at all: "0.0.0.0".
std::string versionText(std::string_view version);

// The version of this build, from the project's version.
std::string programVersion();

// One address line of the about box: the text shown and what a click opens.
// An address left empty by the build shows kNoAddress and opens nothing.
struct AddressLine {
    std::string text;
    std::string target; // empty: not a link
};

inline constexpr std::string_view kNoAddress = "—";

// The web site: shown as given; opened as given, or over http:// when the
// setting names no scheme.
AddressLine webSiteLine(std::string_view address);
// The support address: shown as given; opened as a new message (mailto:).
AddressLine emailLine(std::string_view address);

// The addresses of this build (CMake cache variables LUN7_WEB_SITE and
// LUN7_SUPPORT_EMAIL).
AddressLine programWebSite();
AddressLine programSupportEmail();

} // namespace lun7::about
