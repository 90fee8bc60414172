// Backup figures over a head installation of 100 institutions (every
// described row of every section and form of study filled, 150 classifier
// rows in each classifier section): the database's size, makeBackup (the
// copy under the exclusive lock, deflate into dblun7.zip, flush and rename)
// and restoreBackup (extraction, the integrity check and the form's tables,
// the safety copy, flush and rename); median of several runs.
//   lun7_backup_bench [runs]
#include "BenchInstallation.h"
#include "backup/Backup.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

void report(const char* what, const std::vector<double>& times) {
    std::printf("  %-40s median %8.1f ms over %zu runs (min %.1f, max %.1f)\n", what, median(times),
                times.size(), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        bench::BenchFolder folder("lun7-backup-bench");
        {
            db::Connection conn(folder.database().string(), ProgramFolder::kDatabaseKey);
            const bench::Filled filled = bench::fill(conn);
            std::printf("backup of %d institutions: %lld ordinary rows, %lld classifier rows\n",
                        bench::kInstitutions, static_cast<long long>(filled.ordinary),
                        static_cast<long long>(filled.classifier));
        }
        const ProgramFolder program(folder.dir());
        const fs::path out = folder.dir() / "Backup";
        fs::create_directory(out);

        std::vector<double> backups, restores;
        fs::path archive;
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            archive = backup::makeBackup(program, out).archive;
            backups.push_back(msSince(start));

            start = Clock::now();
            const backup::RestoreResult restored = backup::restoreBackup(program, archive);
            restores.push_back(msSince(start));
            fs::remove(restored.safetyCopy); // the next run's safety copy, not this one's
        }
        std::printf("  database %.1f MB, archive %.1f MB\n",
                    double(fs::file_size(program.database())) / 1e6,
                    double(fs::file_size(archive)) / 1e6);
        report("makeBackup:", backups);
        report("restoreBackup (verification included):", restores);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lun7_backup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
