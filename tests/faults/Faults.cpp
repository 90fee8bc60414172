/*
 * Builds the write paths of lun7cli that the fault suites break, and judges what a broken run
 * leaves behind. preparePaths runs the program to make template installations and input files
 * under tools.base, and returns the paths that start from them. For each run, makeScene copies a
 * path's templates into a fresh folder. calibrate runs the path once whole, under the preload
 * library that counts file-changing calls, and records the reference state: digests before and
 * after, file names, the old archive and the calls near flushes and name changes. checkScene then
 * compares a killed or failed scene with that reference, and checkRecovery runs the path again to
 * see the program get back on its feet.
 */
#include "Faults.h"

#include "bench/BenchInstallation.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "entry/SectionData.h"
#include "exchange/Hash.h"
#include "exchange/PackageFormat.h"
#include "exchange/PackageReader.h"
#include "institution/Branches.h"
#include "schema/DataTable.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

namespace lun7::faults {

namespace {

using Clock = std::chrono::steady_clock;

// The institution of the realistic installation whose cells, totals and
// title page the paths change, the branch a replacement overwrites and the
// one deleted.
constexpr const char* kInstitution = "5";
// The realistic installation must hold both branches, since the merge replaces one and the delete
// path removes the other.
constexpr const char* kReplacedBranch = "7";
constexpr const char* kDeletedBranch = "9";

// Copies into the target even when it already holds files, so a template can be laid over an
// existing folder; files with the same name are overwritten.
void copyFolder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A run killed by a signal counts as failed too; its code is then the signal number, not an exit
// status.
void requireCompleted(const CliRun& run, const std::string& what) {
    if (!run.exited || run.code != 0)
        throw std::runtime_error(what + " failed (" + std::to_string(run.code) + "): " + run.err +
                                 run.out);
}

// Every run names its folder with --dir, so the program never touches anything outside the scene;
// args is taken by value and returned with the two words in front.
std::vector<std::string> withDir(const fs::path& prog, std::vector<std::string> args) {
    args.insert(args.begin(), {"--dir", prog.string()});
    return args;
}

// The branch installation: its own record 9999 with the full data of one
// institution of the realistic installation.
void makeBranchInstallation(const fs::path& realistic, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / "branch" / "DBLUN7.db", folder / "DBLUN7.db");
    db::Connection source((realistic / "DBLUN7.db").string(), ProgramFolder::kDatabaseKey);
    // The rows are read from the realistic database while it is still unchanged; the branch
    // connection is opened only after they are all in memory.
    const auto rows = dumpRows(source, 2, std::nullopt, std::nullopt);
    db::Connection branch((folder / "DBLUN7.db").string(), ProgramFolder::kDatabaseKey);
    createOwnBranchRecord(branch, "Филиал в г. Ирбит");
    // All rows go in through one transaction, so the branch database receives them together at the
    // commit below.
    db::Transaction tx(branch);
    // The parameters are named and bound by name below, one name per key column and per value
    // column.
    db::Statement insert(branch, "INSERT INTO T_DATA VALUES (" + schema::keyColumnList(":") + ", " +
                                     schema::valueColumnList(":{}") + ");");
    for (const auto& r : rows) {
        // The bindings are reset for each row, so no value from the previous row can stay bound.
        insert.clearParameters();
        // Each row is moved under record 9999 and keeps its form, vo, section, row and dicVal.
        schema::bindKey(insert, 9999, r.form, r.vo, r.section, r.row, r.dicVal);
        for (int c = schema::kFirstValueColumn; c <= schema::kLastValueColumn; ++c) {
            // values is indexed from zero at kFirstValueColumn; for example, column
            // kFirstValueColumn + 2 reads values[2].
            const auto& v = r.values[std::size_t(c - schema::kFirstValueColumn)];
            const std::string name = ":" + schema::valueColumnName(c);
            // An empty value is stored as NULL, not as zero or empty text, so the branch matches
            // the source cell for cell.
            if (v)
                insert.bind(name, *v);
            else
                insert.bindNull(name);
        }
        insert.exec();
    }
    tx.commit();
}

// Every entry of the archive read to its end: libzip compares each entry's
// checksum there, so a cut-off or mixed archive fails.
std::string archiveFault(const fs::path& path, const std::string& password) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's directory against its entries at open time,
    // so a cut-off central directory already fails here.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        return "does not open as a zip archive: " + text;
    }
    std::string fault;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // A count of -1 (an error) and a count of zero are both faults; the loop below then does not
    // run.
    if (count <= 0)
        fault = "holds no entry";
    std::array<char, 65536> buffer;
    for (zip_int64_t i = 0; i < count && fault.empty(); ++i) {
        // An empty password opens the entries unencrypted, which is how the backup archive is
        // read.
        zip_file_t* file = zip_fopen_index_encrypted(zip, zip_uint64_t(i), 0,
                                                     password.empty() ? nullptr : password.c_str());
        if (!file) {
            fault = std::string("entry does not open: ") + zip_strerror(zip);
            break;
        }
        zip_int64_t n;
        // The data is read and thrown away; only reaching the end matters, because that is where
        // the checksum is compared.
        while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
        }
        if (n < 0)
            fault = std::string("entry does not read: ") + zip_file_strerror(file);
        zip_fclose(file);
    }
    zip_discard(zip);
    // An empty string means every entry was read through without error.
    return fault;
}

} // namespace

