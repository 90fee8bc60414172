#pragma once

#include "PackageFormat.h"
#include "core/db/Value.h"
#include "schema/DataTable.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reading a branch package (izfmw2i.zip) for the merge of branch data: the
// archive is opened read-only, its single entry is streamed into the parser.
// Nothing is written to disk.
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

// The values GR3..GR28 of one row (index 0 is GR3): NULL where the row has no
// Column for the field or the Column has no text. Only the values present
// are kept, side by side in the store of their package, so that a package of
// millions of rows with a few values each stays small; they are valid as
// long as the package is.
class PackageRowValues {
public:
    static constexpr std::size_t kCount = schema::kValueColumnCount;

    PackageRowValues() = default;
    // `first` points at the values of the bits set in `present`, in order.
    PackageRowValues(const double* first, std::uint32_t present)
        : first_(first), present_(present) {}

    std::optional<double> operator[](std::size_t i) const {
        if (i >= kCount)
            return std::nullopt;
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (!(present_ & bit))
            return std::nullopt;
        return first_[std::popcount(present_ & (bit - 1))];
    }
    static constexpr std::size_t size() { return kCount; }

private:
    const double* first_ = nullptr;
    std::uint32_t present_ = 0;
};

// One Row element, with the identifiers of its Sections and Section. The form
// is not in the package: the merge writes the current form (21).
struct PackageRow {
    std::int32_t institution = 0; // INSTITUTION_ID of the Sections element
    std::int32_t dicVal = 0;      // DIC_VAL, 0 or a classifier entry
    std::uint32_t line = 0;       // the line of the Row element in the document
    std::uint8_t section = 0;     // ID of the Section element, 1..19
    std::uint8_t row = 0;         // ID, 0..255
    std::uint8_t vo = 0;          // VO: 0, 1, 3, 5 or 7
    PackageRowValues values;      // GR3..GR28
};

// Where the values of a package's rows lie: blocks that never move once
// filled, so that a row can point into them.
class PackageValueStore {
public:
    // Copies `count` values (at most PackageRowValues::kCount) in; where they lie.
    const double* add(const double* values, std::size_t count);

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::vector<std::unique_ptr<double[]>> blocks_;
    std::size_t used_ = kBlock;
};

// What a branch package holds: its institutions and their rows, both in the
// order of the file. Moved, never copied: the rows point into `values`.
struct BranchPackage {
    std::vector<PackageInstitution> institutions;
    std::deque<PackageRow> rows; // a deque: no copy of them all as they grow
    PackageValueStore values;

    BranchPackage() = default;
    BranchPackage(BranchPackage&&) = default;
    BranchPackage& operator=(BranchPackage&&) = default;
};

// The largest entry read. A branch package holds one branch: the whole form
// of a large institution in every form of study with a few hundred
// classifier rows is about 2 MB of XML, an ordinary institution some hundred
// KB. 256 MB holds a package of a thousand ordinary institutions, and still
// keeps an archive that inflates to gigabytes from exhausting the memory.
inline constexpr std::size_t kMaxPackageEntrySize = std::size_t{256} << 20;

// What a package may hold at most, so that reading any package, however it
// was made, takes little memory (the rows and values of the largest are about
// 120 MB): institutions, rows (Row elements), characters of a number (a
// Column's value, an integer element or attribute).
inline constexpr std::size_t kMaxPackageInstitutions = 10'000;
inline constexpr std::size_t kMaxPackageRows = 2'000'000;
inline constexpr std::size_t kMaxPackageNumberChars = 64;

// Reads the package at `zip` with the package password: exactly one entry,
// its name without a folder part, at most kMaxPackageEntrySize bytes, read to
// its end so that its checksum is verified; then an XML document in its
// declared encoding (windows-1251), without DTD, external entities or network
// access, its tags screened before the parser sees them (XmlInputScreen:
// no DOCTYPE, a few attributes per element, short tags). Whitespace between
// elements is layout; an element without text (or with blanks only) is NULL.
// Service and List_Filials are not read. Every value must lie in its domain:
// institution IDs 1..2147483647 and each listed once, before the data that
// names them; sections 1..19; forms of study 0, 1, 3, 5, 7; DIC_VAL
// 0..2147483647; no two rows with the same key (institution, section, form
// of study, row, DIC_VAL). Throws PackageReadError naming the line and the
// value; the package of a ministry (NAME_FULL or Hash under Institution) is
// refused as not a branch package.
BranchPackage readBranchPackage(const std::filesystem::path& zip);

// A package of either kind, as its check reads it (exchange/PackageCheck.h).
struct AnyPackage {
    BranchPackage contents;
    // A ministry package: List_Filials, or NAME_FULL or Hash under an Institution.
    bool ministry = false;
    // The Hash of each of contents.institutions, in their order (empty: the
    // Institution has none, as in a branch package), trimmed, at most 64 characters.
    std::vector<std::string> hashes;
};

// Reads a branch or a ministry package with the same guards and checks as
// readBranchPackage; a ministry package's NAME_FULL is passed over.
AnyPackage readAnyPackage(const std::filesystem::path& zip);

// A number written in the general number format of packages (numberText):
// optional sign, digits, optional "," and digits, optional exponent "E" with
// optional sign and digits ("12", "-12,5", "1E-6", "1,5E20"); blanks around
// it are ignored. Read exactly and independently of the locale. Empty when
// the text is anything else or out of the range of a double.
std::optional<double> parseNumberText(std::string_view text);

} // namespace lun7::exchange
