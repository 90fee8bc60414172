// lun7cli merge: the branch data merge of the head installation without its
// window: the lists the window shows, "Добавить филиал" and "Заменить данные
// филиала" with the comparison the window shows before it.
#include "CliOptions.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Transaction.h"
#include "exchange/BranchMerge.h"
#include "exchange/PackageReader.h"
#include "exchange/PackageWriter.h"
#include "institution/Installation.h"
#include "schema/Domains.h"

#include <optional>
#include <ostream>

namespace lun7::cli {

namespace {

// The N-th read branch (from 1) as an index of the package.
std::size_t readBranchIndex(const exchange::BranchPackage& package, std::int64_t n,
                            const std::string& option) {
    const auto count = static_cast<std::int64_t>(package.institutions.size());
    // An empty package is a refusal carrying the package's own message, not a usage error.
    if (count == 0)
        throw Refused(exchange::noBranchInPackageMessage().text);
    // N counts from 1. With 2 branches in the file, --add 3 fails here, and --add 1 returns index
    // 0.
    if (n < 1 || n > count)
        throw UsageError(option + ": в файле нет филиала " + std::to_string(n) +
                         " (филиалов: " + std::to_string(count) + ")");
    return static_cast<std::size_t>(n - 1);
}

// Prints two tab-separated tables: the package's branches with a fixed set of requisite columns
// plus their row count, then the database branches of schema::kFormId with a data flag.
void printLists(db::Connection& conn, const exchange::BranchPackage& package, std::ostream& out) {
    static constexpr std::string_view kShown[] = {
        "NAME", "OKPO", "POST", "Responsible_Position", "Responsible_Fio", "Responsible_Tel",
        "Data"};
    out << "Филиалы в файле:\nN";
    for (std::string_view column : kShown)
        out << "\t" << column;
    out << "\tСтрок\n";
    for (std::size_t i = 0; i < package.institutions.size(); ++i) {
        out << i + 1;
        for (std::string_view column : kShown)
            out << "\t" << tsvField(db::toText(package.institutions[i].value(column)));
        out << "\t" << exchange::rowCountOf(package, i) << "\n";
    }
    out << "Филиалы в БД:\nID\tPARENT_ID\tNAME\tНаличие данных\n";
    for (const exchange::DatabaseBranch& b : exchange::databaseBranches(conn, schema::kFormId))
        out << b.id << "\t" << b.parentId << "\t" << tsvField(b.name) << "\t"
            << (b.hasData ? "Есть" : "Нет") << "\n";
}

int cmdMerge(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::string file = opts.positional("файл пакета");
    const bool list = opts.flag("list");
    const bool diffOnly = opts.flag("diff-only");
    std::optional<std::int64_t> add, replace, into, head;
    if (opts.has("add"))
        add = integerOption(opts, "add");
    if (opts.has("replace"))
        replace = integerOption(opts, "replace");
    if (opts.has("into"))
        into = integerOption(opts, "into");
    if (opts.has("head"))
        head = integerOption(opts, "head");
    opts.checkAllUsed();
    // Exactly one of --list, --add and --replace is allowed. For example, "--add 1 --replace 2"
    // sums to 2 and is refused.
    if (int(list) + int(add.has_value()) + int(replace.has_value()) != 1)
        throw UsageError("merge: задайте --list, --add N или --replace N --into ID");
    // --into is required with --replace and forbidden without it.
    if (replace.has_value() != into.has_value())
        throw UsageError("merge: --into ID задаётся вместе с --replace N");
    if (diffOnly && !replace)
        throw UsageError("merge: --diff-only задаётся вместе с --replace N");
    if (list && head)
        throw UsageError("merge: --head задаётся вместе с --add или --replace");

    // The package is read before the installation is opened, so an unreadable file fails without
    // touching the database.
    const exchange::BranchPackage package = exchange::readBranchPackage(file);
    Installation installation(folder);
    installation.reconnect();
    db::Connection& conn = installation.connection();
    if (list) {
        // Both lists are read under one snapshot.
        db::ReadTransaction snapshot(conn);
        printLists(conn, package, out);
        return 0;
    }
    // The head a branch goes under: as the window takes it from the
    // institution chosen in the main window, here the head of institution 1.
    if (head)
        checkInstitution(conn, *head);
    else
        head = exchange::headOf(conn, 1);

    if (add) {
        const std::size_t index = readBranchIndex(package, *add, "--add");
        const std::string name = exchange::institutionName(package.institutions[index]);
        // A branch with the same name is only reported; the new branch is added regardless.
        if (exchange::sameNameQuestion(name, exchange::databaseBranches(conn, schema::kFormId)))
            out << "Внимание: филиал с наименованием \"" << name
                << "\" уже есть в БД; добавлен ещё один.\n";
        const std::int64_t id = exchange::addBranch(conn, package, index, *head, schema::kFormId);
        out << exchange::addedMessage(name).text << "\nID\t" << id << "\n";
        return 0;
    }

    const std::size_t index = readBranchIndex(package, *replace, "--replace");
    // The comparison is computed and printed before the replacement, so --diff-only stops after
    // printing and writes nothing.
    const exchange::BranchComparison comparison =
        exchange::compareBranch(conn, package, index, *into, *head, schema::kFormId);
    out << exchange::comparisonText(comparison);
    if (diffOnly)
        return 0;
    exchange::replaceBranch(conn, package, index, *into, *head, schema::kFormId);
    // The message uses the name read from the package that the comparison captured.
    out << exchange::replacedMessage(comparison.readName).text << "\n";
    return 0;
}

} // namespace

// The trailing list names list and diff-only, the two options that cmdMerge reads with flag.
void addMergeCommands(CommandTable& table) {
    table.insert(
        {"merge",
         {"merge ФАЙЛ --list | --add N [--head H] | --replace N --into ID [--head H] "
          "[--diff-only]",
          "загрузка данных филиала из ФАЙЛА (izfmw2i.zip): --list - филиалы в файле (по номерам "
          "N) и филиалы в БД с наличием данных; --add N - N-й филиал файла добавить в БД новым "
          "филиалом головного учреждения H (по умолчанию головного учреждения ID 1); --replace N "
          "--into ID - сравнение с филиалом ID в БД (разделы и формы обучения: строки изменятся, "
          "появятся, исчезнут, суммы значений; реквизиты), затем замена его данных данными N-го "
          "филиала файла; --diff-only - только сравнение; ошибка пакета - код 2",
          cmdMerge,
          {"list", "diff-only"}}});
}

} // namespace lun7::cli
