// Hostile input figures: branch packages and institution files built to make
// the readers spend memory or time, each read by a fresh process of this
// program (so that nothing of the generator is counted), with the outcome,
// the wall time and the peak resident memory (ru_maxrss) of that process;
// for an institution file also the size of the database after the set-up.
// Goal: every package read or refused under 150 MB, every input refused
// in well under a second of parsing.
//   lun7_hostile_bench [case-name-fragment]
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "exchange/PackageFormat.h"
#include "exchange/PackageReader.h"
#include "institution/InstitutionImport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;
using namespace lun7;

// The environment handed to posix_spawn, so the child sees the same variables as this process.
extern char** environ;

namespace {

using Write = std::function<void(std::FILE*)>;

void repeat(std::FILE* f, const std::string& text, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i)
        std::fwrite(text.data(), 1, text.size(), f);
}

// A failing fclose is reported as well, since buffered data is only written at close, which is
// where a full disk shows up.
void writeText(const fs::path& file, const Write& write) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + file.string());
    write(f);
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + file.string());
}

// The document as the single encrypted entry of a package.
void writePackage(const fs::path& zip, const fs::path& text) {
    // Removed first because ZIP_EXCL makes zip_open fail on an existing file.
    fs::remove(zip);
    int error = 0;
    zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!za)
        throw std::runtime_error("zip_open");
    std::FILE* in = std::fopen(text.c_str(), "rb");
    // Start 0 and length -1 take the whole document as the entry's data.
    zip_source_t* source = zip_source_filep(za, in, 0, -1);
    const zip_int64_t index = zip_file_add(za, "izfmw2i.xml", source, 0);
    // Traditional PKWARE encryption with the package password, which is what the reader opens.
    zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE,
                            exchange::kPackagePassword);
    // The entry is read, compressed and encrypted only when the archive is closed, so errors from
    // those steps are reported here.
    if (zip_close(za) != 0)
        throw std::runtime_error(zip_strerror(za));
}

// Packages declare windows-1251; the institution-file cases declare UTF-8 instead.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report>\n";

void institutions(std::FILE* f, int count) {
    std::fputs("<Institutions>\n", f);
    for (int id = 1; id <= count; ++id)
        std::fprintf(f, "<Institution><ID>%d</ID><PARENT_ID>0</PARENT_ID></Institution>\n", id);
    std::fputs("</Institutions>\n", f);
}

// name doubles as the key that main's command-line filter matches against.
struct Case {
    const char* name;
    bool package; // else an institution file
    Write write;
};

// Rows with three values each, as many as a package may hold (2 million
// less a few, keys all distinct), close to the size limit of the document:
// the most a package can make the reader keep.
void largestAcceptedPackage(std::FILE* f) {
    std::fputs(kHead, f);
    // 82 institutions × 19 sections × 5 forms of study × 256 rows = 1,994,240 rows, just under 2
    // million, and the keys stay distinct because each combination of institution, section, form
    // and row occurs once.
    const int institutionCount = 82;
    institutions(f, institutionCount);
    std::fputs("<Data>\n", f);
    for (int id = 1; id <= institutionCount; ++id) {
        std::fprintf(f, "<Sections INSTITUTION_ID=\"%d\">\n", id);
        for (int section = 1; section <= 19; ++section) {
            std::fprintf(f, "<Section ID=\"%d\">\n", section);
            for (int vo : {0, 1, 3, 5, 7})
                for (int row = 0; row < 256; ++row)
                    std::fprintf(f,
                                 "<Row ID=\"%d\" VO=\"%d\" DIC_VAL=\"0\"><Column "
                                 "Field=\"GR3\">%d</Column><Column Field=\"GR4\">1,5</Column>"
                                 "<Column Field=\"GR5\">7</Column></Row>\n",
                                 row, vo, row);
            std::fputs("</Section>\n", f);
        }
        std::fputs("</Sections>\n", f);
    }
    std::fputs("</Data>\n</Report>\n", f);
}

