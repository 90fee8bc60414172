#pragma once

#include <filesystem>
#include <stdexcept>

namespace lun7 {

namespace db {
class Connection;
}

// A fault of the institution file: not well-formed, an unknown element, a
// value that does not convert or does not fit its column. The text names the
// file, the line and the element.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// First-run set-up of a head installation: reads the institution file into
// T_INSTITUTION, one record per element under the document element, in file
// order. Column elements are named as the columns (any case); "okogu" is
// skipped; an element without plain text leaves its column empty. The whole
// import is one transaction: a file that fails anywhere leaves T_INSTITUTION
// as it was, so that the next start offers the set-up again.
// Returns false when the file does not exist; throws ImportError or db::DbError.
bool ImportInstitutionFromXML(db::Connection& connection, const std::filesystem::path& file);

} // namespace lun7
