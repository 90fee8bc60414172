#include "LockFile.h"

#include "DbError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lun7::db {

namespace {

// Closing any descriptor of a file drops every record lock this process holds
// on it, the engine's included: a connection of this process in the middle of
// a write would lose its lock and another program could write at the same
// time. So a descriptor opened for the lock is never closed while its file may
// have connections; once unlocked it waits here for the next lock of the same
// file. (The engine keeps its own descriptors the same way.)
class IdleDescriptors {
public:
    using Key = std::pair<dev_t, ino_t>;

    // An unlocked descriptor of the file, or -1.
    int take(const Key& key) {
        std::lock_guard guard(mutex_);
        forgetAfterFork();
        closeOrphans();
        auto it = idle_.find(key);
        if (it == idle_.end() || it->second.empty())
            return -1;
        const int fd = it->second.back();
        it->second.pop_back();
        return fd;
    }

    void give(const Key& key, int fd) {
        std::lock_guard guard(mutex_);
        forgetAfterFork();
        idle_[key].push_back(fd);
    }

private:
    // A child made by fork shares the parent's descriptors (and with them the
    // parent's flocks): it must neither lock through them nor close them.
    void forgetAfterFork() {
        if (owner_ != ::getpid()) {
            idle_.clear();
            owner_ = ::getpid();
        }
    }
    // A file deleted from its folder (a test's temporary database, a replaced
    // file) can never be opened again, so its descriptors can go.
    void closeOrphans() {
        for (auto it = idle_.begin(); it != idle_.end();) {
            auto& fds = it->second;
            for (std::size_t i = 0; i < fds.size();) {
                struct stat st {};
                if (::fstat(fds[i], &st) == 0 && st.st_nlink == 0) {
                    ::close(fds[i]);
                    fds.erase(fds.begin() + std::ptrdiff_t(i));
                } else {
                    ++i;
                }
            }
            it = fds.empty() ? idle_.erase(it) : std::next(it);
        }
    }

    std::mutex mutex_;
    pid_t owner_ = ::getpid();
    std::map<Key, std::vector<int>> idle_;
};

IdleDescriptors& idleDescriptors() {
    static IdleDescriptors* pool = new IdleDescriptors; // outlives every static LockFile
    return *pool;
}

// Whether the folder lies on a network file system whose flock is made of
// record locks (NFS, SMB/CIFS).
bool onNetworkFileSystem(const std::string& databasePath) {
    std::string folder = databasePath;
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
        return true;
    default:
        return false;
    }
}

} // namespace

int flockRetrying(int fd, int op) {
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

LockFile::LockFile(int fd, dev_t device, ino_t inode)
    : fd_(fd), device_(device), inode_(inode), owner_(::getpid()) {}

std::unique_ptr<LockFile> LockFile::tryAcquire(const std::string& databasePath, Mode mode) {
    const bool sideFile = onNetworkFileSystem(databasePath);
    const std::string path = sideFile ? lockPathFor(databasePath) : databasePath;
    // The database file is never made here; the side file is.
    const int flags = sideFile ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);

    int fd = -1;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        fd = idleDescriptors().take({st.st_dev, st.st_ino});
    if (fd < 0) {
        fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0)
            throw DbError("не удалось открыть файл " + path +
                          " для блокировки: " + std::strerror(errno));
        if (::fstat(fd, &st) != 0) // left open: closing it could drop the engine's locks
            throw DbError("не удалось открыть файл " + path +
                          " для блокировки: " + std::strerror(errno));
    }
    const IdleDescriptors::Key key{st.st_dev, st.st_ino};
    if (flockRetrying(fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        const int error = errno;
        idleDescriptors().give(key, fd);
        if (error == EWOULDBLOCK)
            return nullptr;
        throw DbError("не удалось заблокировать файл " + path + ": " + std::strerror(error));
    }
    return std::unique_ptr<LockFile>(new LockFile(fd, key.first, key.second));
}

LockFile::~LockFile() {
    if (owner_ != ::getpid())
        return; // the parent's lock, seen by a child made by fork
    flockRetrying(fd_, LOCK_UN);
    idleDescriptors().give({device_, inode_}, fd_);
}

std::string lockPathFor(const std::string& databasePath) {
    return databasePath + ".lock";
}

bool anotherConnectionOpen(const std::string& databasePath) {
    struct stat st {};
    if (::stat(databasePath.c_str(), &st) != 0 && errno == ENOENT)
        return false; // nobody has a file open that is not there
    return LockFile::tryAcquire(databasePath, LockFile::Mode::Exclusive) == nullptr;
}

} // namespace lun7::db
