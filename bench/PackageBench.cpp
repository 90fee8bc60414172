// Package figures: writing the ministry package of a head installation of
// 100 institutions (every described row of every section and form of study
// filled, 150 classifier rows in each classifier section), beside the parts
// no writer can avoid, timed in the same run:
//   - reading the rows: the data statement and the hash statement of every
//     institution, stepped through with every value read;
//   - the document: the same reads with the XML text produced (libxml2,
//     windows-1251), written to /dev/null;
//   - deflate and encryption of that text into a fresh archive.
// The writer also keeps the text in an unnamed file, replaces the archive
// under a temporary name and flushes it to disk; the goal is the whole write
// within 1.5 times the document plus deflate and encryption. Peak memory is
// that of a separate process that opens the database and writes the package
// once (ru_maxrss), beside one that only opens the database; goal under 100 MB.
//   lun7_package_bench [runs]
#include "BenchInstallation.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "exchange/Hash.h"
#include "exchange/PackageReader.h"
#include "exchange/PackageWriter.h"
#include "schema/Domains.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;
using namespace lun7;

extern char** environ;

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

constexpr int kForm = schema::kFormId;
constexpr std::int64_t kHead = 1;

std::vector<std::int64_t> institutions(db::Connection& conn) {
    db::Statement st(conn, "SELECT DISTINCT ID FROM T_DATA ORDER BY ID;");
    std::vector<std::int64_t> ids;
    while (st.step())
        ids.push_back(st.getInt(0));
    return ids;
}

// The rows as the writer reads them: every institution's data rows with every
// value, and its hash text. Returns the number of rows read.
std::int64_t readRows(db::Connection& conn, const std::vector<std::int64_t>& ids) {
    std::string list = "ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
    for (int k = 3; k <= 28; ++k)
        list += ", GR" + std::to_string(k);
    std::int64_t rows = 0;
    double sink = 0;
    for (std::int64_t id : ids) {
        db::Statement st(conn, "SELECT " + list +
                                   " FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM "
                                   "ORDER BY ID_SECTION, ID_VO, ID_ROW, DIC_VAL;");
        st.bind(":ID", id).bind(":ID_FORM", kForm);
        while (st.step()) {
            ++rows;
            for (int i = 0; i < 6; ++i)
                sink += double(st.getInt(i));
            for (int i = 6; i < 32; ++i)
                if (!st.isNull(i))
                    sink += st.getDouble(i);
        }
        sink += double(exchange::hashText(conn, id, kForm, false).size());
    }
    if (sink < 0)
        std::printf("%g\n", sink);
    return rows;
}

// Deflate and PKWARE encryption of a file's content into a fresh archive,
// nothing more.
void deflateAndEncrypt(const fs::path& text, const fs::path& archive) {
    fs::remove(archive);
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    std::FILE* in = std::fopen(text.c_str(), "rb");
    zip_source_t* source = zip_source_filep(zip, in, 0, -1);
    const zip_int64_t index = zip_file_add(zip, "package.xml", source, 0);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, exchange::kDeflateLevel);
    zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE,
                            std::string(exchange::kPackagePassword).c_str());
    if (zip_close(zip) != 0)
        throw std::runtime_error(zip_strerror(zip));
}

