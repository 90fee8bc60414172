#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace lun7::db {

// An OS advisory lock (flock) on the database file itself. Every connection
// the program opens holds it shared; backup and restore take it exclusive, so
// "another connection is open" is exactly "the exclusive lock cannot be had".
// The kernel drops the lock when its holder dies, so a crashed copy of the
// program never blocks anyone.
//
// The lock is on the database file rather than on a file beside it: a side
// file can be deleted while connections hold it, and the next one to create it
// anew would get an exclusive lock at once. flock and the engine's own record
// locks (fcntl) do not conflict on a local disk. Network file systems emulate
// flock with record locks, which would fight the engine's; there the side file
// (lockPathFor) is locked instead.
class LockFile {
public:
    enum class Mode { Shared, Exclusive };

    // Takes the lock of the database file without waiting; nullptr when
    // another holder prevents it. Throws DbError when the file cannot be opened.
    static std::unique_ptr<LockFile> tryAcquire(const std::string& databasePath, Mode mode);

    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    LockFile(int fd, dev_t device, ino_t inode);
    int fd_;
    dev_t device_;
    ino_t inode_;
    pid_t owner_; // a child made by fork shares the descriptor and must leave it alone
};

// The side file locked in place of the database file on a network file system.
std::string lockPathFor(const std::string& databasePath);

// flock(2) on an open descriptor, taken again when a signal interrupts it;
// 0 or -1 with errno as flock leaves it.
int flockRetrying(int fd, int op);

// True while some connection (of this process or another) holds the database.
bool anotherConnectionOpen(const std::string& databasePath);

} // namespace lun7::db
