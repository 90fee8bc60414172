// A branch package from the bytes of its archive: readBranchPackage and
// readAnyPackage (the package check's reader) on the file. A refusal is a
// PackageReadError with one line of text; anything else is a finding.
#include "FuzzSupport.h"
#include "exchange/PackageReader.h"

namespace fs = std::filesystem;
using namespace lun7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path zip = fuzz::scratchFolder() / "izfmw2i.zip";
    fuzz::writeBytes(zip, data, size);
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
