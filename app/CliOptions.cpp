/*
 * Splits one command's arguments into named values, declared flags and positional words, and
 * records which of them the command reads, so that checkAllUsed, called after the command has read
 * everything it takes, refuses whatever is left. The helpers beside it serve every command: a
 * whole-number option, a field cleaned for tab-separated output, a check that an institution
 * exists and the protocol print.
 */
#include "CliOptions.h"

#include "control/ControlModel.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"

#include <ostream>

namespace lun7::cli {

Options::Options(const std::vector<std::string>& args, std::size_t from,
                 const std::set<std::string>& flags) {
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A declared flag stores an empty value and never takes the next argument: with flags
        // {"variables"}, "--variables out.pdf" gives the flag and the positional "out.pdf".
        if (a.rfind("--", 0) == 0 && flags.count(a.substr(2))) {
            values_[a.substr(2)] = "";
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            positional_.push_back(a);
            continue;
        }
        // Here the argument is an undeclared "--name", which needs a following value; as the last
        // argument it is refused.
        if (a.rfind("--", 0) != 0 || i + 1 >= args.size())
            throw UsageError("неверный аргумент: " + a);
        // The next argument is the value even when it starts with "--"; a name given twice keeps
        // its last value.
        values_[a.substr(2)] = args[++i];
    }
}

bool Options::flag(const std::string& name) const {
    if (!has(name))
        return false;
    used_.insert(name);
    return true;
}

std::string Options::text(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end())
        throw UsageError("не задан параметр --" + name);
    used_.insert(name);
    return it->second;
}

std::string Options::positional(const std::string& what) const {
    if (positional_.empty())
        throw UsageError("не задан " + what);
    // Marks only the first positional as read, so a second one makes checkAllUsed refuse it.
    positionalUsed_ = std::max<std::size_t>(positionalUsed_, 1);
    return positional_.front();
}

const std::vector<std::string>& Options::positionals() const {
    positionalUsed_ = positional_.size();
    return positional_;
}

void Options::checkAllUsed() const {
    for (const auto& [name, value] : values_)
        if (!used_.count(name))
            throw UsageError("неизвестный параметр --" + name);
    // positionalUsed_ counts the positionals read from the front: with three given and only
    // positional() called it is 1, so the second one is named in the error.
    if (positional_.size() > positionalUsed_)
        throw UsageError("неверный аргумент: " + positional_[positionalUsed_]);
}

std::int64_t integerOption(const Options& opts, const std::string& name) {
    const std::string text = opts.text(name);
    auto value = parseInteger(text);
    if (!value)
        throw UsageError("--" + name + ": не целое число: " + text);
    return *value;
}

std::string tsvField(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void checkInstitution(db::Connection& conn, std::int64_t institution) {
    db::Statement st(conn, "SELECT 1 FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", institution);
    if (!st.step())
        throw std::runtime_error("нет учреждения с ID " + std::to_string(institution));
}

int printProtocol(db::Connection& conn, std::ostream& out) {
    const control::Protocol protocol = control::readProtocol(conn);
    out << "ID\tForm_ID\tVO_ID\tSection_ID\tSTRK\tDIC_VAL\tName\tERR\n";
    for (const auto& e : protocol)
        out << e.id << "\t" << e.form << "\t" << e.vo << "\t" << e.section << "\t" << e.strk << "\t"
            << e.dicVal << "\t" << tsvField(e.name) << "\t" << tsvField(e.err) << "\n";
    return protocol.empty() ? 0 : 1;
}

} // namespace lun7::cli
