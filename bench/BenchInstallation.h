#pragma once

#include "core/db/Connection.h"

#include <cstdint>
#include <filesystem>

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

} // namespace lun7::bench