// A file that does not exist reads as an empty string, with no error; calibrate and checkScene
// rely on this.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool temporaryName(const std::string& name) {
    return name.starts_with(".lun7-");
}

CliRun runCli(const Tools& tools, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, std::optional<double> killAfterMs) {
    const fs::path outFile = tools.base / "cli-stdout";
    const fs::path errFile = tools.base / "cli-stderr";
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // In the child, standard output and error are sent to files under tools.base, so each run
    // overwrites what the previous run left there.
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            ::_exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The variables are set only in the child, on top of the environment it inherits, so
        // LD_PRELOAD never reaches the harness itself.
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string program = tools.cli.string();
        argv.push_back(program.data());
        // execv needs writable char pointers, so the arguments are copied into strings the child
        // owns.
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        const std::string text =
            "lun7_faults: cannot start " + program + ": " + std::strerror(errno) + "\n";
        // Descriptor 2 is already the error file at this point, so the message reaches run.err,
        // where the parent checks for it below.
        [[maybe_unused]] const ssize_t ignored = ::write(2, text.data(), text.size());
        ::_exit(127);
    }
    int status = 0;
    // The parent polls every 200 microseconds until the deadline; for example, killAfterMs 2.5
    // gives a deadline 2500 microseconds after the start. On expiry it kills the child and reaps
    // it, so no zombie is left behind.
    if (killAfterMs) {
        const auto deadline =
            Clock::now() + std::chrono::microseconds(std::int64_t(*killAfterMs * 1000));
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (Clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    } else {
        ::waitpid(pid, &status, 0);
    }
    CliRun run;
    run.exited = WIFEXITED(status);
    // For a killed child, exited is false and code holds the signal number, e.g. 9 for SIGKILL.
    run.code = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    // lun7cli that could not be started (a build replacing it meanwhile) is
    // the harness's trouble, not a fault of the program.
    if (run.exited && run.code == 127 && run.err.starts_with("lun7_faults: "))
        throw std::runtime_error(run.err);
    return run;
}

