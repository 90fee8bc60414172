#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lun7::db {
class Connection;
}

// The institutions the main window's picker lists, and the memory of the one
// that was current when the window last closed.
namespace lun7 {

struct InstitutionItem {
    std::int64_t id = 0;
    std::int64_t parentId = 0;
    std::string name;
    int picture = 0; // iii: 0 head institution, 1 branch
    int parent = -1; // index of the parent item in the list; -1 for a top-level item
};

// The records of Q_INSTITUTION in its order, each linked to its parent: an
// item whose PARENT_ID is another listed ID hangs under it; a head (PARENT_ID =
// its own ID) and an item whose parent is not listed are top-level.
std::vector<InstitutionItem> institutionList(db::Connection& conn);

// The picker's text for an item: the names from the top level down, joined by ".".
std::string institutionPath(const std::vector<InstitutionItem>& list, int index);

// The index of the item with that ID; -1 if none.
int findInstitution(const std::vector<InstitutionItem>& list, std::int64_t id);

// Temp.txt in the program folder: the decimal ID of the current institution,
// without a line end.
inline constexpr const char* kCurrentInstitutionFile = "Temp.txt";

// The ID in the file's first line; empty when the file is absent or holds no
// whole number.
std::optional<std::int64_t> readCurrentInstitution(const std::filesystem::path& programDir);
// Creates or overwrites the file. False when it cannot be written.
bool writeCurrentInstitution(const std::filesystem::path& programDir, std::int64_t id);

} // namespace lun7
