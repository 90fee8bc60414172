// A library preloaded into lun7cli (LD_PRELOAD) by the fault suites. It
// counts every call by which the program changes a file — the data writes
// (write, pwrite, writev, fwrite, ...), the flushes (fsync, fdatasync,
// fflush, fclose), the name changes (rename, link, unlink) and the size
// changes (ftruncate, fallocate) — and at the call numbered by the
// environment either kills the process before the call is made or makes it
// fail as a full or broken disk would. The standard streams (descriptors 0 to
// 2) are not counted: the program's messages must still reach the harness.
//
//   LUN7_FAULT_KILL_AT=N   SIGKILL just before counted call N
//   LUN7_FAULT_FAIL_AT=N   counted call N fails with LUN7_FAULT_ERRNO (28, ENOSPC)
//   LUN7_FAULT_STICKY=1    and so does every data write after it (a disk that
//                          stays full; flushes and name changes still work)
//   LUN7_FAULT_COUNT_FILE  the number of counted calls is written there at exit
//   LUN7_FAULT_LOG         the call that was hit ("N name file") is appended there
//   LUN7_FAULT_TRACE       every counted call ("N name file") is appended there
//
// The harness knows the calls by number, so a kill or a failure at call N is
// replayed exactly by giving the same N again.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<long> calls{0};
long killAt = 0;
long failAt = 0;
int failErrno = ENOSPC;
bool sticky = false;
const char* countFile = nullptr;
const char* logFile = nullptr;
int traceFd = -1;

long envNumber(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::strtol(text, nullptr, 10) : 0;
}

__attribute__((constructor)) void readEnvironment() {
    killAt = envNumber("LUN7_FAULT_KILL_AT");
    failAt = envNumber("LUN7_FAULT_FAIL_AT");
    if (const long e = envNumber("LUN7_FAULT_ERRNO"))
        failErrno = int(e);
    sticky = envNumber("LUN7_FAULT_STICKY") != 0;
    countFile = std::getenv("LUN7_FAULT_COUNT_FILE");
    logFile = std::getenv("LUN7_FAULT_LOG");
    if (const char* trace = std::getenv("LUN7_FAULT_TRACE"))
        traceFd = int(syscall(SYS_openat, AT_FDCWD, trace,
                              O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
}

// Raw system calls only from here on: the shim must not count itself.
void rawWrite(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const long n = syscall(SYS_write, fd, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= std::size_t(n);
    }
}

__attribute__((destructor)) void writeCount() {
    if (!countFile)
        return;
    const int fd =
        int(syscall(SYS_openat, AT_FDCWD, countFile, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd < 0)
        return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", calls.load());
    rawWrite(fd, text, std::size_t(n));
    syscall(SYS_close, fd);
}

// "N name file": the file by its path, or by the descriptor's link in /proc.
int describe(char* line, std::size_t size, long n, const char* what, int fd, const char* path) {
    char target[512] = "";
    if (path) {
        std::snprintf(target, sizeof target, "%s", path);
    } else if (fd >= 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const long len = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
        target[len > 0 ? len : 0] = '\0';
    }
    return std::snprintf(line, size, "%ld %s %s\n", n, what, target);
}

void logHit(long n, const char* what, const char* action, int fd, const char* path) {
    if (!logFile)
        return;
    const int out =
        int(syscall(SYS_openat, AT_FDCWD, logFile, O_WRONLY | O_CREAT | O_APPEND, 0644));
    if (out < 0)
        return;
    char line[768];
    const int prefix = std::snprintf(line, sizeof line, "%s at call ", action);
    const int size = describe(line + prefix, sizeof line - std::size_t(prefix), n, what, fd, path);
    rawWrite(out, line, std::size_t(prefix + size));
    syscall(SYS_close, out);
}

enum class Kind { Data, Other };

// Counts one call; true when it is to fail (errno set).
bool hit(const char* what, Kind kind, int fd, const char* path = nullptr) {
    if (fd >= 0 && fd <= 2)
        return false;
    const long n = ++calls;
    if (traceFd >= 0) {
        char line[768];
        const int size = describe(line, sizeof line, n, what, fd, path);
        rawWrite(traceFd, line, std::size_t(size));
    }
    if (killAt && n == killAt) {
        logHit(n, what, "killed", fd, path);
        syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
    }
    if (failAt && (n == failAt || (sticky && n > failAt && kind == Kind::Data))) {
        if (n == failAt)
            logHit(n, what, "failed", fd, path);
        errno = failErrno;
        return true;
    }
    return false;
}

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int streamFd(FILE* stream) {
    return stream ? fileno(stream) : -1;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return hit("write", Kind::Data, fd) ? -1 : next(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return hit("pwrite", Kind::Data, fd) ? -1 : next(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return hit("pwrite64", Kind::Data, fd) ? -1 : next(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return hit("writev", Kind::Data, fd) ? -1 : next(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
    static auto next = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    return hit("pwritev", Kind::Data, fd) ? -1 : next(fd, iov, count, offset);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size,
                        unsigned flags) {
    static auto next =
        real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
    return hit("copy_file_range", Kind::Data, out)
               ? -1
               : next(in, inOffset, out, outOffset, size, flags);
}

int fallocate(int fd, int mode, off_t offset, off_t size) {
    static auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
    return hit("fallocate", Kind::Data, fd) ? -1 : next(fd, mode, offset, size);
}

int posix_fallocate(int fd, off_t offset, off_t size) {
    static auto next = real<int (*)(int, off_t, off_t)>("posix_fallocate");
    // posix_fallocate reports its error as the result, not in errno.
    return hit("posix_fallocate", Kind::Data, fd) ? errno : next(fd, offset, size);
}

int ftruncate(int fd, off_t size) {
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    return hit("ftruncate", Kind::Data, fd) ? -1 : next(fd, size);
}

int ftruncate64(int fd, off64_t size) {
    static auto next = real<int (*)(int, off64_t)>("ftruncate64");
    return hit("ftruncate64", Kind::Data, fd) ? -1 : next(fd, size);
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    return hit("fsync", Kind::Other, fd) ? -1 : next(fd);
}

int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    return hit("fdatasync", Kind::Other, fd) ? -1 : next(fd);
}

int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    return hit("rename", Kind::Other, -1, to) ? -1 : next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    return hit("renameat", Kind::Other, -1, to) ? -1 : next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return hit("renameat2", Kind::Other, -1, to) ? -1 : next(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("link");
    return hit("link", Kind::Other, -1, to) ? -1 : next(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return hit("linkat", Kind::Other, -1, to) ? -1 : next(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    static auto next = real<int (*)(const char*)>("unlink");
    return hit("unlink", Kind::Other, -1, path) ? -1 : next(path);
}

int unlinkat(int dir, const char* path, int flags) {
    static auto next = real<int (*)(int, const char*, int)>("unlinkat");
    return hit("unlinkat", Kind::Other, -1, path) ? -1 : next(dir, path, flags);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    return hit("fwrite", Kind::Data, streamFd(stream)) ? 0 : next(data, size, count, stream);
}

int fflush(FILE* stream) {
    static auto next = real<int (*)(FILE*)>("fflush");
    if (!stream)
        return next(stream);
    return hit("fflush", Kind::Data, streamFd(stream)) ? EOF : next(stream);
}

int fclose(FILE* stream) {
    static auto next = real<int (*)(FILE*)>("fclose");
    // A close that fails still closes the stream, as fclose does.
    if (hit("fclose", Kind::Data, streamFd(stream))) {
        const int error = errno;
        next(stream);
        errno = error;
        return EOF;
    }
    return next(stream);
}

} // extern "C"
