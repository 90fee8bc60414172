#pragma once

#include "core/db/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

// The synthetic head installation of the benchmarks: 100 institutions (the
// head 1 and 99 branches), each with every described row of every section
// and form of study filled with pseudo-random values (the same on every run)
// and 150 classifier rows in each classifier section.
namespace lun7::bench {

inline constexpr int kInstitutions = 100;
inline constexpr int kClassifierRows = 150;

struct Filled {
    std::int64_t ordinary = 0;
    std::int64_t classifier = 0;
};

// Fills the installation of a fresh delivered head database (one transaction).
Filled fill(db::Connection& conn);

// A copy of the delivered head database in a new temporary folder, removed
// with the object.
class BenchFolder {
public:
    explicit BenchFolder(const char* prefix);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path database() const { return dir_ / "DBLUN7.db"; }

private:
    std::filesystem::path dir_;
};

// The timing every benchmark reports: milliseconds since a moment, and the
// median of the runs.
using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace lun7::bench
