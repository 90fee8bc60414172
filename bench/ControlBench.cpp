// Control figures: the control of every institution with data, as the output
// preconditions run it, over a head installation of 100 institutions, each
// with every described row of every section and form of study filled and 150
// classifier rows in each classifier section. Reports the whole run (loads,
// checks, protocol written), and the loads and the checks of the same data
// timed on their own; median of several runs.
//   lun7_control_bench [runs]
#include "app/db/Connection.h"
#include "app/db/Statement.h"
#include "app/db/Transaction.h"
#include "control/ControlModel.h"
#include "entry/SectionData.h"
#include "schema/Domains.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

constexpr int kInstitutions = 100;
constexpr int kClassifierRows = 150;
constexpr int kForm = schema::kFormId;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<int> formsOfStudy(const schema::SectionInfo& s) {
    if (!s.splitByVo)
        return {0};
    if (s.fullTimeOnly)
        return {1};
    return {1, 3, 5, 7};
}

// A small pseudo-random generator: the same figures on every run.
struct Numbers {
    std::uint32_t state = 12345;
    int next(int below) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % std::uint32_t(below));
    }
};

struct Filled {
    std::int64_t ordinary = 0;
    std::int64_t classifier = 0;
};

Filled fill(db::Connection& conn) {
    Filled filled;
    Numbers numbers;
    db::Transaction tx(conn);
    db::Statement institution(conn, "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES "
                                    "(:ID, 1, :NAME);");
    std::string insert = "INSERT INTO T_DATA VALUES (:ID, :F, :VO, :S, :R, :D";
    for (int c = control::kFirstColumn; c <= control::kLastColumn; ++c)
        insert += ", ?";
    db::Statement row(conn, insert + ");");
    auto addRow = [&](int id, int vo, int section, int r, std::int64_t dic) {
        row.clearParameters();
        row.add(id).add(kForm).add(vo).add(section).add(r).add(dic);
        for (int c = control::kFirstColumn; c <= control::kLastColumn; ++c)
            row.add(double(numbers.next(200)));
        row.exec();
    };

    std::vector<std::int64_t> entries;
    {
        db::Statement st(conn, "SELECT ID_DIC FROM T_CLASSIFIER ORDER BY ID_DIC LIMIT :N;");
        st.add(kClassifierRows);
        while (st.step())
            entries.push_back(st.getInt(0));
    }

    std::vector<std::vector<RowDescription>> described;
    for (const schema::SectionInfo& s : schema::kSections)
        described.push_back(formRows(conn, kForm, s.id));

    for (int id = 1; id <= kInstitutions; ++id) {
        institution.clearParameters();
        institution.add(id).add("Учреждение " + std::to_string(id)).exec();
        for (const schema::SectionInfo& s : schema::kSections) {
            const std::vector<int> vos = formsOfStudy(s);
            for (int vo : vos)
                for (const RowDescription& r : described[std::size_t(s.id - 1)]) {
                    addRow(id, vo, s.id, r.number, 0);
                    ++filled.ordinary;
                }
            const ClassifierSection* cs = classifierSection(s.id);
            if (!cs)
                continue;
            // The rows spread over the forms of study and the sub-pages'
            // rows, each with its own classifier entry.
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const int vo = vos[i % vos.size()];
                const int r = cs->pages[(i / vos.size()) % cs->pages.size()].dataRow;
                addRow(id, vo, s.id, r, entries[i]);
                ++filled.classifier;
            }
        }
    }
    tx.commit();
    return filled;
}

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
    const fs::path delivered = fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db";
    std::string pattern = (fs::temp_directory_path() / "lun7-control-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    fs::copy_file(delivered, dir / "DBLUN7.db");

    int code = 0;
    try {
        db::Connection conn((dir / "DBLUN7.db").string());
        const Filled filled = fill(conn);
        std::printf("control of %d institutions: %lld ordinary rows, %lld classifier rows\n",
                    kInstitutions, static_cast<long long>(filled.ordinary),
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
        code = 1;
    }
    fs::remove_all(dir);
    return code;
}