std::vector<WritePath> preparePaths(const Tools& tools) {
    const fs::path templates = tools.base / "templates";
    const fs::path inputs = tools.base / "inputs";
    fs::create_directories(templates);
    fs::create_directories(inputs);
    // Template preparation runs without LD_PRELOAD, so none of these runs is counted or broken.
    const std::map<std::string, std::string> noEnv;
    auto cli = [&](const fs::path& prog, std::vector<std::string> args, const std::string& what) {
        const CliRun run = runCli(tools, withDir(prog, std::move(args)), noEnv);
        requireCompleted(run, what);
        return run;
    };

    // The realistic head installation.
    const fs::path realistic = templates / "realistic";
    fs::create_directories(realistic);
    fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db", realistic / "DBLUN7.db");
    {
        db::Connection conn((realistic / "DBLUN7.db").string(), ProgramFolder::kDatabaseKey);
        bench::fill(conn);
    }
    // The same installation a little changed: a value typed, a setting, the
    // protocol of one institution. Its backup is what the restore brings
    // back, and its archives are the good old ones the writes replace.
    const fs::path changed = templates / "changed";
    copyFolder(realistic, changed);
    cli(changed,
        {"set", "--institution", kInstitution, "--vo", "1", "--section", "6", "--row", "1",
         "--column", "3", "--value", "4321"},
        "set on the changed copy");
    cli(changed, {"config", "set", "upload-host", "stat.example.org"}, "config set");
    // The backup writes dblun7.zip into inputs, which is both the restore's input and the old
    // archive of the backup path.
    cli(changed, {"backup", "--out", inputs.string()}, "backup of the changed copy");
    const fs::path outMinistry = templates / "out-ministry";
    fs::create_directories(outMinistry);
    const CliRun ministry =
        cli(changed, {"write-package", "--institution", "1", "--out", outMinistry.string()},
            "ministry package of the changed copy");
    // The first line of the program's output is taken as the package path, and only its file name
    // is kept, since each scene has its own output folder.
    const std::string ministryName =
        fs::path(ministry.out.substr(0, ministry.out.find('\n'))).filename().string();
    const fs::path outBackup = templates / "out-backup";
    fs::create_directories(outBackup);
    fs::copy_file(inputs / "dblun7.zip", outBackup / "dblun7.zip");

    // The branch installation, its package (the merge's input) and an older
    // package of it in its output folder.
    const fs::path branch = templates / "branch";
    makeBranchInstallation(realistic, branch);
    cli(branch, {"write-package", "--branch", "--out", inputs.string()}, "branch package");
    const fs::path outBranch = templates / "out-branch";
    fs::create_directories(outBranch);
    // The set after the package changes the branch, so the next package written from it differs
    // from this older copy in out-branch.
    fs::copy_file(inputs / "izfmw2i.zip", outBranch / "izfmw2i.zip");
    cli(branch,
        {"set", "--institution", "9999", "--vo", "1", "--section", "6", "--row", "1", "--column",
         "3", "--value", "55"},
        "set on the branch");

    // A head installation at its first start: the delivered database and
    // the institution file.
    const fs::path firstStart = templates / "first-start";
    fs::create_directories(firstStart);
    fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db", firstStart / "DBLUN7.db");
    fs::copy_file(fs::path(LUN7_SAMPLES_DIR) / "InfoScriptGenerate.xml",
                  firstStart / "InfoScriptGenerate.xml");

    const std::string package = (inputs / "izfmw2i.zip").string();
    const std::string password = exchange::kPackagePassword;
    using Args = std::vector<std::string>;
    std::vector<WritePath> paths;
    // Twelve paths are added, fewer than the sixteen reserved, so the vector never reallocates and
    // the references kept below stay valid.
    paths.reserve(16); // the references add returns stay valid
    auto add = [&](std::string name, std::string description, const fs::path& prog,
                   std::function<Args(const Scene&)> args) -> WritePath& {
        WritePath& p = paths.emplace_back();
        p.name = std::move(name);
        p.description = std::move(description);
        p.progTemplate = prog;
        p.args = std::move(args);
        return p;
    };
    add("cell", "a typed value committed (set)", realistic, [](const Scene&) {
        return Args{"set",   "--institution", kInstitution, "--vo",     "1", "--section",
                    "6",     "--row",         "2",          "--column", "4", "--value",
                    "1234,5"};
    });
    add("totals", "the totals step (totals)", realistic, [](const Scene&) {
        return Args{"totals", "--institution", kInstitution, "--vo", "1"};
    });
    add("control", "the control run writing its protocol (control)", realistic, [](const Scene&) {
        return Args{"control", "--institution", kInstitution};
    }).completedCodes = {0, 1};
    WritePath& ministryPath =
        add("ministry-package", "the ministry package over a good one (write-package)", realistic,
            [](const Scene& s) {
                return Args{"write-package", "--institution", "1", "--out", s.out.string()};
            });
    ministryPath.outTemplate = outMinistry;
    // The archive's name, its password, and whether it is a branch package, which checkScene also
    // parses.
    ministryPath.archive = {ministryName, password, false};
    WritePath& branchPath =
        add("branch-package", "the branch package over a good one (write-package --branch)", branch,
            [](const Scene& s) {
                return Args{"write-package", "--branch", "--out", s.out.string()};
            });
    branchPath.outTemplate = outBranch;
    branchPath.archive = {"izfmw2i.zip", password, true};
    add("merge-add", "a branch added from its package (merge --add)", realistic,
        [package](const Scene&) {
            return Args{"merge", package, "--add", "1"};
        });
    add("merge-replace", "a branch replaced from a package (merge --replace)", realistic,
        [package](const Scene&) {
            return Args{"merge", package, "--replace", "1", "--into", kReplacedBranch};
        });
    WritePath& backupPath =
        add("backup", "the backup over a good one (backup)", realistic, [](const Scene& s) {
            return Args{"backup", "--out", s.out.string()};
        });
    backupPath.outTemplate = outBackup;
    backupPath.archive = {"dblun7.zip", "", false};
    add("restore", "the restore of a backup (restore)", realistic, [](const Scene& s) {
        // The backup is read from the shared inputs folder, which makeScene does not copy or wipe.
        return Args{"restore", (s.inputs / "dblun7.zip").string()};
    }).restore = true;
    add("requisites", "title-page fields of an institution (institution set)", realistic,
        [](const Scene&) {
            return Args{"institution",
                        "set",
                        kInstitution,
                        "OKPO=12345678",
                        "Responsible_Fio=Иванова И. И.",
                        "Responsible_Tel=(343) 375-44-44"};
        });
    add("delete-branch", "a branch deleted with its rows (institution delete-branch)", realistic,
        [](const Scene&) {
            return Args{"institution", "delete-branch", kDeletedBranch};
        });
    add("first-start", "the first start's import of the institutions (setup)", firstStart,
        [](const Scene&) { return Args{"setup"}; });
    return paths;
}

