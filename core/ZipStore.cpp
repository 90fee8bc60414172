#include "ZipStore.h"

#include "TextConvert.h"
#include "core/db/LockFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace lun7 {

namespace {

[[noreturn]] void failWrite(int error) {
    throw StoreFileError(std::strerror(error), error, false);
}

void step(const StoreHook& hook, StoreStep at) {
    if (hook)
        if (const int error = hook(at))
            failWrite(error);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether a file of the folder is a temporary one of an archive write: ours
// (kTemporaryPrefix, libzip's working copies of them included), or one that
// earlier versions of the program left for this archive: "<archive>.tmp" and
// libzip's "<archive>.tmp.XXXXXX".
bool isTemporaryOfOurs(const std::string& name, const std::string& archiveName) {
    if (startsWith(name, kTemporaryPrefix))
        return true;
    if (archiveName.empty())
        return false;
    const std::string old = archiveName + ".tmp";
    return name == old || (name.size() == old.size() + 7 && startsWith(name, old + "."));
}

void syncToDisk(const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        failWrite(errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0 && !(folder && (error == EINVAL || error == ENOTSUP)))
        failWrite(error);
}

// Copies the old archive into the new archive's file, with its permissions;
// false when there is none.
bool copyArchiveInto(TemporaryFile& building, const fs::path& archive) {
    const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT)
            return false;
        failWrite(errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat st {};
    if (::fstat(in, &st) == 0)
        ::fchmod(building.fd(), st.st_mode & 07777);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StoreFileError(std::strerror(errno), errno, true);
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(building.fd(), buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                failWrite(errno);
            done += w;
        }
    }
    return true;
}

// The archive under construction, reported under the archive's own name;
// discarded unless closed.
class OpenArchive {
public:
    OpenArchive(const fs::path& path, bool existing, const fs::path& shownAs) : shownAs_(shownAs) {
        int error = 0;
        // An empty file is a new archive.
        zip_ = zip_open(path.c_str(), existing ? 0 : (ZIP_CREATE | ZIP_TRUNCATE), &error);
        if (!zip_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, error);
            const std::string text = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw std::runtime_error(shownAs.string() + ": " + text);
        }
    }
    ~OpenArchive() {
        if (zip_)
            zip_discard(zip_);
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    zip_t* get() const { return zip_; }
    [[noreturn]] void fail() const {
        // A write refused by the system (a full disk when libzip writes the
        // new archive) as such; libzip's own faults as it says.
        zip_error_t* error = zip_get_error(zip_);
        if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
            failWrite(zip_error_code_system(error));
        throw std::runtime_error(shownAs_.string() + ": " + zip_strerror(zip_));
    }
    void close() {
        if (zip_close(zip_) != 0)
            fail();
        zip_ = nullptr;
    }

private:
    fs::path shownAs_;
    zip_t* zip_ = nullptr;
};

} // namespace

void storeZipEntry(const fs::path& archive, const ZipEntry& entry, std::FILE* content,
                   const StoreHook& hook) {
    const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
    const std::string archiveName = archive.filename().string();
    FolderWrite writing(folder, archiveName);

    // The old archive's other entries go over as they are stored
    // (compressed and encrypted), the copy is then changed in place. libzip
    // builds its own working copy as "<that name>.XXXXXX" beside it.
    TemporaryFile building(folder, archiveName);
    const bool existing = copyArchiveInto(building, archive);
    building.closeFile();
    step(hook, StoreStep::ArchiveCopied);
    OpenArchive zip(building.path(), existing, archive);

    // The entry of that name goes and the new one is added: libzip 1.7
    // forgets the compression level of an entry replaced in place.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip.get(), 0); ++i) {
        const char* name = zip_get_name(zip.get(), zip_uint64_t(i), 0);
        if (name && equalsIgnoreAsciiCase(name, entry.name) &&
            zip_delete(zip.get(), zip_uint64_t(i)) != 0)
            zip.fail();
    }

    // libzip owns the stream it reads from: a second one on the same file.
    if (std::fflush(content) != 0)
        failWrite(errno);
    const int fd = ::dup(::fileno(content));
    std::FILE* reader = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!reader) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        failWrite(error);
    }
    if (std::fseek(reader, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(reader);
        failWrite(error);
    }
    zip_source_t* source = zip_source_filep(zip.get(), reader, 0, -1);
    if (!source) {
        std::fclose(reader);
        zip.fail();
    }
    const zip_int64_t index = zip_file_add(zip.get(), entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        zip.fail();
    }
    if (zip_set_file_compression(zip.get(), zip_uint64_t(index), ZIP_CM_DEFLATE,
                                 zip_uint32_t(entry.deflateLevel)) != 0)
        zip.fail();
    if (!entry.password.empty()) {
        const std::string key(entry.password);
        if (zip_file_set_encryption(zip.get(), zip_uint64_t(index), ZIP_EM_TRAD_PKWARE,
                                    key.c_str()) != 0)
            zip.fail();
    }
    zip.close();
    step(hook, StoreStep::ArchiveBuilt);

    syncToDisk(building.path(), false);
    if (::rename(building.path().c_str(), archive.c_str()) != 0)
        failWrite(errno);
    building.release();
    syncToDisk(folder, true);
}

FolderWrite::FolderWrite(const fs::path& folder, const std::string& archiveName) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        failWrite(errno);
    if (db::flockRetrying(fd_, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            if (isTemporaryOfOurs(name, archiveName) && it->is_regular_file(typeError) &&
                !it->is_symlink(typeError)) {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
            }
        }
        // Not an atomic change: another write may sweep in between, but
        // this one has made no file yet.
        db::flockRetrying(fd_, LOCK_SH);
    } else if (errno == EWOULDBLOCK) {
        db::flockRetrying(fd_, LOCK_SH); // waits only while another write sweeps
    }
}

FolderWrite::~FolderWrite() {
    ::close(fd_);
}

TemporaryFile::TemporaryFile(const fs::path& folder, const std::string& stem) {
    std::random_device random;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(kTemporaryPrefix) + stem + "-";
        for (int i = 0; i < 10; ++i)
            name += digits[random() % 36];
        const fs::path path = folder / name;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            path_ = path;
            return;
        }
        if (errno != EEXIST)
            failWrite(errno);
    }
    failWrite(EEXIST);
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
}

void TemporaryFile::closeFile() {
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
        failWrite(errno);
}

UnnamedFile::UnnamedFile(const fs::path& folder, std::string_view tag) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string pattern =
            (folder / (std::string(kTemporaryPrefix) + std::string(tag) + "-XXXXXX")).string();
        fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        failWrite(errno);
    file_ = ::fdopen(fd, "w+b");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        failWrite(error);
    }
}

UnnamedFile::~UnnamedFile() {
    std::fclose(file_);
}

void syncFileToDisk(const fs::path& path) {
    syncToDisk(path, false);
}

void syncFolderToDisk(const fs::path& folder) {
    syncToDisk(folder, true);
}

} // namespace lun7
