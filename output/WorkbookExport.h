#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lun7::db {
class Connection;
}

// The whole form of one institution as a spreadsheet workbook (.xlsx), for
// the clerk who wants to look at, sort or forward the figures outside the
// program. Every section goes on one sheet per form of study it holds
// ("2.1.1 Очная", "1.1"), laid out as the printed form: the section's title,
// the multi-level column captions merged as the paper stacks them, the row of
// column numbers, then the rows with their names and numbers; the classifier
// sections put each classifier entry (its name and code) under the row it
// belongs to, and an appendix follows its main table. Values are numbers in
// their column's display format; locked cells are shaded, and crossed cells
// (those that do not apply) shaded with "X" — unless they hold a value, which
// is then shown, so nothing stored is hidden. The last sheet, "Протокол
// контроля", is the control of the institution's data as it stands (the
// passes are run in memory; T_ERROR is not touched).
namespace lun7::output {

// The workbook could not be written (a missing or read-only folder, a full
// disk); the text is Russian and names the file. A file already at the path
// is left as it was.
class WorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of the protocol's sheet.
inline constexpr const char* kProtocolSheet = "Протокол контроля";

// What was written.
struct WorkbookSummary {
    int sheets = 0;
    int dataRows = 0; // T_DATA rows placed on the sheets
    int protocolEntries = 0;
};

// Writes the workbook of institution (form 21) to file, read from one state
// of the database (one read transaction). The workbook is built beside the
// file under a temporary name and renamed over it when complete. Throws
// WorkbookError, db::DbError, std::invalid_argument for an institution the
// database does not hold.
WorkbookSummary exportWorkbook(db::Connection& conn, std::int64_t institution,
                               const std::filesystem::path& file);

} // namespace lun7::output
