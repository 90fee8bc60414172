/*
 * Takes flock advisory locks, shared or exclusive, on a side file named after the database,
 * without waiting, and tells whether another holder blocks an exclusive lock. tryAcquire opens or
 * creates the side file, retries when a signal interrupts flock, and returns an owner whose
 * destructor closes the descriptor, which releases the lock.
 */
#include "LockFile.h"

#include "DbError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lun7::db {

std::unique_ptr<LockFile> LockFile::tryAcquire(const std::string& path, Mode mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw DbError("не удалось открыть файл блокировки " + path + ": " + std::strerror(errno));
    int op = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        // EWOULDBLOCK means another holder prevents the lock; the descriptor is already closed, so
        // nothing stays held.
        if (err == EWOULDBLOCK)
            return nullptr;
        throw DbError("не удалось заблокировать файл " + path + ": " + std::strerror(err));
    }
    return std::unique_ptr<LockFile>(new LockFile(fd));
}

LockFile::~LockFile() {
    ::close(fd_); // closing the descriptor releases the flock
}

std::string lockPathFor(const std::string& databasePath) {
    return databasePath + ".lock";
}

bool anotherConnectionOpen(const std::string& databasePath) {
    // The probe lock is released as soon as the returned pointer is destroyed, at the end of this
    // expression.
    return LockFile::tryAcquire(lockPathFor(databasePath), LockFile::Mode::Exclusive) == nullptr;
}

} // namespace lun7::db
