#pragma once

#include "core/ProgramFolder.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// The backup of an installation's database and its restore: the whole
// DBLUN7.db as the one entry of a zip archive without password, "dblun7.zip".
//
// Both need the database to themselves: they hold the exclusive lock of the
// file (db::LockFile) while they copy or replace it, and refuse when another
// connection of any process is open. The caller closes its own connection
// before and opens it again afterwards, whatever happened.
namespace lun7::backup {

// The archive a backup writes, and the entry that holds the database (the
// database file's own name; found in an archive without regard to case).
inline constexpr std::string_view kArchiveName = "dblun7.zip";
inline constexpr std::string_view kEntryName = ProgramFolder::kDatabaseFile;
// zlib's usual level, as the packages use it.
inline constexpr int kDeflateLevel = 6;

// The refusals while another connection is open (LF then CR, as the message
// box shows them), and what a restore ends with.
inline constexpr std::string_view kBackupRefused =
    "Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД.";
inline constexpr std::string_view kRestoreRefused =
    "Невозможно восстановить резервную копию БД.\n\rНаличие активных подключений к БД.";
inline constexpr std::string_view kRestoreDone = "Резервная копия БД восстановлена";
inline constexpr std::string_view kNoArchiveChosen = "Файл dblun7.zip не выбран.";

// The database a restore replaces stays beside it as
// "DBLUN7.db.before-restore-YYYYMMDD-HHMMSS" (local time; "-2", "-3", ...
// appended when that name is taken).
inline constexpr std::string_view kSafetyCopyInfix = ".before-restore-";

// The largest database a restore extracts: far above any installation's
// (a hundred institutions take 13 MB), and low enough that an archive of a
// few megabytes that inflates to gigabytes cannot fill the disk of the
// program folder before it is refused.
inline constexpr std::uint64_t kMaxRestoredDatabaseSize = std::uint64_t{1} << 30;

// A backup or restore that did not happen, in the user's words; the
// database and an archive in place are as they were.
struct BackupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Refused because another connection to the database is open (the text is
// kBackupRefused or kRestoreRefused).
struct BackupRefused : BackupError {
    using BackupError::BackupError;
};

struct BackupResult {
    std::filesystem::path archive; // outDir / kArchiveName
};

struct RestoreResult {
    std::string message{kRestoreDone};
    std::filesystem::path safetyCopy; // the replaced database; empty when there was none
};

// "Создать резервную копию БД": writes outDir/dblun7.zip with the database as
// the Deflate entry "DBLUN7.db". An archive of that name keeps its other
// entries; an entry "DBLUN7.db" (in any case) is replaced. The copy is taken
// with no connection open anywhere and after a journal a crashed program left
// is rolled back, so it is the last committed state. The archive is built
// under a temporary name, flushed and renamed over the old one: a failure
// leaves the old archive in place. Throws BackupRefused, BackupError.
BackupResult makeBackup(const ProgramFolder& folder, const std::filesystem::path& outDir);

// "Восстановить резервную копию БД": replaces the database by the copy in
// archive. The copy is extracted beside the database under a temporary name
// and checked first (a zip without password with the entry, a database that
// opens with the program's key, passes the engine's integrity check and has
// the tables and the form of this program); any fault is a BackupError naming
// it, with the database untouched and the temporary file removed. Then, with
// no other connection open, the old database is kept as the safety copy and
// the new one renamed over it. Throws BackupRefused, BackupError.
// maxSize: the largest entry extracted (tests give a smaller one).
RestoreResult restoreBackup(const ProgramFolder& folder, const std::filesystem::path& archive,
                            std::uint64_t maxSize = kMaxRestoredDatabaseSize);

// The tables a database of this program has; a copy without one of them is
// not restored.
std::span<const std::string_view> requiredTables();

} // namespace lun7::backup
