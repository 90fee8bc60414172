// The institution file of the first start (importInstitutions), from any
// bytes: read into a copy of the delivered head database inside a transaction
// that is rolled back, so every input meets an empty T_INSTITUTION. A refusal
// is an ImportError (or the engine's DbError) with one line of text; anything
// else escaping, a crash or a sanitizer report is a finding.
#include "FuzzSupport.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Transaction.h"
#include "institution/InstitutionImport.h"

#include <memory>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

db::Connection& connection() {
    static std::unique_ptr<db::Connection> conn = [] {
        const fs::path database = fuzz::scratchFolder() / "DBLUN7.db";
        fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db", database,
                      fs::copy_options::overwrite_existing);
        return std::make_unique<db::Connection>(database.string(), ProgramFolder::kDatabaseKey);
    }();
    return *conn;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    db::Connection& conn = connection();
    const fs::path file = fuzz::scratchFolder() / "InfoScriptGenerate.xml";
    fuzz::writeBytes(file, data, size);
    db::Transaction undo(conn); // the import's own becomes a savepoint of this one
    try {
        importInstitutions(conn, file);
    } catch (const ImportError& e) {
        fuzz::checkMessage(e.what(), "importInstitutions");
    } catch (const db::DbError& e) {
        fuzz::checkMessage(e.what(), "importInstitutions (DbError)");
    }
    return 0;
}
