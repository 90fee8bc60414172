#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace lun7 {

namespace db {
class Connection;
}

// A fault of the institution file: too large, not well-formed, a DOCTYPE, an
// unknown element, a value that does not convert, does not fit its column or
// lies outside its domain. The text names the file, the line and the value.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the set-up reads at most: the file (its size is checked before it is
// read; the largest real file of a ministry's whole list is a few MB), the
// institutions in it, the characters of one value (the longest real one is a
// full name of about 1000).
inline constexpr std::uintmax_t kMaxInstitutionFileSize = std::uintmax_t{64} << 20;
inline constexpr std::size_t kMaxInstitutions = 10'000;
inline constexpr std::size_t kMaxInstitutionTextChars = 4096;

enum class ImportResult {
    NoFile,       // the file does not exist
    Imported,     // its institutions are in T_INSTITUTION
    AlreadySetUp, // T_INSTITUTION had records (another start set it up meanwhile): nothing read
};

// First-run set-up of a head installation: reads the institution file into
// T_INSTITUTION, one record per element under the document element, in file
// order. Column elements are named as the columns (any case); "okogu" is
// skipped; an element without plain text leaves its column empty. The file is
// streamed through libxml2's reader behind the XmlInputScreen (no DOCTYPE, so
// no entity is ever declared or expanded; no external entity, no network;
// a few attributes per element, short tags); its libxml2 reports are worded
// here, never printed.
//
// Every record must lie in the form's domains: ID and PARENT_ID from 1 to
// 2147483647, PARENT_ID equal to the ID (a head) or to the ID of a head in the
// file (a branch; a branch of a branch is refused); TER and TYPE_OU empty or
// in their lists (T_REGION, T_TITUL_TYPE of the database) — a code outside
// them is refused rather than kept empty, as the file and the lists come from
// the same source and a wrong code would otherwise reach the ministry's
// package.
//
// The whole import is one transaction, and the test whether T_INSTITUTION is
// still empty is made inside it: of two first starts at once, the second
// waits for the first and finds the set-up done. A file that fails anywhere
// leaves T_INSTITUTION as it was, so that the next start offers the set-up
// again. Throws ImportError or db::DbError.
ImportResult importInstitutions(db::Connection& connection, const std::filesystem::path& file);

// The same; false when the file does not exist.
bool importInstitutionFile(db::Connection& connection, const std::filesystem::path& file);

} // namespace lun7
