#pragma once

// Rows of a load written as a few cells, and protocol entries compared by the
// fields a ratio decides.
#include "control/ControlModel.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lun7::test {

inline constexpr std::int64_t kRatioInstitution = 42;
inline constexpr int kRatioForm = 21;

// A row with the given cells (column, value); the others empty.
inline control::LoadRow loadRow(int vo, int section, int row,
                                std::initializer_list<std::pair<int, double>> cells,
                                std::int64_t dicVal = 0) {
    control::LoadRow r;
    r.vo = vo;
    r.section = section;
    r.row = row;
    r.dicVal = dicVal;
    for (const auto& [column, value] : cells)
        r.values[std::size_t(column - control::kFirstColumn)] = value;
    return r;
}

struct Entry {
    int vo;
    int section;
    int strk;
    std::int64_t dicVal;
    std::string name;
    std::string err;
    bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{vo " << e.vo << ", section " << e.section << ", strk " << e.strk << ", dic "
              << e.dicVal << ", \"" << e.name << "\", \"" << e.err << "\"}";
}

// The entries of a protocol; every one must carry the fixture's institution and form.
inline std::vector<Entry> entriesOf(const control::Protocol& protocol) {
    std::vector<Entry> entries;
    for (const auto& e : protocol) {
        if (e.id != kRatioInstitution || e.form != kRatioForm)
            entries.push_back({-1, -1, -1, -1, "wrong institution or form", e.name});
        else
            entries.push_back({e.vo, e.section, e.strk, e.dicVal, e.name, e.err});
    }
    return entries;
}

} // namespace lun7::test
