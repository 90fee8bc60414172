// Output command figures: the ministry package of a head installation of 100
// institutions (every described row of every section and form of study
// filled, 150 classifier rows in each classifier section), as the program's
// command runs it: the preconditions (the head's data and required sections,
// the control of every institution with data, the protocol) and then the
// package written. Beside it, timed in the same run, the control of all
// institutions alone and the package write alone: the command should cost
// little more than their sum. Median of several runs.
//
// The data keeps its random values in columns 26 to 28 only, which no ratio
// reads, and one value of the head in 3.1.1 row 21 column 3, which none reads
// either: every ratio is evaluated and holds, so the preconditions pass and
// the package is written.
//   lun7_output_bench [runs]
#include "BenchInstallation.h"
#include "control/ControlModel.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "exchange/PackageWriter.h"
#include "output/OutputChecks.h"
#include "schema/Domains.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

constexpr int kForm = schema::kFormId;
constexpr std::int64_t kHead = 1;

void emptyFolder(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        fs::remove(e.path());
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    try {
        bench::BenchFolder folder("lun7-output-bench");
        const fs::path out = folder.dir() / "Outputdata";
        fs::create_directory(out);
        db::Connection conn(folder.database().string(), lun7::ProgramFolder::kDatabaseKey);
        const bench::Filled filled = bench::fill(conn);
        conn.exec("UPDATE T_INSTITUTION SET OKPO = '02069208' WHERE ID = 1;");
        std::string zero = "UPDATE T_DATA SET GR3 = 0";
        for (int c = 4; c <= 25; ++c)
            zero += ", GR" + std::to_string(c) + " = 0";
        conn.exec(zero + ";");
        conn.exec("UPDATE T_DATA SET GR3 = 1 WHERE ID = 1 AND ID_FORM = 21 AND ID_VO = 0 AND "
                  "ID_SECTION = 16 AND ID_ROW = 21 AND DIC_VAL = 0;");

        std::vector<double> command, control, write;
        std::size_t institutions = 0;
        for (int i = 0; i < runs; ++i) {
            // The command: the chosen institution is a branch of the head.
            emptyFolder(out);
            auto start = Clock::now();
            const output::OutputCheck check = output::checkMinistryPackage(conn, 2, kForm);
            if (!check.passed())
                throw std::runtime_error("the preconditions refused: " +
                                         (check.message ? check.message->text : std::string()));
            exchange::writeMinistryPackage(conn, exchange::headOf(conn, 2), kForm, out);
            command.push_back(msSince(start));

            start = Clock::now();
            institutions = control::runControlForAll(conn, kForm).size();
            control.push_back(msSince(start));

            emptyFolder(out);
            start = Clock::now();
            exchange::writeMinistryPackage(conn, kHead, kForm, out);
            write.push_back(msSince(start));
        }

        std::printf("ministry package command over %zu institutions: %lld ordinary rows, %lld "
                    "classifier rows\n",
                    institutions, static_cast<long long>(filled.ordinary),
                    static_cast<long long>(filled.classifier));
        std::printf("  the command (preconditions, then the package): median %.1f ms over %d "
                    "runs (min %.1f, max %.1f)\n",
                    median(command), runs, *std::min_element(command.begin(), command.end()),
                    *std::max_element(command.begin(), command.end()));
        std::printf("  the control of all alone (runControlForAll):   median %.1f ms\n",
                    median(control));
        std::printf("  the package write alone (writeMinistryPackage): median %.1f ms\n",
                    median(write));
        std::printf("  control + write:                               %.1f ms\n",
                    median(control) + median(write));
        std::printf("  the rest (the head's data, the sections, the protocol test): about %.1f "
                    "ms\n",
                    median(command) - median(control) - median(write));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lun7_output_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