Scene makeScene(const WritePath& path, const fs::path& folder, const fs::path& inputs) {
    std::error_code ignored;
    // Whatever an earlier run left in the folder is removed first; a missing folder is not an
    // error.
    fs::remove_all(folder, ignored);
    Scene scene{folder / "prog", folder / "out", inputs};
    copyFolder(path.progTemplate, scene.prog);
    fs::create_directories(scene.out);
    // The old archives are laid into the output folder, so the run writes over a good archive.
    if (path.outTemplate)
        copyFolder(*path.outTemplate, scene.out);
    return scene;
}

// A database that fails integrity_check, or does not open, gets an error and no digest; otherwise
// the digest covers the rows of four tables in a fixed order, so equal contents give equal
// digests.
DatabaseState databaseState(const fs::path& prog) {
    DatabaseState state;
    try {
        db::Connection conn((prog / "DBLUN7.db").string(), ProgramFolder::kDatabaseKey);
        {
            db::Statement check(conn, "PRAGMA integrity_check;");
            std::string result;
            while (check.step())
                result += check.getText(0) + "\n";
            // Anything other than the single line "ok" counts as damage, including several lines
            // of reported problems.
            if (result != "ok\n") {
                state.error = "integrity_check: " + result;
                return state;
            }
        }
        std::string text;
        for (const char* table : {"T_INSTITUTION", "T_DATA", "T_ERROR", "T_SETTING"}) {
            db::Statement st(conn, std::string("SELECT * FROM ") + table + ";");
            const int columns = st.columnCount();
            // T_DATA by its key, which its index holds; the small tables by
            // every column.
            std::string order = schema::keyColumnList();
            // The other tables are ordered by every column position; for three columns, order
            // becomes "1, 2, 3".
            if (std::string_view(table) != "T_DATA") {
                order.clear();
                for (int c = 1; c <= columns; ++c)
                    order += (c > 1 ? ", " : "") + std::to_string(c);
            }
            db::Statement sorted(conn, std::string("SELECT * FROM ") + table + " ORDER BY " +
                                           order + ";");
            text += table;
            text += "\n";
            while (sorted.step()) {
                for (int c = 0; c < columns; ++c) {
                    // NULL is written as byte 1, so a NULL cell and an empty text cell give
                    // different digests; tabs and newlines separate the cells and rows.
                    text += sorted.isNull(c) ? std::string("\x01") : sorted.getText(c);
                    text += '\t';
                }
                text += '\n';
            }
        }
        state.digest = exchange::MD5(text);
    } catch (const std::exception& e) {
        state.error = std::string("the database does not open: ") + e.what();
    }
    return state;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing folder yields an empty set instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// One whole run of the path under the counting library, with no kill and no failure, gives the
// reference that every faulted run of the same path is checked against.
Outcome calibrate(const Tools& tools, const WritePath& path, const fs::path& work) {
    Outcome o;
    const Scene scene = makeScene(path, work, tools.base / "inputs");
    const DatabaseState before = databaseState(scene.prog);
    if (!before.error.empty())
        throw std::runtime_error(path.name + ": " + before.error);
    o.before = before.digest;
    o.progNames = namesIn(scene.prog);
    o.outNames = namesIn(scene.out);
    if (!path.archive.name.empty() && fs::exists(scene.out / path.archive.name))
        o.oldArchive = readFile(scene.out / path.archive.name);
    const fs::path countFile = tools.base / "io-calls";
    const fs::path traceFile = tools.base / "io-trace";
    // A stale count is removed, so a run that writes no count reads as zero rather than as the
    // previous path's number.
    fs::remove(countFile);
    const auto start = Clock::now();
    const CliRun run = runCli(tools, withDir(scene.prog, path.args(scene)),
                              {{"LD_PRELOAD", tools.shim.string()},
                               {"LUN7_FAULT_COUNT_FILE", countFile.string()},
                               {"LUN7_FAULT_TRACE", traceFile.string()}});
    o.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!run.exited || !path.completedCodes.count(run.code))
        throw std::runtime_error(path.name + ": the whole run failed (" + std::to_string(run.code) +
                                 "): " + run.err + run.out);
    // The "0" in front turns an empty file into zero; for "143\n" it parses "0143" as 143.
    o.ioCalls = std::stol("0" + readFile(countFile));
    {
        std::ifstream trace(traceFile);
        std::string line;
        std::set<long> key;
        static const std::set<std::string> dataWrites = {"write",  "pwrite",  "pwrite64",
                                                         "writev", "pwritev", "fwrite"};
        while (std::getline(trace, line)) {
            std::istringstream words(line);
            long n = 0;
            std::string name;
            words >> n >> name;
            // Each call that is not a plain data write (a flush, close, truncation or name change)
            // is marked, along with the calls on either side, clipped to 1 to ioCalls; an fsync at
            // call 40 marks 39, 40 and 41.
            if (n > 0 && !dataWrites.count(name))
                for (long k : {n - 1, n, n + 1})
                    if (k >= 1 && k <= o.ioCalls)
                        key.insert(k);
        }
        o.keyCalls.assign(key.begin(), key.end());
    }
    const DatabaseState after = databaseState(scene.prog);
    // A whole run must leave a sound database and a readable archive, or the path itself is broken
    // and no faulted run can be judged.
    if (!after.error.empty())
        throw std::runtime_error(path.name + " after a whole run: " + after.error);
    o.after = after.digest;
    if (!path.archive.name.empty()) {
        const std::string fault =
            archiveFault(scene.out / path.archive.name, path.archive.password);
        if (!fault.empty())
            throw std::runtime_error(path.name + ": the archive of a whole run " + fault);
    }
    return o;
}

