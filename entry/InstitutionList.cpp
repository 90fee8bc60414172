/*
 * Reads the institutions into a flat list and links each one to its parent by list position.
 * Dotted name paths are built by walking up those links. The chosen institution's ID is kept in a
 * file in the program directory.
 */
#include "InstitutionList.h"

#include "core/FileText.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"

#include <unordered_map>

namespace lun7 {

std::vector<InstitutionItem> institutionList(db::Connection& conn) {
    std::vector<InstitutionItem> list;
    db::Statement st(conn, "SELECT ID, PARENT_ID, NAME, iii FROM Q_INSTITUTION;");
    while (st.step()) {
        InstitutionItem item;
        item.id = st.getInt(0);
        // A NULL parent is read as 0.
        item.parentId = st.isNull(1) ? 0 : st.getInt(1);
        item.name = st.getText(2);
        item.picture = static_cast<int>(st.getInt(3));
        list.push_back(std::move(item));
    }
    std::unordered_map<std::int64_t, int> index;
    // emplace keeps the first position when an ID occurs twice.
    for (std::size_t i = 0; i < list.size(); ++i)
        index.emplace(list[i].id, static_cast<int>(i));
    for (auto& item : list) {
        // An item that names itself as its parent, or names an ID not in the list, keeps its
        // default parent.
        if (item.parentId == item.id)
            continue;
        auto it = index.find(item.parentId);
        if (it != index.end())
            item.parent = it->second;
    }
    return list;
}

std::string institutionPath(const std::vector<InstitutionItem>& list, int index) {
    std::string path;
    // A damaged table could link items in a circle; the depth bound ends the walk.
    for (std::size_t depth = 0; index >= 0 && depth <= list.size(); ++depth) {
        const auto& item = list[static_cast<std::size_t>(index)];
        // Names are put in front as the walk climbs: a child "B" under "A" gives "A.B".
        path = path.empty() ? item.name : item.name + "." + path;
        index = item.parent;
    }
    return path;
}

int findInstitution(const std::vector<InstitutionItem>& list, std::int64_t id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return static_cast<int>(i);
    return -1;
}

std::optional<std::int64_t> readCurrentInstitution(const std::filesystem::path& programDir) {
    auto text = readWholeFile(programDir / kCurrentInstitutionFile);
    if (!text)
        return std::nullopt;
    // Only the first line, up to a CR or LF, is parsed, after trimming blanks.
    std::string line = text->substr(0, text->find_first_of("\r\n"));
    return parseInteger(trimBlanks(line));
}

bool writeCurrentInstitution(const std::filesystem::path& programDir, std::int64_t id) {
    // The file holds just the decimal ID, with no line end.
    return writeWholeFile(programDir / kCurrentInstitutionFile, std::to_string(id));
}

} // namespace lun7
