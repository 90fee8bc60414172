#pragma once

#include "PackageFormat.h"
#include "app/db/Value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reading a branch package (izfmw2i.zip) for the merge of branch data: the
// archive is opened read-only, its single entry is read into memory and parsed
// there. Nothing is written to disk.
namespace lun7::exchange {

// Any fault of a package: a missing file, not a zip, the wrong password, a
// damaged archive, the wrong number of entries, an entry name with a folder,
// an entry too large, malformed XML, an element or value the branch package
// does not have. The text is Russian, for the user, and names the archive.
class PackageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One Institution element. values[i] is the column kBranchInstitutionColumns[i]:
// NULL when the element is missing or has no text; an int64 for ID, PARENT_ID
// and TYPE_OU; the date Data as ISO text "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss"
// (as T_INSTITUTION stores it); every other column as UTF-8 text, no longer
// than its column allows. ID is never NULL: it is what ties the institution to
// its rows.
struct PackageInstitution {
    std::array<db::Value, kBranchInstitutionColumns.size()> values;

    std::int64_t id() const { return std::get<std::int64_t>(values[0]); }
    // The value of a column by its name (any case); throws std::out_of_range
    // for a name that is not one of kBranchInstitutionColumns.
    const db::Value& value(std::string_view column) const;
};

// One Row element, with the identifiers of its Sections and Section. The form
// is not in the package: the merge writes the current form (21).
struct PackageRow {
    std::int64_t institution = 0; // INSTITUTION_ID of the Sections element
    int section = 0;              // ID of the Section element, 0..255
    int row = 0;                  // ID, 0..255
    std::int64_t vo = 0;          // VO
    std::int64_t dicVal = 0;      // DIC_VAL
    // GR3..GR28 (index 0 is GR3); NULL where the row has no Column for the
    // field or the Column has no text.
    std::array<std::optional<double>, 26> values;
};

// What a branch package holds: its institutions and their rows, both in the
// order of the file.
struct BranchPackage {
    std::vector<PackageInstitution> institutions;
    std::deque<PackageRow> rows; // a deque: no copy of them all as they grow
};

// The largest entry read into memory. A branch package holds one branch: the
// whole form of a large institution in every form of study with a few hundred
// classifier rows is about 2 MB of XML, an ordinary institution some hundred
// KB. 256 MB holds a package of a thousand ordinary institutions, and still
// keeps an archive that inflates to gigabytes from exhausting the memory.
inline constexpr std::size_t kMaxPackageEntrySize = std::size_t{256} << 20;

// Reads the package at `zip` with the package password: exactly one entry,
// its name without a folder part, at most kMaxPackageEntrySize bytes, read to
// its end so that its checksum is verified; then an XML document in its
// declared encoding (windows-1251), without DTD, external entities or network
// access. Whitespace between elements is layout; an element without text (or
// with blanks only) is NULL. Service and List_Filials are not read. Throws
// PackageReadError; the package of a ministry (NAME_FULL or Hash under Institution)
// is refused as not a branch package.
BranchPackage readBranchPackage(const std::filesystem::path& zip);

// A number written in the general number format of packages (numberText):
// optional sign, digits, optional "," and digits, optional exponent "E" with
// optional sign and digits ("12", "-12,5", "1E-6", "1,5E20"); blanks around
// it are ignored. Read exactly and independently of the locale. Empty when
// the text is anything else or out of the range of a double.
std::optional<double> parseNumberText(std::string_view text);

} // namespace lun7::exchange
