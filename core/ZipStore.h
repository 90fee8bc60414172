#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Storing one entry in a zip archive so that the archive in place is always
// either the old one or a complete new one: the output packages and the
// database backup are written this way.
namespace lun7 {

// Every file such a write leaves in the target folder while it works has a
// name beginning with this. A write that is cut off (killed, a power cut)
// leaves them behind; the next write into the folder removes them when no
// other write is under way there.
inline constexpr std::string_view kTemporaryPrefix = ".lun7-";

// A step the system refused (errno): while reading the archive in place
// (reading), or while writing in the target folder. The text is the system's;
// the callers tell the user in their own words.
struct StoreFileError : std::runtime_error {
    StoreFileError(const std::string& text, int error, bool reading)
        : std::runtime_error(text), systemError(error), reading(reading) {}
    int systemError;
    bool reading;
};

// The moments of a store at which the tests step in.
enum class StoreStep {
    ArchiveCopied, // the copy of the old archive (or an empty file) lies under its temporary name
    ArchiveBuilt   // the new archive is complete under its temporary name, not yet in place
};
// Called at each step; an errno value returned (not 0) fails the step as if
// the system had reported it.
using StoreHook = std::function<int(StoreStep)>;

// How the entry is stored: Deflate at deflateLevel, and with a password
// traditional PKWARE encryption (empty: none).
struct ZipEntry {
    std::string name;
    int deflateLevel = 6;
    std::string_view password;
};

// Stores the bytes of content (from its start) as entry.name of the archive.
// An existing archive keeps its other entries; an entry of the same name,
// compared without regard to case as the archive's Windows readers do, is
// replaced. The new archive is built beside it under a name of its own
// (kTemporaryPrefix, unique to this write, so two writers never share one),
// flushed to disk and renamed over it, and the folder flushed. Throws
// StoreFileError for what the system refuses, std::runtime_error
// ("<archive>: <libzip's text>") for an archive in place that libzip cannot
// read.
void storeZipEntry(const std::filesystem::path& archive, const ZipEntry& entry, std::FILE* content,
                   const StoreHook& hook = {});

// A write that makes temporary files (kTemporaryPrefix) in a folder, for as
// long as it lives: it holds a shared flock of the folder itself. The
// temporary files of writes cut off before they could remove them are removed
// when it begins, if the lock can be had exclusively, which is when no other
// write is under way in the folder: every such file is then older than this
// write and no live writer's. When another write is under way they stay for a
// later one. A file system without flock gets no clean-up, never a wrong one.
// With archiveName, the names earlier versions of the program left for that
// archive ("<archive>.tmp", libzip's "<archive>.tmp.XXXXXX") go too. Throws
// StoreFileError when the folder cannot be opened.
class FolderWrite {
public:
    explicit FolderWrite(const std::filesystem::path& folder, const std::string& archiveName = {});
    ~FolderWrite();
    FolderWrite(const FolderWrite&) = delete;
    FolderWrite& operator=(const FolderWrite&) = delete;

private:
    int fd_ = -1;
};

// A new empty file of this write alone in folder, named
// "<kTemporaryPrefix><stem>-<random>" (mode 0666 less the umask); removed when
// the object goes unless released. Throws StoreFileError.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& folder, const std::string& stem);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; } // -1 once closed
    // Closes the descriptor (the name stays); throws StoreFileError.
    void closeFile();
    // The file stays under its name (renamed into place by the caller).
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A file for work data in folder, without a name (O_TMPFILE), so nothing is
// left behind whatever happens and it needs no memory however large it grows.
// A file system without unnamed files gets a temporary name
// (kTemporaryPrefix + tag + "-XXXXXX") removed at once. Throws StoreFileError.
class UnnamedFile {
public:
    UnnamedFile(const std::filesystem::path& folder, std::string_view tag);
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
};

// Flushes a file, or a folder's entries, to the disk. A folder on a file
// system that cannot flush folders is not a fault. Throws StoreFileError.
void syncFileToDisk(const std::filesystem::path& path);
void syncFolderToDisk(const std::filesystem::path& folder);

} // namespace lun7
