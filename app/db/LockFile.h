#pragma once

#include <memory>
#include <string>

namespace lun7::db {

// An OS advisory lock (flock) on a side file beside the database. Every
// connection the program opens holds it shared; backup and restore take it
// exclusive, so "another connection is open" is exactly "the exclusive lock
// cannot be had". The kernel drops the lock when its holder dies, so a crashed
// copy of the program never blocks anyone (unlike a lock file that is merely
// present on disk).
class LockFile {
public:
    enum class Mode { Shared, Exclusive };

    // Takes the lock without waiting; nullptr when another holder prevents it.
    // Throws DbError when the side file cannot be created or opened.
    static std::unique_ptr<LockFile> tryAcquire(const std::string& path, Mode mode);

    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    explicit LockFile(int fd) : fd_(fd) {}
    int fd_;
};

// The side file that guards a database file.
std::string lockPathFor(const std::string& databasePath);

// True while some connection (of this process or another) holds the database.
bool anotherConnectionOpen(const std::string& databasePath);

} // namespace lun7::db
