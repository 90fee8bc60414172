#include "Cli.h"

#include "ProgramFolder.h"
#include "TDM.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "institution/Branches.h"

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>

namespace lun7 {

namespace {

// A fault in how the tool was called.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options of one command: "--name value" pairs.
class Options {
public:
    Options(const std::vector<std::string>& args, std::size_t from) {
        for (std::size_t i = from; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a.rfind("--", 0) != 0 || i + 1 >= args.size())
                throw UsageError("неверный аргумент: " + a);
            values_[a.substr(2)] = args[++i];
        }
    }
    std::string text(const std::string& name) const {
        auto it = values_.find(name);
        if (it == values_.end())
            throw UsageError("не задан параметр --" + name);
        used_.insert(name);
        return it->second;
    }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    void checkAllUsed() const {
        for (const auto& [name, value] : values_)
            if (!used_.count(name))
                throw UsageError("неизвестный параметр --" + name);
    }

private:
    std::map<std::string, std::string> values_;
    mutable std::set<std::string> used_;
};

// One line of tab-separated output: a tab or line break inside a value would
// break the columns, so they become blanks.
std::string tsvField(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

struct Command {
    std::string usage;
    std::string help;
    std::function<int(const ProgramFolder&, const Options&, std::ostream&)> run;
};

int cmdInfo(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    opts.checkAllUsed();
    TDM dm(folder);
    dm.reconnect();
    out << "TYPE_DB\t" << dm.typeDb() << "\n";
    db::Statement st(dm.DBConn(), "SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION ORDER BY ID;");
    while (st.step())
        out << st.getText(0) << "\t" << st.getText(1) << "\t" << tsvField(st.getText(2)) << "\n";
    return 0;
}

int cmdSetup(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    std::string branchName = opts.has("branch-name") ? opts.text("branch-name") : std::string();
    opts.checkAllUsed();
    TDM dm(folder);
    auto outcome = dm.DataModuleCreate();
    switch (outcome.next) {
    case TDM::Next::Quit:
        throw std::runtime_error(outcome.message ? outcome.message->text : "ошибка");
    case TDM::Next::BranchNameDialog: {
        if (branchName.empty())
            throw UsageError("установка филиала: задайте --branch-name");
        if (auto refusal = checkBranchName(branchName))
            throw std::runtime_error(refusal->text);
        createOwnBranchRecord(dm.DBConn(), branchName);
        out << "Филиал создан\n";
        return 0;
    }
    case TDM::Next::MainWindow:
        out << "База данных настроена\n";
        return 0;
    }
    return 0;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"info", {"info", "тип установки и список учреждений (ID, PARENT_ID, NAME)", cmdInfo}},
        {"setup",
         {"setup [--branch-name NAME]",
          "первоначальная настройка: учреждения из InfoScriptGenerate.xml или филиал с именем NAME",
          cmdSetup}},
    };
    return table;
}

void printHelp(std::ostream& out) {
    out << "Использование: lun7cli [--dir ПАПКА] КОМАНДА [ПАРАМЕТРЫ]\n"
           "  --dir ПАПКА   папка программы (по умолчанию папка lun7cli)\n\n"
           "Команды:\n";
    for (const auto& [name, cmd] : commands())
        out << "  " << cmd.usage << "\n      " << cmd.help << "\n";
}

} // namespace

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
        auto it = commands().find(args[i]);
        if (it == commands().end())
            throw UsageError("неизвестная команда: " + args[i] + " (lun7cli --help)");
        Options opts(args, i + 1);
        return it->second.run(ProgramFolder(dir), opts, out);
    } catch (const std::exception& e) {
        err << "lun7cli: " << e.what() << "\n";
        return 2;
    }
}

} // namespace lun7
