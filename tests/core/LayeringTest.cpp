// The folders form a stack: a folder includes from its own files and from the
// folders below it, never from one beside or above it, and only the database
// layer sees the engine's header. A file that breaks the order is named with
// the include that breaks it.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lower numbers lie lower in the stack; folders of one level do not include
// each other.
const std::map<std::string, int> kLevel = {
    {"core", 0},        {"schema", 1}, {"exchange", 2}, {"reports", 2},
    {"institution", 2}, {"backup", 2}, {"control", 3},  {"printing", 3},
    {"output", 4},      {"entry", 5},  {"about", 5},    {"app", 6},
};

struct Breach {
    std::string file;
    std::string include;
};

std::vector<Breach> breaches() {
    const fs::path root = LUN7_SOURCE_DIR;
    const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    const std::regex engine(R"re(^\s*#\s*include\s*<(sqlcipher/)?sqlite3\.h>)re");
    std::vector<Breach> found;
    for (const auto& [folder, level] : kLevel) {
        if (!fs::exists(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h")
                continue;
            const std::string rel = fs::relative(entry.path(), root).generic_string();
            const bool databaseLayer = rel.starts_with("core/db/");
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (std::regex_search(line, engine) && !databaseLayer) {
                    found.push_back({rel, line});
                    continue;
                }
                if (!std::regex_search(line, m, quoted))
                    continue;
                const std::string inc = m[1];
                const auto slash = inc.find('/');
                if (slash == std::string::npos) {
                    // A bare name is a file of the same folder.
                    if (!fs::exists(entry.path().parent_path() / inc))
                        found.push_back({rel, line});
                    continue;
                }
                const std::string target = inc.substr(0, slash);
                const auto it = kLevel.find(target);
                if (target == folder)
                    continue;
                if (it == kLevel.end() || it->second >= level)
                    found.push_back({rel, line});
            }
        }
    }
    return found;
}

} // namespace

TEST(Layering, FoldersIncludeOnlyDownwards) {
    for (const auto& b : breaches())
        ADD_FAILURE() << b.file << ": " << b.include;
}
