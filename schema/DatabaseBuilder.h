#pragma once

#include <filesystem>

namespace lun7::schema {

// Generates the delivered database from the readable sources of the repo:
//   sql/*.sql       the tables, in file-name order;
//   data/*.csv      the delivered content: "T_NAME.csv" or "T_NAME.part.csv"
//                   loads into T_NAME, the header naming the columns;
//   queries/*.sql   one stored query per file, named after the file or by
//                   its line "-- query: NAME".
// The installation type goes into T_TYPE_DB. The file is written under a
// temporary name and renamed into place, so a failed build leaves no half
// database behind. Throws std::runtime_error naming the source at fault.
void buildDatabase(const std::filesystem::path& sourceDir, const std::filesystem::path& outFile,
                   int typeDb);

} // namespace lun7::schema