// Peak resident memory (kilobytes) of this program run as a child with args.
long childPeakKb(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string self = fs::read_symlink("/proc/self/exe").string();
    argv.push_back(self.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("posix_spawn failed");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child run failed");
    return usage.ru_maxrss;
}

// The child runs: open the database, and write the package once or not.
int child(const std::string& mode, const fs::path& database, const fs::path& folder) {
    db::Connection conn(database.string(), lun7::ProgramFolder::kDatabaseKey);
    db::Statement(conn, "SELECT count(*) FROM T_DATA;").step();
    if (mode == "--write-once")
        exchange::writeMinistryPackage(conn, kHead, kForm, folder);
    if (mode == "--read-once")
        exchange::readBranchPackage(folder / "izfmw2i.zip");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4)
            return child(argv[1], argv[2], argv[3]);
        const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

        bench::BenchFolder folder("lun7-package-bench");
        const fs::path out = folder.dir() / "Outputdata";
        fs::create_directory(out);
        db::Connection conn(folder.database().string(), lun7::ProgramFolder::kDatabaseKey);
        const bench::Filled filled = bench::fill(conn);
        conn.exec("UPDATE T_INSTITUTION SET OKPO = '02069208' WHERE ID = 1;");
        const std::vector<std::int64_t> ids = institutions(conn);
        const std::string name = exchange::ministryReportName(conn, kHead, kForm);

        // The document once as a file: its size, and the input of deflate.
        const fs::path text = folder.dir() / "document.xml";
        {
            std::FILE* f = std::fopen(text.c_str(), "wb");
            exchange::writePackageDocument(conn, exchange::PackageKind::Ministry, kForm, name, f);
            std::fclose(f);
        }

        std::vector<double> read, document, deflate, fresh, replace;
        std::int64_t rows = 0;
        std::FILE* devnull = std::fopen("/dev/null", "wb");
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            rows = readRows(conn, ids);
            read.push_back(msSince(start));

            start = Clock::now();
            exchange::writePackageDocument(conn, exchange::PackageKind::Ministry, kForm, name,
                                           devnull);
            document.push_back(msSince(start));

            start = Clock::now();
            deflateAndEncrypt(text, folder.dir() / "deflate-only.zip");
            deflate.push_back(msSince(start));

            for (const auto& e : fs::directory_iterator(out))
                fs::remove(e.path());
            start = Clock::now();
            exchange::writeMinistryPackage(conn, kHead, kForm, out);
            fresh.push_back(msSince(start));

            // The same day again: the entry replaced inside the archive.
            start = Clock::now();
            exchange::writeMinistryPackage(conn, kHead, kForm, out);
            replace.push_back(msSince(start));
        }
        std::fclose(devnull);
        const fs::path archive = out / (name + ".zip");

        std::printf("ministry package of %zu institutions: %lld ordinary rows, %lld classifier "
                    "rows (%lld rows written)\n",
                    ids.size(), static_cast<long long>(filled.ordinary),
                    static_cast<long long>(filled.classifier), static_cast<long long>(rows));
        std::printf("  document %.1f MB, archive %.1f MB\n", double(fs::file_size(text)) / 1e6,
                    double(fs::file_size(archive)) / 1e6);
        std::printf("medians over %d runs:\n", runs);
        const double parts = median(document) + median(deflate);
        std::printf("  reading the rows (data and hash statements):  %8.1f ms\n", median(read));
        std::printf("  the document (reading + XML text, /dev/null): %8.1f ms (XML text about "
                    "%.1f ms)\n",
                    median(document), median(document) - median(read));
        std::printf("  deflate + encryption of the document:         %8.1f ms\n", median(deflate));
        std::printf("  their sum:                                    %8.1f ms\n", parts);
        std::printf("  writing the package, new archive:             %8.1f ms  (%.2f x the sum; "
                    "goal 1.5)\n",
                    median(fresh), median(fresh) / parts);
        std::printf("  writing the package, entry replaced:          %8.1f ms  (%.2f x the sum)\n",
                    median(replace), median(replace) / parts);

        // A branch package of all 100 institutions, read back as the merge reads it.
        const auto branch = exchange::writeBranchPackage(conn, kForm, out);
        conn.close();
        const long opened = childPeakKb({"--open-only", folder.database().string(), out.string()});
        const long written =
            childPeakKb({"--write-once", folder.database().string(), out.string()});
        const long readBack =
            childPeakKb({"--read-once", folder.database().string(), out.string()});
        std::printf("peak memory of a process (ru_maxrss): database opened %.1f MB, package "
                    "written %.1f MB, branch package read %.1f MB (goal under 100 MB)\n",
                    double(opened) / 1024, double(written) / 1024, double(readBack) / 1024);
        // Timed last: the children's peak memory would otherwise include what this
        // process holds, as they share its pages until they start.
        std::vector<double> reading;
        std::size_t readRowsCount = 0, readInstitutions = 0;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const exchange::BranchPackage package = exchange::readBranchPackage(branch.archive);
            reading.push_back(msSince(start));
            readRowsCount = package.rows.size();
            readInstitutions = package.institutions.size();
        }
        std::printf("  reading a branch package back (%zu institutions, %zu rows, %.1f MB): %8.1f "
                    "ms\n",
                    readInstitutions, readRowsCount, double(fs::file_size(branch.archive)) / 1e6,
                    median(reading));

    } catch (const std::exception& e) {
        std::fprintf(stderr, "lun7_package_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
