// Control figures: the control of every institution with data, as the output
// preconditions run it, over a head installation of 100 institutions, each
// with every described row of every section and form of study filled and 150
// classifier rows in each classifier section. Reports the whole run (loads,
// checks, protocol written), and the loads and the checks of the same data
// timed on their own; median of several runs.
//   lun7_control_bench [runs]
#include "BenchInstallation.h"
#include "control/ControlModel.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "schema/Domains.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace lun7;

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

constexpr int kForm = schema::kFormId;

// Times the control of every institution: the whole run, then the loads and
// the checks of the same data on their own.
void measure(db::Connection& conn, int runs, const char* what) {
    std::vector<double> total, load, check;
    std::size_t institutions = 0, entries = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        institutions = control::runControlForAll(conn, kForm).size();
        total.push_back(msSince(start));
        entries = control::readProtocol(conn).size();

        start = Clock::now();
        std::vector<control::OrdinaryLoad> ordinary;
        std::vector<control::ClassifierLoad> classifier;
        for (std::int64_t id : control::institutionsWithData(conn, kForm)) {
            ordinary.push_back(control::OrdinaryLoad::read(conn, id, kForm));
            classifier.push_back(control::ClassifierLoad::read(conn, id, kForm));
        }
        load.push_back(msSince(start));
        start = Clock::now();
        control::Protocol protocol;
        for (std::size_t k = 0; k < ordinary.size(); ++k)
            control::runPasses(ordinary[k], classifier[k], protocol);
        check.push_back(msSince(start));
    }
    std::printf("%s: %zu institutions checked, %zu protocol entries\n", what, institutions,
                entries);
    std::printf("  whole run (runControlForAll): median %.1f ms over %d runs (min %.1f, max "
                "%.1f)\n",
                median(total), runs, *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()));
    std::printf("  loads of all institutions:    median %.1f ms\n", median(load));
    std::printf("  checks of all institutions:   median %.1f ms\n", median(check));
    std::printf("  the rest (protocol emptied and written): about %.1f ms\n",
                median(total) - median(load) - median(check));
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        bench::BenchFolder folder("lun7-control-bench");
        db::Connection conn(folder.database().string(), lun7::ProgramFolder::kDatabaseKey);
        const bench::Filled filled = bench::fill(conn);
        std::printf("control of %d institutions: %lld ordinary rows, %lld classifier rows\n",
                    bench::kInstitutions, static_cast<long long>(filled.ordinary),
                    static_cast<long long>(filled.classifier));

        // Random values in every column: nearly every ratio is broken.
        measure(conn, runs, "random values");
        // Values only in columns 26 to 28, which no ratio reads: every ratio
        // is evaluated and holds.
        std::string zero = "UPDATE T_DATA SET GR3 = 0";
        for (int c = 4; c <= 25; ++c)
            zero += ", GR" + std::to_string(c) + " = 0";
        conn.exec(zero + ";");
        measure(conn, runs, "faultless values");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lun7_control_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