std::vector<std::string> checkScene(const WritePath& path, const Scene& scene,
                                    const Outcome& reference, bool* stateAfter) {
    // Each fault is one line of text; an empty result means the scene holds an acceptable state.
    std::vector<std::string> faults;
    // The files first: opening the database may remove its journal.
    for (const auto& [folder, known, what] :
         {std::tuple{scene.prog, reference.progNames, "program folder"},
          std::tuple{scene.out, reference.outNames, "output folder"}}) {
        for (const std::string& name : namesIn(folder)) {
            // Names present before the run, temporary files and the database journal are allowed
            // in both folders.
            if (known.count(name) || temporaryName(name) || name == "DBLUN7.db-journal")
                continue;
            if (folder == scene.out && name == path.archive.name)
                continue;
            if (path.restore && folder == scene.prog &&
                name.starts_with("DBLUN7.db.before-restore-"))
                continue;
            faults.push_back(std::string(what) + ": unexpected file \"" + name + "\"");
        }
    }
    if (!path.archive.name.empty()) {
        const fs::path archive = scene.out / path.archive.name;
        // A missing archive is a fault only when a good old one was there before the run.
        if (!fs::exists(archive)) {
            if (!reference.oldArchive.empty())
                faults.push_back("the old archive " + path.archive.name + " is gone");
        } else if (readFile(archive) != reference.oldArchive) {
            const std::string fault = archiveFault(archive, path.archive.password);
            if (!fault.empty())
                faults.push_back("the archive in place " + fault);
            else if (path.archive.branchPackage) {
                try {
                    exchange::readBranchPackage(archive);
                } catch (const std::exception& e) {
                    faults.push_back(std::string("the package in place does not read: ") +
                                     e.what());
                }
            }
        }
    }
    const DatabaseState state = databaseState(scene.prog);
    if (!state.error.empty())
        faults.push_back(state.error);
    else if (state.digest != reference.before && state.digest != reference.after)
        faults.push_back("the database holds neither the state before nor the state after");
    // stateAfter is true only when the run changes the database and the scene already holds the
    // changed state; for a path that changes nothing it stays false.
    if (stateAfter)
        *stateAfter = state.error.empty() && state.digest == reference.after &&
                      reference.after != reference.before;
    return faults;
}

std::vector<std::string> checkRecovery(const Tools& tools, const WritePath& path,
                                       const Scene& scene) {
    std::vector<std::string> faults;
    // The repeat run has no LD_PRELOAD, so nothing in it is counted or broken.
    const CliRun run = runCli(tools, withDir(scene.prog, path.args(scene)), {});
    if (!run.exited || !path.completedCodes.count(run.code)) {
        faults.push_back("the next run fails (" + std::to_string(run.code) + "): " + run.err);
        return faults;
    }
    // A restore's temporary copy lies in the program folder, a package's or
    // a backup's in the output folder; the next write there removes them.
    const fs::path swept = path.restore ? scene.prog : scene.out;
    for (const std::string& name : namesIn(swept))
        if (temporaryName(name))
            faults.push_back("temporary file \"" + name + "\" left after the next run");
    return faults;
}

} // namespace lun7::faults
