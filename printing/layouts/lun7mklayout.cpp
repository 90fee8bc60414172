// Build-time generator of the printed form's layouts from the form
// description of a delivered database:
//   lun7mklayout --db FILE --out-dir DIR   writes DIR/Report.fr3 and DIR/Report_empty.fr3
#include "FormLayout.h"
#include "core/FileText.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"

#include <filesystem>
#include <iostream>
#include <string>

// Generates both printed-form layout files from a database at build time, reading arguments
// strictly as option-value pairs, so unknown options are skipped and a trailing option without a
// value is ignored. Without both --db and --out-dir it prints usage and exits with 2. One database
// connection serves both layouts; the output folder is created first, then the filled and blank
// layouts are written in that order. The first write that fails, or any thrown exception, stops
// the run with exit code 1.
int main(int argc, char** argv) {
    std::string db, outDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--db")
            db = argv[i + 1];
        else if (opt == "--out-dir")
            outDir = argv[i + 1];
    }
    if (db.empty() || outDir.empty()) {
        std::cerr << "usage: lun7mklayout --db FILE --out-dir DIR\n";
        return 2;
    }
    try {
        using lun7::printing::FormLayoutKind;
        lun7::db::Connection conn(db, lun7::ProgramFolder::kDatabaseKey);
        std::filesystem::create_directories(outDir);
        const std::pair<const char*, FormLayoutKind> files[] = {
            {"Report.fr3", FormLayoutKind::Filled}, {"Report_empty.fr3", FormLayoutKind::Blank}};
        for (const auto& [name, kind] : files)
            if (!lun7::writeWholeFile(std::filesystem::path(outDir) / name,
                                      lun7::printing::formLayoutText(conn, kind))) {
                std::cerr << "lun7mklayout: cannot write " << outDir << "/" << name << "\n";
                return 1;
            }
    } catch (const std::exception& e) {
        std::cerr << "lun7mklayout: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
