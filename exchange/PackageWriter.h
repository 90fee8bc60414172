#pragma once

#include "PackageFormat.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lun7::db {
class Connection;
}

// The output packages: one XML document (windows-1251, indented) stored as
// the single entry of a zip archive, Deflate and traditional PKWARE
// encryption under the package password. The ministry package goes to the
// ministry; the branch package is carried to the head institution and merged
// there, which reads the Institutions/Institution children and the
// Data/Sections/Section/Row/Column tree.
namespace lun7::exchange {

// The branch package's name: archive "izfmw2i.zip", entry "izfmw2i.xml".
inline constexpr std::string_view kBranchPackageName = "izfmw2i";
inline constexpr std::string_view kCodeTemplate = "0609519_2012_P";
// zlib's usual level, as zip tools use it: libzip's own default is 9, which
// takes about four times as long for a tenth less size on package text.
inline constexpr int kDeflateLevel = 6;
inline constexpr std::string_view kVersionTemplate = "1.0";

enum class PackageKind {
    Ministry, // every institution with data (GR3..GR28), NAME_FULL and Hash, List_Filials
    Branch    // every institution with data in GR3..GR27, no NAME_FULL, Hash, List_Filials
};

// A package refused for its data (a value to write is empty, a described
// column names no field, a name that is no file name); nothing was written.
struct PackageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PackageResult {
    std::string reportName;        // ReportName of the Service element
    std::filesystem::path archive; // folder / (reportName + ".zip")
    std::string entryName;         // reportName + ".xml"
};

// CreateOutputXML: writes the ministry package of the head institution (the
// PARENT_ID of the current institution) into folder. The name is
// OKPO_OKUD_YYYYMMDD_YEAR (ministryReportName); an archive of that name
// already in the folder keeps its other entries and gets the entry replaced.
// Preconditions (data, required sections, an empty protocol) are the
// caller's; the database is only read.
PackageResult CreateOutputXML(db::Connection& conn, std::int64_t head, int form,
                              const std::filesystem::path& folder);

// CreateOutputXMLforFIL: writes the branch package "izfmw2i" into folder, the
// same way.
PackageResult CreateOutputXMLforFIL(db::Connection& conn, int form,
                                    const std::filesystem::path& folder);

// The ministry package's name: the head's OKPO, the form's OKUD, today's local
// date as YYYYMMDD (the database engine's clock) and the form's YEAR, joined
// by "_"; an empty or missing OKPO leaves the first part empty
// ("_0609519_20121225_2012").
std::string ministryReportName(db::Connection& conn, std::int64_t head, int form);

// The head of an institution: its PARENT_ID (0 when it has none).
std::int64_t headOf(db::Connection& conn, std::int64_t institution);

// The two halves of writing a package, for the benchmark and the tests.
//
// The package's XML document, streamed to out in windows-1251 (characters
// the code page lacks as character references "&#NNNN;"). Throws
// PackageError for a NULL value to write, DbError for the database and
// std::runtime_error when out fails.
void writePackageDocument(db::Connection& conn, PackageKind kind, int form,
                          const std::string& reportName, std::FILE* out);

// Stores the bytes of content (from its start) as entryName of the archive:
// Deflate, PKWARE encryption with password. An existing archive keeps its
// other entries. The new archive is built beside it under "<archive>.tmp",
// flushed to disk and renamed over it, so the archive in place is always
// either the old one or the complete new one.
void storeInArchive(const std::filesystem::path& archive, const std::string& entryName,
                    std::FILE* content, std::string_view password = kPackagePassword);

} // namespace lun7::exchange
