#include "Installation.h"

#include "InstitutionImport.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "schema/Domains.h"

namespace lun7 {

namespace {
const char* const kInstitutionFileMissing =
    "Не найден файл со списком образовательных учреждений\r\n"
    "Обратитесь к разработчикам программного обеспечения.";
}

void Installation::reconnect() {
    connection_.close();
    connection_.open(folder_.database().string(), ProgramFolder::kDatabaseKey);
}

int Installation::typeDb() {
    return schema::installationType(connection_);
}

bool Installation::isSetUp() {
    db::Statement st(connection_, "SELECT * FROM T_INSTITUTION LIMIT 1;");
    return st.step();
}

Installation::Outcome Installation::start() {
    try {
        reconnect();
        if (isSetUp())
            return {Next::MainWindow, std::nullopt};
        if (schema::isBranchInstallation(typeDb()))
            return {Next::BranchNameDialog, std::nullopt};
        // Another start of the program may set up the database meanwhile: the
        // import finds that inside its transaction, and this start then opens
        // the database as set up.
        if (importInstitutions(connection_, folder_.institutionFile()) == ImportResult::NoFile) {
            connection_.close();
            return {Next::Quit, Message::error(kInstitutionFileMissing)};
        }
        return {Next::MainWindow, std::nullopt};
    } catch (const std::exception& e) {
        connection_.close();
        return {Next::Quit, Message::error(std::string(kDbConnectError) + e.what())};
    }
}

} // namespace lun7
