// A branch package from the text of its document: the bytes become the one
// entry of an archive (stored, without password: the reader takes an
// unencrypted entry as well, and the XML is what is fuzzed here), read by
// readBranchPackage and readAnyPackage. A refusal is a PackageReadError with
// one line of text; anything else is a finding.
#include "FuzzSupport.h"
#include "exchange/PackageReader.h"

#include <zip.h>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

void writeArchive(const fs::path& zip, const std::uint8_t* data, std::size_t size) {
    int error = 0;
    zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        throw std::runtime_error("zip_open");
    zip_source_t* source = zip_source_buffer(za, data, size, 0);
    const zip_int64_t index =
        source ? zip_file_add(za, "izfmw2i.xml", source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0 || zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0 ||
        zip_close(za) != 0)
        throw std::runtime_error(std::string("zip: ") + zip_strerror(za));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path zip = fuzz::scratchFolder() / "izfmw2i.zip";
    writeArchive(zip, data, size);
    try {
        exchange::readBranchPackage(zip);
    } catch (const exchange::PackageReadError& e) {
        fuzz::checkMessage(e.what(), "readBranchPackage");
    }
    try {
        exchange::readAnyPackage(zip);
    } catch (const exchange::PackageReadError& e) {
        fuzz::checkMessage(e.what(), "readAnyPackage");
    }
    return 0;
}
