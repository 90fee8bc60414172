#include "FileText.h"

#include "ZipStore.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace lun7 {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return content.str();
}

bool writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    try {
        // Named like every temporary file of a write in the program folder,
        // so a cut-off write's leftover is swept with the others.
        TemporaryFile temp(dir, path.filename().string());
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(temp.fd()) != 0)
            return false;
        temp.closeFile();
        if (::rename(temp.path().c_str(), path.c_str()) != 0)
            return false;
        temp.release();
    } catch (const StoreFileError&) {
        return false;
    }
    // The rename itself reaches the disk with the folder; the new file is in
    // place whether or not the folder can be flushed.
    try {
        syncFolderToDisk(dir);
    } catch (const StoreFileError&) {
    }
    return true;
}

} // namespace lun7
