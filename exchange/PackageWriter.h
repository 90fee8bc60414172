#pragma once

#include "PackageFormat.h"
#include "core/ZipStore.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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

// A package the system would not let onto the disk (no space left, no right
// to write, a missing folder, a fault of the device); the text says which in
// the user's words (fileErrorText). The archive in place, if any, is intact.
struct PackageFileError : std::runtime_error {
    PackageFileError(const std::string& text, int error)
        : std::runtime_error(text), systemError(error) {}
    int systemError; // errno
};

// The user's words for a system error (errno) while writing a package into
// folder (empty: no folder named), ending in "Выходной файл не сформирован.":
// a full disk or quota, no right to write (or a read-only disk), a missing
// folder, or else a sentence with the system's own text.
std::string fileErrorText(int error, const std::filesystem::path& folder);

// The moments of writing a package at which the tests step in: another
// connection changing the data between the hashes and the rows, another
// writer in the same folder, a disk that fills up half-way.
enum class WriteStep {
    RowsNext,      // the Institutions (with the hashes) are written, the rows come next
    ArchiveCopied, // the copy of the old archive (or an empty file) lies under its temporary name
    ArchiveBuilt   // the new archive is complete under its temporary name, not yet in place
};
// Called at each step; an errno value returned (not 0) fails the step as if
// the system had reported it.
using WriteHook = std::function<int(WriteStep)>;

// Every file a package write leaves in the target folder while it works has
// a name beginning with this (core/ZipStore.h: a write that is cut off leaves
// them behind; the next write into the folder removes them).
inline constexpr std::string_view kTemporaryPrefix = lun7::kTemporaryPrefix;

struct PackageResult {
    std::string reportName;        // ReportName of the Service element
    std::filesystem::path archive; // folder / (reportName + ".zip")
    std::string entryName;         // reportName + ".xml"
};

// writeMinistryPackage: writes the ministry package of the head institution (the
// PARENT_ID of the current institution) into folder. The name is
// OKPO_OKUD_YYYYMMDD_YEAR (ministryReportName); an archive of that name
// already in the folder keeps its other entries and gets the entry replaced.
// Preconditions (data, required sections, an empty protocol) are the
// caller's; the database is only read, the name and the whole document from
// one state of it (one read transaction), so a value another program changes
// meanwhile cannot give a package whose hashes disagree with its rows: that
// program's write waits until the document is written.
PackageResult writeMinistryPackage(db::Connection& conn, std::int64_t head, int form,
                                   const std::filesystem::path& folder, const WriteHook& hook = {});

// writeBranchPackage: writes the branch package "izfmw2i" into folder, the
// same way.
PackageResult writeBranchPackage(db::Connection& conn, int form,
                                 const std::filesystem::path& folder, const WriteHook& hook = {});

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
// the code page lacks as character references "&#NNNN;"), read in one read
// transaction. Throws PackageError for a NULL value to write, DbError for the
// database, PackageFileError when out fails and std::runtime_error for what
// libxml2 refuses (its own report, never on stderr).
void writePackageDocument(db::Connection& conn, PackageKind kind, int form,
                          const std::string& reportName, std::FILE* out,
                          const WriteHook& hook = {});

// Stores the bytes of content (from its start) as entryName of the archive:
// Deflate, PKWARE encryption with password (storeZipEntry, core/ZipStore.h).
// An existing archive keeps its other entries. The new archive is built
// beside it under a name of its own (kTemporaryPrefix, unique to this write,
// so two writers never share one), flushed to disk and renamed over it, so
// the archive in place is always either the old one or a complete new one.
// Throws PackageFileError for what the system refuses.
void storeInArchive(const std::filesystem::path& archive, const std::string& entryName,
                    std::FILE* content, std::string_view password = kPackagePassword,
                    const WriteHook& hook = {});

} // namespace lun7::exchange