std::vector<Case> cases() {
    return {
        {"package: 8.1 million empty rows (259 MB)", true,
         [](std::FILE* f) {
             std::fputs(kHead, f);
             institutions(f, 1);
             std::fputs("<Data><Sections INSTITUTION_ID=\"1\"><Section ID=\"1\">", f);
             // 8.1 million copies of one empty row, all with the same key.
             repeat(f, "<Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\"/>", 8'100'000);
             std::fputs("</Section></Sections></Data></Report>\n", f);
         }},
        {"package: 7.1 million institutions (263 MB)", true,
         [](std::FILE* f) {
             std::fputs(kHead, f);
             std::fputs("<Institutions>", f);
             // The same ID repeated 7.1 million times, with no parent given.
             repeat(f, "<Institution><ID>1</ID></Institution>", 7'100'000);
             std::fputs("</Institutions></Report>\n", f);
         }},
        {"package: 5.9 million institutions, IDs all different (250 MB)", true,
         [](std::FILE* f) {
             std::fputs(kHead, f);
             std::fputs("<Institutions>", f);
             // Unlike the previous case, every ID is distinct.
             for (int id = 1; id <= 5'900'000; ++id)
                 std::fprintf(f, "<Institution><ID>%d</ID></Institution>", id);
             std::fputs("</Institutions></Report>\n", f);
         }},
        {"package: one 250 MB value split by comments", true,
         [](std::FILE* f) {
             std::fputs(kHead, f);
             institutions(f, 1);
             std::fputs("<Data><Sections INSTITUTION_ID=\"1\"><Section ID=\"1\">"
                        "<Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\"><Column Field=\"GR3\">",
                        f);
             // 31,250,000 repeats of 8 bytes make 250 MB; the comments split one column value into
             // that many text pieces.
             repeat(f, "1<!---->", 31'250'000);
             std::fputs("</Column></Row></Section></Sections></Data></Report>\n", f);
         }},
        {"package: one element with 50,000 attributes", true,
         [](std::FILE* f) {
             std::fputs(kHead, f);
             std::fputs("<Service", f);
             // Attribute names a0 to a49999 on a single element.
             for (int i = 0; i < 50'000; ++i)
                 std::fprintf(f, " a%d=\"1\"", i);
             std::fputs("/></Report>\n", f);
         }},
        {"package: DOCTYPE with a million entity declarations", true,
         [](std::FILE* f) {
             std::fputs("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!DOCTYPE Report [\n",
                        f);
             // Each value is the number zero-padded to 200 digits, so the DTD alone runs to over
             // 200 MB.
             for (int i = 0; i < 1'000'000; ++i)
                 std::fprintf(f, "<!ENTITY e%d \"%0200d\">\n", i, i);
             std::fputs("]>\n<Report/>\n", f);
         }},
        {"package: 2 million rows with 3 values each (accepted)", true, largestAcceptedPackage},
        {"institution file: one element with 50,000 attributes", false,
         [](std::FILE* f) {
             std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Institutions", f);
             for (int i = 0; i < 50'000; ++i)
                 std::fprintf(f, " a%d=\"1\"", i);
             std::fputs("><Institution><ID>1</ID><PARENT_ID>1</PARENT_ID></Institution>"
                        "</Institutions>\n",
                        f);
         }},
        {"institution file: internal entities expanded (14 KB)", false,
         [](std::FILE* f) {
             // a holds 1000 characters and b references a 100 times, so b expands to 100,000
             // characters; twenty &b; in each of the 100 names gives 2 million characters per name
             // and 200 million in all, from a file of about 14 KB.
             std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Institutions [\n"
                        "<!ENTITY a \"",
                        f);
             repeat(f, "x", 1000);
             std::fputs("\">\n<!ENTITY b \"", f);
             repeat(f, "&a;", 100);
             std::fputs("\">\n]>\n<Institutions>\n", f);
             for (int id = 1; id <= 100; ++id) {
                 std::fprintf(f, "<Institution><ID>%d</ID><PARENT_ID>%d</PARENT_ID><NAME_FULL>", id,
                              id);
                 repeat(f, "&b;", 20);
                 std::fputs("</NAME_FULL></Institution>\n", f);
             }
             std::fputs("</Institutions>\n", f);
         }},
        {"institution file: 10,000 institutions with full names of 2500 characters (accepted)",
         false,
         [](std::FILE* f) {
             // "Ф" takes 2 bytes in UTF-8, so each name is 5000 bytes and the 10,000 names come to
             // about 50 MB.
             std::string fullName;
             for (int i = 0; i < 2500; ++i)
                 fullName += "Ф";
             std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Institutions>\n", f);
             // The parent is the first ID of each block of a hundred: id 1 → 1, 2 → 1, 101 → 101,
             // 150 → 101, so each block's first institution is its own parent.
             for (int id = 1; id <= 10'000; ++id)
                 std::fprintf(f,
                              "<Institution><ID>%d</ID><PARENT_ID>%d</PARENT_ID><NAME>Учреждение "
                              "%d</NAME><NAME_FULL>%s</NAME_FULL><TER>65</TER><TYPE_OU>1</TYPE_OU>"
                              "</Institution>\n",
                              id, id % 100 == 1 ? id : id - (id - 1) % 100, id, fullName.c_str());
             std::fputs("</Institutions>\n", f);
         }},
        {"institution file: 850,000 institutions (61 MB)", false,
         [](std::FILE* f) {
             std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Institutions>\n", f);
             // Every institution is its own parent.
             for (int id = 1; id <= 850'000; ++id)
                 std::fprintf(f,
                              "<Institution><ID>%d</ID><PARENT_ID>%d</PARENT_ID></Institution>\n",
                              id, id);
             std::fputs("</Institutions>\n", f);
         }},
    };
}

struct ChildRun {
    double ms = 0;
    long peakKb = 0;
    // Stays -1 when the child did not exit normally, for example when it was killed by a signal.
    int code = -1;
};

// This program run again with args; its wall time and peak memory.
ChildRun runChild(const std::vector<std::string>& args) {
    // The child is this same binary, found through Linux's /proc.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    // Copied so that data() yields the non-const char* that posix_spawn's argv takes.
    std::vector<std::string> copy = args;
    std::vector<char*> argv{self.data()};
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno; any nonzero result means no
    // child was started.
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("posix_spawn failed");
    int status = 0;
    rusage usage{};
    // wait4 also returns the child's resource usage, so the peak memory is the child's alone and
    // excludes the generator's.
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("wait4 failed");
    ChildRun run;
    run.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is in kilobytes; it is printed divided by 1024 as MB.
    run.peakKb = usage.ru_maxrss;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The child: reads the package or sets up the folder, and says what came of it.
int child(const std::string& mode, const fs::path& path) {
    try {
        if (mode == "--read") {
            const auto package = exchange::readBranchPackage(path);
            std::printf("read: %zu institutions, %zu rows", package.institutions.size(),
                        package.rows.size());
        } else {
            // Any mode other than --read sets up the folder from its institution file.
            db::Connection conn((path / "DBLUN7.db").string(), lun7::ProgramFolder::kDatabaseKey);
            importInstitutionFile(conn, path / "InfoScriptGenerate.xml");
            std::printf("imported");
        }
    } catch (const std::exception& e) {
        std::printf("refused: %s", e.what());
    }
    return 0;
}

// Reads at most 600 bytes; a missing file gives an empty string.
std::string outcomeOf(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    std::string text(600, '\0');
    text.resize(f ? std::fread(text.data(), 1, text.size(), f) : 0);
    if (f)
        std::fclose(f);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Exactly two arguments mark a child run; a parent run takes at most one, the filter.
        if (argc == 3)
            return child(argv[1], argv[2]);
        // An empty filter runs every case.
        const std::string only = argc > 1 ? argv[1] : "";

        std::string pattern = (fs::temp_directory_path() / "lun7-hostile-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        const fs::path dir = pattern;
        const fs::path delivered = fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db";

        for (const Case& c : cases()) {
            // A case runs when its name contains the filter as a substring.
            if (!only.empty() && std::string(c.name).find(only) == std::string::npos)
                continue;
            const fs::path text = dir / "document.xml";
            writeText(text, c.write);
            const double documentMb = double(fs::file_size(text)) / 1e6;
            ChildRun run;
            std::uintmax_t databaseSize = 0, inputSize = 0;
            const fs::path outcome = dir / "outcome.txt";
            // The child's standard output goes to a file for the outcome line.
            std::fflush(stdout);
            const int saved = dup(STDOUT_FILENO);
            std::FILE* out = std::fopen(outcome.c_str(), "wb");
            // Standard output now points at the outcome file, and the spawned child inherits it.
            dup2(fileno(out), STDOUT_FILENO);
            if (c.package) {
                const fs::path zip = dir / "izfmw2i.zip";
                writePackage(zip, text);
                // The plain document is removed before the child runs, so only the zip stays on
                // disk.
                fs::remove(text);
                inputSize = fs::file_size(zip);
                run = runChild({"--read", zip.string()});
                fs::remove(zip);
            } else {
                const fs::path folder = dir / "folder";
                fs::create_directory(folder);
                // overwrite_existing keeps a database left from an earlier case from stopping the
                // copy.
                fs::copy_file(delivered, folder / "DBLUN7.db",
                              fs::copy_options::overwrite_existing);
                // Moved to the name under which the child's import reads it.
                fs::rename(text, folder / "InfoScriptGenerate.xml");
                inputSize = fs::file_size(folder / "InfoScriptGenerate.xml");
                run = runChild({"--setup", folder.string()});
                // Measured before the folder is removed, so it reflects what the import left in
                // the database.
                databaseSize = fs::file_size(folder / "DBLUN7.db");
                fs::remove_all(folder);
            }
            // The child's output is flushed, standard output is restored from the saved
            // descriptor, and then the duplicate and the outcome file are closed.
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
            std::fclose(out);
            std::printf("%s\n  input %.2f MB (document %.1f MB): %.0f ms, peak %.1f MB", c.name,
                        double(inputSize) / 1e6, documentMb, run.ms, double(run.peakKb) / 1024);
            if (!c.package)
                std::printf(", database afterwards %.1f MB", double(databaseSize) / 1e6);
            // The outcome text is shown only after a normal exit with code 0.
            std::printf("\n  %s\n", run.code == 0 ? outcomeOf(outcome).c_str() : "child failed");
            std::fflush(stdout);
        }
        // The temporary directory is removed only when every case has finished without throwing.
        fs::remove_all(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lun7_hostile_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
