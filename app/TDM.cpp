#include "TDM.h"

#include "InstitutionImport.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "schema/Domains.h"

namespace lun7 {

namespace {
const char* const kInstitutionFileMissing =
    "Не найден файл со списком образовательных учреждений\r\n"
    "Обратитесь к разработчикам программного обеспечения.";
}

void TDM::reconnect() {
    DBConn_.close();
    DBConn_.open(folder_.database().string());
}

int TDM::typeDb() {
    db::Statement st(DBConn_, "SELECT TYPE_DB FROM T_TYPE_DB;");
    if (!st.step())
        return 0;
    return static_cast<int>(st.getInt(0));
}

bool TDM::isSetUp() {
    db::Statement st(DBConn_, "SELECT * FROM T_INSTITUTION LIMIT 1;");
    return st.step();
}

TDM::Outcome TDM::DataModuleCreate() {
    try {
        reconnect();
        if (isSetUp())
            return {Next::MainWindow, std::nullopt};
        if (schema::isBranchInstallation(typeDb()))
            return {Next::BranchNameDialog, std::nullopt};
        // Another start of the program may set up the database meanwhile: the
        // import finds that inside its transaction, and this start then opens
        // the database as set up.
        if (importInstitutions(DBConn_, folder_.institutionFile()) == ImportResult::NoFile) {
            DBConn_.close();
            return {Next::Quit, Message::error(kInstitutionFileMissing)};
        }
        return {Next::MainWindow, std::nullopt};
    } catch (const std::exception& e) {
        DBConn_.close();
        return {Next::Quit, Message::error(std::string(kDbConnectError) + e.what())};
    }
}

} // namespace lun7
