// Build-time generator of the delivered database:
//   lun7mkdb --source DIR --out FILE --type N
#include "DatabaseBuilder.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string source, out;
    int type = -1;
    // Arguments are taken in option–value pairs; an unknown option is skipped together with its
    // value, and a last option without a value is ignored (argc 4 stops after one pair).
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--source")
            source = argv[i + 1];
        else if (opt == "--out")
            out = argv[i + 1];
        else if (opt == "--type")
            type = std::atoi(argv[i + 1]);
    }
    // A missing or negative --type leaves type below 0; std::atoi gives 0 for non-numeric text,
    // which passes as type 0.
    if (source.empty() || out.empty() || type < 0) {
        std::cerr << "usage: lun7mkdb --source DIR --out FILE --type N\n";
        // Exit code 2 marks bad usage; 1 below marks a failed build.
        return 2;
    }
    try {
        lun7::schema::buildDatabase(source, out, type);
    } catch (const std::exception& e) {
        std::cerr << "lun7mkdb: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
