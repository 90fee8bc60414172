/*
 * Runs the program without its windows. runCli accepts an optional leading --dir, handles help and
 * version, and looks the command up in a table built once from the data commands here and several
 * other registrars. It then parses the remaining arguments into Options and runs the command's
 * handler. Each handler here reads its options and calls checkAllUsed before it opens the
 * Installation, so a misspelt or surplus option fails before the database is touched; results go
 * to out as TSV or single lines. Failures are exceptions: runCli turns a Refused into exit code 1
 * and any other std::exception into 2.
 */
#include "Cli.h"

#include "CliOptions.h"
#include "about/AboutFacts.h"
#include "backup/Backup.h"
#include "control/ControlModel.h"
#include "core/NumberText.h"
#include "core/ProgramFolder.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "entry/SectionData.h"
#include "entry/Totals.h"
#include "exchange/Hash.h"
#include "exchange/PackageReader.h"
#include "exchange/PackageWriter.h"
#include "institution/Branches.h"
#include "institution/Installation.h"
#include "output/OutputChecks.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>

namespace lun7 {

namespace {

using namespace cli;

// The range is checked on the 64-bit value, so --section 0 or any value beyond kSectionCount
// becomes a usage error, and only an accepted value is narrowed to int.
int sectionOption(const Options& opts) {
    const std::int64_t section = integerOption(opts, "section");
    if (section < 1 || section > schema::kSectionCount)
        throw UsageError("--section: нет раздела " + std::to_string(section) + " (1.." +
                         std::to_string(schema::kSectionCount) + ")");
    return static_cast<int>(section);
}

// The 0..7 range comes first, so the cast cannot wrap a large value into a small one: without it,
// 4294967297 narrowed to int would become 1. isValidVo then decides within the range.
int voOption(const Options& opts) {
    const std::int64_t vo = integerOption(opts, "vo");
    if (vo < 0 || vo > 7 || !schema::isValidVo(static_cast<int>(vo)))
        throw UsageError("--vo: нет формы обучения " + std::to_string(vo) + " (0, 1, 3, 5, 7)");
    return static_cast<int>(vo);
}

// Prints a TYPE_DB line, then one line per institution ordered by ID; the name, the one free-text
// column, goes through tsvField.
int cmdInfo(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    out << "TYPE_DB\t" << installation.typeDb() << "\n";
    db::Statement st(installation.connection(),
                     "SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION ORDER BY ID;");
    while (st.step())
        out << st.getText(0) << "\t" << st.getText(1) << "\t" << tsvField(st.getText(2)) << "\n";
    return 0;
}

// --branch-name is read before checkAllUsed so that it counts as used. Installation::start decides
// the next step. Quit becomes an error carrying its message, or "ошибка" without one.
// BranchNameDialog needs a name that checkBranchName does not refuse, and then creates the own
// branch record. MainWindow means the database is already set up. The final return covers a value
// outside the listed cases.
int cmdSetup(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    std::string branchName = opts.has("branch-name") ? opts.text("branch-name") : std::string();
    opts.checkAllUsed();
    Installation installation(folder);
    auto outcome = installation.start();
    switch (outcome.next) {
    case Installation::Next::Quit:
        throw std::runtime_error(outcome.message ? outcome.message->text : "ошибка");
    case Installation::Next::BranchNameDialog: {
        if (branchName.empty())
            throw UsageError("установка филиала: задайте --branch-name");
        if (auto refusal = checkBranchName(branchName))
            throw std::runtime_error(refusal->text);
        createOwnBranchRecord(installation.connection(), branchName);
        out << "Филиал создан\n";
        return 0;
    }
    case Installation::Next::MainWindow:
        out << "База данных настроена\n";
        return 0;
    }
    return 0;
}

// The form is always schema::kFormId; the institution must exist (checkInstitution) before missing
// rows are added, and the count added is printed.
int cmdSeed(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    SectionKey key;
    key.institution = integerOption(opts, "institution");
    key.form = schema::kFormId;
    key.section = sectionOption(opts);
    key.vo = voOption(opts);
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    checkInstitution(installation.connection(), key.institution);
    out << "добавлено строк: " << seedMissingRows(installation.connection(), key) << "\n";
    return 0;
}

// --section and --vo are optional filters. The header lists the key columns, then every value
// column from kFirstValueColumn to kLastValueColumn by name; each row follows in the same order.
int cmdDump(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::int64_t institution = integerOption(opts, "institution");
    std::optional<int> section, vo;
    if (opts.has("section"))
        section = sectionOption(opts);
    if (opts.has("vo"))
        vo = voOption(opts);
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    db::ReadTransaction snapshot(installation.connection()); // the check and the read: one state
    checkInstitution(installation.connection(), institution);
    const auto rows = dumpRows(installation.connection(), institution, section, vo);
    for (std::size_t i = 0; i < schema::kDataKeyColumns.size(); ++i)
        out << (i ? "\t" : "") << schema::kDataKeyColumns[i];
    for (int k = schema::kFirstValueColumn; k <= schema::kLastValueColumn; ++k)
        out << "\t" << schema::valueColumnName(k);
    out << "\n";
    for (const auto& r : rows) {
        out << r.id << "\t" << r.form << "\t" << r.vo << "\t" << r.section << "\t" << r.row << "\t"
            << r.dicVal;
        // A null value still gets its tab but no text, so the columns stay aligned and an empty
        // field means null.
        for (const auto& v : r.values) {
            out << "\t";
            if (v)
                out << numberText(*v);
        }
        out << "\n";
    }
    return 0;
}

// voOption accepts 0; updateTotals is still called for it, and the printed line states that form 0
// has no total rows.
int cmdTotals(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::int64_t institution = integerOption(opts, "institution");
    const int vo = voOption(opts);
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    checkInstitution(installation.connection(), institution);
    updateTotals(installation.connection(), institution, schema::kFormId, vo);
    if (vo == 0)
        out << "форма обучения 0: итоговых строк нет\n";
    else
        out << "итоги пересчитаны\n";
    return 0;
}

// The database's backup, dblun7.zip, into a folder; prints the archive's path.
// Another connection open is a refusal (exit code 2, as every error).
int cmdBackup(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::filesystem::path target = opts.text("out");
    opts.checkAllUsed();
    // Prints only the archive path from makeBackup's result.
    out << backup::makeBackup(folder, target).archive.string() << "\n";
    return 0;
}

// The database replaced by the backup in an archive, once the archive is
// checked; prints the success text and where the replaced database is kept.
int cmdRestore(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::filesystem::path archive = opts.positional("файл резервной копии");
    opts.checkAllUsed();
    const backup::RestoreResult result = backup::restoreBackup(folder, archive);
    out << result.message << "\n";
    // The line about the replaced database appears only when restoreBackup reports where it was
    // kept.
    if (!result.safetyCopy.empty())
        out << "прежняя БД: " << result.safetyCopy.string() << "\n";
    return 0;
}

// The protocol T_ERROR as TSV, in the order it was written; the exit code is
// 0 for an empty protocol and 1 for one with entries.
int cmdControl(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const bool all = opts.flag("all");
    std::optional<std::int64_t> institution;
    if (opts.has("institution"))
        institution = integerOption(opts, "institution");
    opts.checkAllUsed();
    // Exactly one of the two is required: with neither, false == false throws, and with both, true
    // == true throws.
    if (all == institution.has_value())
        throw UsageError("control: задайте --institution ID или --all");
    Installation installation(folder);
    installation.reconnect();
    if (all) {
        control::runControlForAll(installation.connection(), schema::kFormId);
    } else {
        checkInstitution(installation.connection(), *institution);
        // false means the institution has no data to check. The message has its '\r' characters
        // removed and is thrown as a runtime_error, so runCli exits with 2, as the help text for
        // control states.
        if (!control::runControl(installation.connection(), *institution, schema::kFormId)) {
            std::string message = control::kNoDataToCheck;
            std::erase(message, '\r');
            throw std::runtime_error(message);
        }
    }
    // printProtocol's result becomes the exit code.
    return printProtocol(installation.connection(), out);
}

// The data hash of an institution (consolidated: of the head and its
// branches), with the text it is the digest of on the line before.
int cmdHash(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::int64_t institution = integerOption(opts, "institution");
    const bool consolidated = opts.flag("consolidated");
    const bool withText = opts.flag("text");
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    db::ReadTransaction snapshot(installation.connection()); // the check and the read: one state
    checkInstitution(installation.connection(), institution);
    const std::string text =
        exchange::hashText(installation.connection(), institution, schema::kFormId, consolidated);
    if (withText)
        out << text << "\n";
    // The MD5 digest of the same text that --text prints on the line before.
    out << exchange::MD5(text) << "\n";
    return 0;
}

// The ministry package of the head of an institution, or the branch package,
// written into a folder whatever the data and the protocol.
// What the branch merge would read from a package: the institutions with
// their columns, then how many rows each section brings.
int cmdReadPackage(const ProgramFolder&, const Options& opts, std::ostream& out) {
    // The program folder is not used: only the package file is read. Each institution prints one
    // name-tab-value line per non-null column, followed by a blank line. Rows are then counted per
    // section in a std::map, so sections print in ascending number; a section is named by its code
    // when sectionInfo knows it, otherwise by its number.
    const std::string file = opts.positional("файл пакета");
    opts.checkAllUsed();
    const exchange::BranchPackage package = exchange::readBranchPackage(file);
    out << "учреждений: " << package.institutions.size() << "\n";
    for (const auto& inst : package.institutions) {
        for (std::size_t c = 0; c < exchange::kBranchInstitutionColumns.size(); ++c) {
            const db::Value& v = inst.values[c];
            if (db::isNull(v))
                continue;
            out << exchange::kBranchInstitutionColumns[c] << "\t" << tsvField(db::toText(v))
                << "\n";
        }
        out << "\n";
    }
    std::map<int, std::size_t> perSection;
    for (const auto& row : package.rows)
        ++perSection[row.section];
    out << "строк: " << package.rows.size() << "\n";
    for (const auto& [section, count] : perSection) {
        const schema::SectionInfo* info = schema::sectionInfo(section);
        out << "раздел " << (info ? std::string(info->code) : std::to_string(section)) << "\t"
            << count << "\n";
    }
    return 0;
}

// The options of write-package and package: --institution ID (the
// ministry package of its head) or --branch, and --out FOLDER.
struct PackageOptions {
    // Set by --branch, a flag that takes no value.
    bool branch = false;
    std::optional<std::int64_t> institution;
    std::filesystem::path target;
};

// --out is required. With neither --branch nor --institution the command is a usage error. Both
// may be given; the callers then write the branch package, but the institution is still checked
// first.
PackageOptions packageOptions(const Options& opts, const std::string& command) {
    PackageOptions p;
    p.branch = opts.flag("branch");
    if (opts.has("institution"))
        p.institution = integerOption(opts, "institution");
    p.target = opts.text("out");
    opts.checkAllUsed();
    if (!p.branch && !p.institution)
        throw UsageError(command + ": задайте --institution ID или --branch");
    return p;
}

int cmdWritePackage(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    // Named binding of PackageOptions' three fields in declaration order.
    const auto [branch, institution, target] = packageOptions(opts, "write-package");
    Installation installation(folder);
    installation.reconnect();
    // The check, the head and the document from one state; the archive is
    // made under it too, which only makes another program's write wait a
    // little longer.
    db::ReadTransaction snapshot(installation.connection());
    if (institution)
        checkInstitution(installation.connection(), *institution);
    // --branch writes the branch package of the whole installation; otherwise the ministry package
    // of the head that headOf finds for the institution.
    const exchange::PackageResult result =
        branch ? exchange::writeBranchPackage(installation.connection(), schema::kFormId, target)
               : exchange::writeMinistryPackage(
                     installation.connection(),
                     exchange::headOf(installation.connection(), *institution), schema::kFormId,
                     target);
    out << result.archive.string() << "\n";
    return 0;
}

// The package command as the program's output commands run it: the
// preconditions first (output/OutputChecks.h), with the institution as the
// one chosen in the main window; a refusal prints the protocol when it comes
// from the protocol and ends with the message, else the package is written as
// write-package writes it.
int cmdPackage(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const auto [branch, institution, target] = packageOptions(opts, "package");
    Installation installation(folder);
    installation.reconnect();
    db::Connection& conn = installation.connection();
    if (institution)
        checkInstitution(conn, *institution);
    // The preconditions run before any writing; a failed check writes nothing.
    const output::OutputCheck check =
        branch ? output::checkBranchPackage(conn, schema::kFormId)
               : output::checkMinistryPackage(conn, *institution, schema::kFormId);
    if (!check.passed()) {
        // The protocol goes to out only when the refusal comes from it; the message follows on
        // err.
        if (check.showAllProtocol)
            printProtocol(conn, out);
        std::string message = check.message ? check.message->text : std::string();
        std::erase(message, '\r');
        // Refused makes runCli exit with 1, not 2; '\r' is removed from the message first, as in
        // cmdControl.
        throw Refused(message);
    }
    db::ReadTransaction snapshot(conn); // the head and the document: one state
    const exchange::PackageResult result =
        branch ? exchange::writeBranchPackage(conn, schema::kFormId, target)
               : exchange::writeMinistryPackage(conn, exchange::headOf(conn, *institution),
                                                schema::kFormId, target);
    out << result.archive.string() << "\n";
    return 0;
}

} // namespace

// Each entry maps a command name to its usage line, help text, handler and, where present, the
// names of its flags, the options that take no value; runCli hands those flags to Options.
void cli::addDataCommands(CommandTable& table) {
    table.insert({
        {"info", {"info", "тип установки и список учреждений (ID, PARENT_ID, NAME)", cmdInfo}},
        {"setup",
         {"setup [--branch-name NAME]",
          "первоначальная настройка: учреждения из InfoScriptGenerate.xml или филиал с именем NAME",
          cmdSetup}},
        {"seed",
         {"seed --institution ID --section S --vo VO",
          "недостающие строки раздела S (1..19) учреждения ID, форма обучения VO (0, 1, 3, 5, "
          "7), с нулями; печатает, сколько строк добавлено",
          cmdSeed}},
        {"dump",
         {"dump --institution ID [--section S] [--vo VO]",
          "строки T_DATA учреждения ID (раздела S, формы обучения VO) по ключу, через табуляцию; "
          "пустое значение - пустое поле",
          cmdDump}},
        {"totals",
         {"totals --institution ID --vo VO",
          "пересчитать итоговые строки разделов 2.1.1-2.1.3, 2.9 (только очная форма) и 2.10 "
          "учреждения ID по строкам классификаторов, форма обучения VO (1, 3, 5, 7; 0 - ничего)",
          cmdTotals}},
        {"backup",
         {"backup --out ПАПКА",
          "резервная копия БД: dblun7.zip (DBLUN7.db без пароля) в ПАПКУ, прочие файлы архива "
          "сохраняются; печатает путь архива; при активных подключениях к БД - отказ, код 2",
          cmdBackup}},
        {"restore",
         {"restore ФАЙЛ",
          "восстановить БД из резервной копии ФАЙЛ (dblun7.zip) после её проверки; прежняя БД "
          "остаётся рядом как DBLUN7.db.before-restore-ДАТА-ВРЕМЯ; ошибка архива или активные "
          "подключения к БД - код 2, БД не изменена",
          cmdRestore}},
        {"control",
         {"control --institution ID | --all",
          "контроль данных учреждения ID (или всех учреждений с данными, как перед выходным "
          "файлом): протокол T_ERROR через табуляцию; код 0 - ошибок нет, 1 - есть ошибки, "
          "2 - нет данных или ошибка",
          cmdControl,
          {"all"}}},
        {"hash",
         {"hash --institution ID [--consolidated] [--text]",
          "хэш данных учреждения ID (--consolidated: головного ID с филиалами): 32 "
          "шестнадцатеричные "
          "цифры MD5; --text: строкой выше текст, от которого он взят",
          cmdHash,
          {"consolidated", "text"}}},
        {"read-package",
         {"read-package ФАЙЛ",
          "прочитать пакет филиала (zip с паролем) как при загрузке данных филиала: учреждения, "
          "затем число строк по разделам; ошибка пакета - код 2",
          cmdReadPackage}},
        {"write-package",
         {"write-package --institution ID --out ПАПКА | --branch --out ПАПКА",
          "выходной файл для Оргтекс головного учреждения ID (--branch: данные для головного ОУ, "
          "izfmw2i.zip) в ПАПКУ без предварительных проверок; печатает путь архива",
          cmdWritePackage,
          {"branch"}}},
        {"package",
         {"package --institution ID --out ПАПКА | --branch --out ПАПКА",
          "выходной файл как по команде программы: сначала условия (данные головного учреждения "
          "ID и его обязательные разделы, для --branch - данные хоть одного учреждения) и "
          "контроль всех учреждений с данными; отказ - сообщение, протокол через табуляцию, "
          "код 1; иначе пакет в ПАПКУ, как write-package, печатает путь архива",
          cmdPackage,
          {"branch"}}},
    });
}

namespace {

// The table is built on first use and then reused for help and for every lookup.
const cli::CommandTable& commands() {
    static const cli::CommandTable table = [] {
        cli::CommandTable t;
        cli::addDataCommands(t);
        cli::addUploadCommands(t);
        cli::addMergeCommands(t);
        cli::addInstitutionCommands(t);
        cli::addPrintCommands(t);
        cli::addExportCommands(t);
        cli::addCellCommands(t);
        return t;
    }();
    return table;
}

// Lists the global options, then each command's usage and help in the table's iteration order.
void printHelp(std::ostream& out) {
    out << "Использование: lun7cli [--dir ПАПКА] КОМАНДА [ПАРАМЕТРЫ]\n"
           "  --dir ПАПКА   папка программы (по умолчанию папка lun7cli)\n"
           "  --version     версия программы\n\n"
           "Команды:\n";
    for (const auto& [name, cmd] : commands())
        out << "  " << cmd.usage << "\n      " << cmd.help << "\n";
}

} // namespace

// --dir is recognised only as the first argument. For example, lun7cli --dir D dump --institution
// 5 sets the folder to D and finds dump at index 2, and Options reads from index 3 on. Help ends
// with 0 and ignores anything after it; --version must be the last argument.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::filesystem::path& defaultDir) {
    try {
        std::filesystem::path dir = defaultDir;
        std::size_t i = 0;
        if (i < args.size() && args[i] == "--dir") {
            if (i + 1 >= args.size())
                throw UsageError("после --dir нужна папка");
            dir = args[i + 1];
            i += 2;
        }
        if (i >= args.size())
            throw UsageError("не задана команда (lun7cli --help)");
        if (args[i] == "--help" || args[i] == "-h" || args[i] == "help") {
            printHelp(out);
            return 0;
        }
        if (args[i] == "--version") {
            if (i + 1 < args.size())
                throw UsageError("после --version ничего не задаётся");
            out << "lun7cli " << about::programVersion() << "\n";
            return 0;
        }
        auto it = commands().find(args[i]);
        if (it == commands().end())
            throw UsageError("неизвестная команда: " + args[i] + " (lun7cli --help)");
        Options opts(args, i + 1, it->second.flags);
        return it->second.run(ProgramFolder(dir), opts, out);
    } catch (const Refused& e) {
        err << "lun7cli: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "lun7cli: " << e.what() << "\n";
        return 2;
    }
}

} // namespace lun7
