#pragma once

// What the commands of lun7cli share: their options, their faults and the
// table they are listed in. Each group of commands lives in its own file and
// adds itself to the table (Cli.cpp holds the data commands).

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lun7 {

class ProgramFolder;
namespace db {
class Connection;
}

namespace cli {

// A fault in how the tool was called: exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A refusal the user must act on (a package its preconditions refuse, a
// server's refusal): the message goes to stderr with the exit code 1.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options of one command: "--name value" pairs, the flags the command
// declares ("--name" alone) and at most one argument without "--".
class Options {
public:
    Options(const std::vector<std::string>& args, std::size_t from,
            const std::set<std::string>& flags);
    bool flag(const std::string& name) const;
    std::string text(const std::string& name) const;
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The one argument without "--" of a command that takes it (a file).
    std::string positional(const std::string& what) const;
    // All positional arguments, for commands with words after their name
    // ("config get upload-host").
    const std::vector<std::string>& positionals() const;
    // Refuses an option or argument the command never read.
    void checkAllUsed() const;

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
    mutable std::size_t positionalUsed_ = 0;
    mutable std::set<std::string> used_;
};

// A whole-number option.
std::int64_t integerOption(const Options& opts, const std::string& name);

// One field of tab-separated output: a tab or line break inside a value would
// break the columns, so they become blanks.
std::string tsvField(std::string text);

// The institution must be one of the database's.
void checkInstitution(db::Connection& conn, std::int64_t institution);

// Prints the protocol T_ERROR tab-separated with its heading line; 1 when it
// holds entries, else 0.
int printProtocol(db::Connection& conn, std::ostream& out);

struct Command {
    std::string usage;
    std::string help;
    std::function<int(const ProgramFolder&, const Options&, std::ostream&)> run;
    // The options of the command that take no value.
    std::set<std::string> flags = {};
};

using CommandTable = std::map<std::string, Command>;

// The groups of commands, each from its own file.
void addDataCommands(CommandTable& table);        // Cli.cpp
void addUploadCommands(CommandTable& table);      // CliUpload.cpp
void addMergeCommands(CommandTable& table);       // CliMerge.cpp
void addInstitutionCommands(CommandTable& table); // CliInstitution.cpp
void addPrintCommands(CommandTable& table);       // CliPrint.cpp
void addExportCommands(CommandTable& table);      // CliExport.cpp
void addCellCommands(CommandTable& table);        // CliCell.cpp

} // namespace cli
} // namespace lun7
