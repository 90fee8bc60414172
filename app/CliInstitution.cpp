// lun7cli institution: the requisites of the institutions and their branches,
// over the rules of the window "Реквизиты" (institution/Requisites.h).
#include "CliOptions.h"
#include "core/ProgramFolder.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Transaction.h"
#include "entry/InstitutionList.h"
#include "institution/Installation.h"
#include "institution/Requisites.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>

namespace lun7::cli {

namespace {

// Serves both as the registered usage line and as the tail of the usage errors below.
const char* const kUsage = "institution list | show ID | set ID ПОЛЕ=ЗНАЧЕНИЕ... | "
                           "add-branch НАИМЕНОВАНИЕ [--institution ID] | delete-branch ID";

// words[0] is the subcommand and words[1] the ID. A missing or non-integer ID, such as "show abc",
// is a usage error.
std::int64_t idArgument(const std::vector<std::string>& words, const std::string& command) {
    if (words.size() < 2)
        throw UsageError("institution " + command + ": не задан ID учреждения");
    const auto id = parseInteger(words[1]);
    if (!id)
        throw UsageError("institution " + command + ": ID не целое число: " + words[1]);
    return *id;
}

// Rejects only surplus words: count is the largest allowed number of words including the
// subcommand. The error names the first extra word, words[count].
void expectWords(const std::vector<std::string>& words, std::size_t count,
                 const std::string& command) {
    if (words.size() > count)
        throw UsageError("institution " + command + ": лишний аргумент: " + words[count]);
}

// Messages of the program break lines with CR LF; a terminal shows LF.
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Returns a reference into list, so callers keep the list alive for as long as they use the
// result. An unknown ID throws runtime_error, not UsageError.
const RequisitesInstitution& institutionOf(const std::vector<RequisitesInstitution>& list,
                                           std::int64_t id) {
    const int at = findRequisitesInstitution(list, id);
    if (at < 0)
        throw std::runtime_error("нет учреждения с ID " + std::to_string(id));
    return list[std::size_t(at)];
}

// A linear search that returns the first entry whose key matches, or an empty name when none does.
std::string listName(const std::vector<ListEntry>& list, const std::string& key) {
    for (const ListEntry& entry : list)
        if (entry.key == key)
            return entry.name;
    return {};
}

int list(db::Connection& conn, std::ostream& out) {
    out << "ID\tPARENT_ID\tNAME\n";
    // Rows come in the order requisitesInstitutions returns them; an absent parent prints as an
    // empty field.
    for (const RequisitesInstitution& inst : requisitesInstitutions(conn))
        out << inst.id << "\t" << (inst.parentId ? std::to_string(*inst.parentId) : "") << "\t"
            << tsvField(inst.name) << "\n";
    return 0;
}

int show(db::Connection& conn, std::int64_t id, std::ostream& out) {
    // The snapshot makes the record and both name lists come from one database state.
    db::ReadTransaction snapshot(conn);
    const auto record = readRequisites(conn, id);
    if (!record)
        throw std::runtime_error("нет учреждения с ID " + std::to_string(id));
    out << "ID\t" << record->id << "\n";
    out << "PARENT_ID\t" << (record->parentId ? std::to_string(*record->parentId) : "") << "\n";
    const auto types = institutionTypes(conn);
    const auto regionList = regions(conn);
    // Values are read by the same index as kRequisiteFields, so the two stay parallel. Non-empty
    // type and region codes get a third column holding their list name.
    for (std::size_t i = 0; i < kRequisiteFields.size(); ++i) {
        const RequisiteField& field = kRequisiteFields[i];
        const std::string& value = record->values[i];
        out << field.column << "\t" << tsvField(value);
        if (field.control == RequisiteControl::TypeList && !value.empty())
            out << "\t" << tsvField(listName(types, value));
        else if (field.control == RequisiteControl::RegionList && !value.empty())
            out << "\t" << tsvField(listName(regionList, value));
        out << "\n";
    }
    return 0;
}

int set(db::Connection& conn, int typeDb, std::int64_t id,
        const std::vector<std::string>& assignments, std::ostream& out) {
    if (assignments.empty())
        throw UsageError("institution set: задайте ПОЛЕ=ЗНАЧЕНИЕ");
    std::vector<RequisiteChange> changes;
    std::set<int> seen;
    for (const std::string& assignment : assignments) {
        // The split is at the first '=', so the value may itself contain '='. For example,
        // "NAME=a=b" sets NAME to "a=b". Text without '=' counts as an unknown field.
        const std::size_t eq = assignment.find('=');
        const int field =
            eq == std::string::npos ? -1 : requisiteFieldIndex(assignment.substr(0, eq));
        if (field < 0) {
            std::string names;
            for (const RequisiteField& f : kRequisiteFields)
                names.append(names.empty() ? "" : ", ").append(f.column);
            throw UsageError("institution set: " + assignment +
                             ": нужно ПОЛЕ=ЗНАЧЕНИЕ, поля: " + names);
        }
        // Each field may appear once. A repeat is refused before any write, so the last value
        // cannot silently win.
        if (!seen.insert(field).second)
            throw UsageError("institution set: поле " +
                             std::string(kRequisiteFields[std::size_t(field)].column) +
                             " задано дважды");
        changes.push_back({field, assignment.substr(eq + 1)});
    }
    // Every assignment is parsed before this point, so usage errors never open the transaction.
    db::Transaction transaction(conn); // the rule and the write: one state
    const auto record = readRequisites(conn, id);
    if (!record)
        throw std::runtime_error("нет учреждения с ID " + std::to_string(id));
    // The rule is checked against the record read inside the transaction, and only when NAME is
    // among the changes.
    if (seen.count(kNameField) && !requisitesCommands(typeDb, record->isHead()).nameEditable)
        throw RequisiteRefused("наименование головного учреждения не изменяется");
    try {
        saveRequisites(conn, id, changes);
    } catch (const RequisiteRefused& e) {
        // The refusal is re-thrown with CRs stripped; commit below is then never reached.
        throw RequisiteRefused(withoutCarriageReturns(e.what()));
    }
    transaction.commit();
    out << "сохранено полей: " << changes.size() << "\n";
    return 0;
}

int addBranchCommand(const ProgramFolder& folder, db::Connection& conn, int typeDb,
                     const std::string& name, std::optional<std::int64_t> selectedId,
                     std::ostream& out) {
    // Reads the list without a transaction. An empty database is refused before any institution is
    // chosen.
    const auto list = requisitesInstitutions(conn);
    if (list.empty())
        throw Refused("в базе данных нет учреждений: филиал добавить не к чему");
    // The institution the window would have selected: the one given, else
    // the current one of the main window (Temp.txt), else ID 1.
    const std::int64_t id =
        selectedId ? *selectedId : startingInstitution(list, readCurrentInstitution(folder.dir()));
    const RequisitesInstitution& selected = institutionOf(list, id);
    if (!requisitesCommands(typeDb, selected.isHead()).addBranch)
        throw Refused("добавление филиала недоступно в установке с TYPE_DB " +
                      std::to_string(typeDb));
    std::int64_t added = 0;
    try {
        // The new branch's parent is branchParentOf(selected), not necessarily the selected
        // institution itself. The printed value is the new ID.
        added = addBranch(conn, branchParentOf(selected), name);
    } catch (const RequisiteRefused& e) {
        throw RequisiteRefused(withoutCarriageReturns(e.what()));
    }
    out << added << "\n";
    return 0;
}

int deleteBranchCommand(db::Connection& conn, int typeDb, std::int64_t id, std::ostream& out) {
    db::Transaction transaction(conn); // the rules, the count and the deletion: one state
    const auto list = requisitesInstitutions(conn);
    const RequisitesInstitution& inst = institutionOf(list, id);
    if (!requisitesCommands(typeDb, inst.isHead()).deleteBranch)
        throw Refused(inst.isHead() && typeDb == 0
                          ? "головное учреждение не удаляется"
                          : "удаление филиала недоступно в установке с TYPE_DB " +
                                std::to_string(typeDb));
    if (auto refusal = checkBranchDeletion(conn))
        throw Refused(withoutCarriageReturns(refusal->text));
    // The filled rows are counted before deleteBranch, because the count must be taken before the
    // deletion to be reported afterwards.
    const std::int64_t filled = filledRowCount(conn, id);
    deleteBranch(conn, id);
    transaction.commit();
    out << "удалено учреждение " << id << "\t" << tsvField(inst.name)
        << "\nудалено заполненных строк: " << filled << "\n";
    return 0;
}

int cmdInstitution(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::vector<std::string>& words = opts.positionals();
    if (words.empty())
        throw UsageError(std::string("задайте ") + kUsage);
    const std::string& command = words[0];
    std::optional<std::int64_t> selected;
    // --institution is consumed only for add-branch. For any other subcommand it stays unused, and
    // checkAllUsed rejects it.
    if (command == "add-branch" && opts.has("institution"))
        selected = integerOption(opts, "institution");
    opts.checkAllUsed();

    Installation installation(folder);
    installation.reconnect();
    db::Connection& conn = installation.connection();
    const int typeDb = installation.typeDb();
    if (command == "list") {
        expectWords(words, 1, command);
        return list(conn, out);
    }
    if (command == "show") {
        const std::int64_t id = idArgument(words, command);
        expectWords(words, 2, command);
        return show(conn, id, out);
    }
    if (command == "set") {
        const std::int64_t id = idArgument(words, command);
        // Every word after the ID becomes an assignment. set has no upper word limit.
        return set(conn, typeDb, id, {words.begin() + 2, words.end()}, out);
    }
    if (command == "add-branch") {
        if (words.size() < 2)
            throw UsageError("institution add-branch: не задано наименование филиала");
        expectWords(words, 2, command);
        return addBranchCommand(folder, conn, typeDb, words[1], selected, out);
    }
    if (command == "delete-branch") {
        const std::int64_t id = idArgument(words, command);
        expectWords(words, 2, command);
        return deleteBranchCommand(conn, typeDb, id, out);
    }
    // An unknown subcommand is detected only after the installation has been opened.
    throw UsageError("institution: неизвестная команда " + command + " (" + kUsage + ")");
}

} // namespace

// Registers the institution command with kUsage as its usage line.
void addInstitutionCommands(CommandTable& table) {
    table.insert(
        {"institution",
         {kUsage,
          "реквизиты учреждений по правилам окна «Реквизиты»: list - учреждения (ID, PARENT_ID, "
          "NAME) в порядке выбора; show - поля учреждения ID (для TYPE_OU и TER - и название); "
          "set - записать поля (NAME, POST, TYPE_OU, OKPO, Leader_Fio, Leader_Tel, "
          "Responsible_Position, Responsible_Fio, Responsible_Tel, Data, TER; пустое значение "
          "очищает поле) вместе или ни одного: недопустимое значение - причина и код 2; "
          "add-branch - филиал со следующим ID, родитель - головное учреждение выбранного "
          "(--institution, иначе из Temp.txt, иначе ID 1), печатает ID; delete-branch - удалить "
          "учреждение с его данными T_DATA; отказ по правилам окна - код 1",
          cmdInstitution}});
}

} // namespace lun7::cli
