/*
 * Checks one page of the form while the clerk edits it, and leads from a protocol entry back to
 * the ratio and cell behind it. An entry is matched to the ratio catalogue by a key built from the
 * pass kind, the section and the entry's text; for a classifier row, the row number in the text is
 * first turned back into the placeholder. checkPage builds a load from the page's rows (for an
 * ordinary page, plus the rows of other sections that readLiveContext fetched). It runs that
 * section's ratios, appends suggestions where the clerk typed exactly one cell of a broken ratio,
 * and lists each broken ratio's cells on the page. targetOf and recheckEntry take an entry to its
 * cell and rerun every pass to see whether it still breaks.
 */
#include "LiveControl.h"

#include "core/NumberText.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "schema/DataTable.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace lun7::control {

namespace {

// The catalogue by entry: whether it runs over classifier rows, the section
// of its entries and its text (a classifier row's with the placeholder).
std::string catalogueKey(bool classifierPass, int section, std::string_view name) {
    // Gives keys such as "o5|text" or "c13|text". The prefix keeps the same text in the ordinary
    // and classifier checks of one section apart.
    std::string key(classifierPass ? "c" : "o");
    key += std::to_string(section);
    key += '|';
    key += name;
    return key;
}

const std::unordered_map<std::string, const CatalogueRatio*>& catalogueIndex() {
    // Built once, on the first call. When two catalogue ratios share a key, emplace keeps the
    // first.
    static const auto index = [] {
        std::unordered_map<std::string, const CatalogueRatio*> map;
        for (const CatalogueRatio& ratio : ratioCatalogue())
            map.emplace(catalogueKey(ratio.classifierPass, ratio.section, ratio.name), &ratio);
        return map;
    }();
    return index;
}

// The text of a classifier row's entry with its row number put back as the
// placeholder: "строка 05" → "строка 0{row}", as the catalogue lists it.
std::string withPlaceholder(std::string name, int row) {
    // Row 5 gives "05", which is matched against "строка 05" and "строки 05".
    const std::string number = "0" + std::to_string(row);
    const std::string placeholder = std::string("0") + kClassifierRowPlaceholder;
    for (const char* word : {"строка ", "строки "}) {
        const std::string find = word + number;
        std::size_t at = 0;
        while ((at = name.find(find, at)) != std::string::npos) {
            const std::size_t end = at + find.size();
            // A digit right after the match means a longer number, such as "строка 051". That is
            // not this row, so the search moves past it.
            if (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) {
                at = end;
                continue;
            }
            // Only the number after the word is replaced. The search then resumes after the
            // placeholder, so the inserted text is never matched again.
            name.replace(at + std::string_view(word).size(), number.size(), placeholder);
            at += std::string_view(word).size() + placeholder.size();
        }
    }
    return name;
}

// The kinds where one cell is compared with the sum of the others. Only these let addSuggestions
// work out a value that fits.
bool comparesCellWithSum(RatioKind kind) {
    return kind == RatioKind::RowSum || kind == RatioKind::ColumnSum ||
           kind == RatioKind::ClassifierSum || kind == RatioKind::StaffWomen;
}

// A binary search that relies on the load's order by form of study, section, row and classifier
// value. It returns nullptr unless all four match exactly.
const LoadRow* findClassifierRow(const ClassifierLoad& load, int vo, int section, int row,
                                 std::int64_t dicVal) {
    const auto& rows = load.rows();
    const auto key = std::make_tuple(vo, section, row, dicVal);
    const auto at = std::lower_bound(rows.begin(), rows.end(), key, [](const LoadRow& r, auto k) {
        return std::make_tuple(r.vo, r.section, r.row, r.dicVal) < k;
    });
    return at != rows.end() && std::make_tuple(at->vo, at->section, at->row, at->dicVal) == key
               ? &*at
               : nullptr;
}

// The statement of one ordinary row (the rows of other sections a page reads).
constexpr const char* kRowWhere = "WHERE ID=:ID AND ID_FORM=:ID_FORM AND ID_VO=:ID_VO AND "
                                  "ID_SECTION=:ID_SECTION AND ID_ROW=:ID_ROW AND DIC_VAL=0;";

// The rows (section, row) of other sections the ratios of a section's pass read.
const std::set<std::pair<int, int>>& contextRowsOf(int section) {
    // Maps a section to the (section, row) pairs of other sections that its ordinary ratios read.
    // Section 0 and classifier ratios are left out.
    static const auto bySection = [] {
        std::map<int, std::set<std::pair<int, int>>> map;
        for (const CatalogueRatio& ratio : ratioCatalogue())
            if (!ratio.classifierPass && ratio.section != 0)
                for (const RatioCell& cell : ratio.cells)
                    if (cell.section != ratio.section)
                        map[ratio.section].insert({cell.section, cell.row});
        return map;
    }();
    // An empty set with static lifetime, so the returned reference stays valid for a section that
    // reads no other rows.
    static const std::set<std::pair<int, int>> none;
    const auto found = bySection.find(section);
    return found == bySection.end() ? none : found->second;
}

} // namespace

const CatalogueRatio* catalogueRatioOf(const ErrorEntry& entry) {
    // A classifier entry is recognised by a nonzero classifier value. Its text names the row, so
    // the placeholder is put back before the lookup. It returns nullptr when no catalogue ratio
    // matches.
    const bool classifier = entry.dicVal != 0;
    const std::string key =
        catalogueKey(classifier, entry.section,
                     classifier ? withPlaceholder(entry.name, entry.strk) : entry.name);
    const auto& index = catalogueIndex();
    const auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

void addSuggestions(const OrdinaryLoad& ordinary, const ClassifierLoad& classifier,
                    const TypedCells& typed, Protocol& protocol) {
    // With nothing typed, the protocol is left unchanged.
    if (typed.empty())
        return;
    for (ErrorEntry& entry : protocol) {
        const CatalogueRatio* ratio = catalogueRatioOf(entry);
        // A suggestion needs a known ratio of the cell-against-sum kind with at least two cells.
        if (!ratio || !comparesCellWithSum(ratio->kind) || ratio->cells.size() < 2)
            continue;
        const bool inClassifierRow = entry.dicVal != 0;
        const LoadRow* row =
            inClassifierRow
                ? findClassifierRow(classifier, entry.vo, entry.section, entry.strk, entry.dicVal)
                : nullptr;
        if (inClassifierRow && !row)
            continue;
        // The cells of the ratio with their values, the left one first.
        std::vector<double> values;
        int typedAt = -1;
        int typedCount = 0;
        for (std::size_t i = 0; i < ratio->cells.size(); ++i) {
            const RatioCell& cell = ratio->cells[i];
            // In a classifier row, every cell is read from the entry's own row, and the catalogue
            // supplies only the column. An ordinary cell reads its own section and row, and a
            // missing row counts as 0.
            const int cellRow = inClassifierRow ? entry.strk : cell.row;
            values.push_back(inClassifierRow
                                 ? row->value(cell.column)
                                 : ordinary.cell(entry.vo, cell.section, cellRow, cell.column));
            // A cell counts as typed only when institution, form of study, section, row,
            // classifier value and column all match.
            if (typed.count(
                    {entry.id, entry.vo, cell.section, cellRow, entry.dicVal, cell.column})) {
                ++typedCount;
                typedAt = static_cast<int>(i);
            }
        }
        // With no typed cell, or with two or more, there is no single cell to change, so no value
        // is suggested.
        if (typedCount != 1)
            continue;
        double sum = 0;
        for (std::size_t i = 1; i < values.size(); ++i)
            sum += values[i];
        // For values [10, 3, 4] (10 = 3 + 4): typed at 0, the fitting value is 3 + 4 = 7. Typed at
        // 2, it is 10 - (7 - 4) = 7, because 10 = 3 + 7.
        const double fitting =
            typedAt == 0 ? sum : values[0] - (sum - values[std::size_t(typedAt)]);
        const double shown = roundToTenths(fitting);
        // A negative value is not suggested. The value is rounded to tenths, the same way each
        // side of a ratio is rounded.
        if (shown < 0)
            continue;
        entry.err += "; ";
        entry.err += kSuggestionText;
        entry.err += numberText(shown);
    }
}

std::vector<LoadRow> readLiveContext(db::Connection& conn, std::int64_t institution, int form,
                                     int vo, int section) {
    std::vector<LoadRow> rows;
    const auto& wanted = contextRowsOf(section);
    // A section that reads no other section's rows needs no query.
    if (wanted.empty())
        return rows;
    // One statement is prepared and then reset and rebound for each wanted row. A row the
    // institution lacks is simply absent, and its cells then count as 0.
    db::Statement st(conn, "SELECT " + schema::dataColumnList() + " FROM T_DATA\n" + kRowWhere);
    for (const auto& [otherSection, row] : wanted) {
        st.reset();
        st.bind(":ID", institution)
            .bind(":ID_FORM", form)
            .bind(":ID_VO", vo)
            .bind(":ID_SECTION", otherSection)
            .bind(":ID_ROW", row);
        if (st.step())
            rows.push_back(LoadRow{schema::readDataRecord(st)});
    }
    return rows;
}

std::vector<BrokenRatio> checkPage(const PageRows& page, const std::vector<LoadRow>& context,
                                   const TypedCells& typed) {
    Protocol protocol;
    // A classifier page is checked on its own, with an empty ordinary load. An ordinary page gets
    // the context rows appended, and fromRows accepts them in any order.
    if (page.classifierRows) {
        const ClassifierLoad load =
            ClassifierLoad::fromRows(page.institution, page.form, page.rows);
        checkClassifierRows(load, page.section, protocol);
        addSuggestions(OrdinaryLoad::fromRows(page.institution, page.form, {}), load, typed,
                       protocol);
    } else {
        std::vector<LoadRow> rows = page.rows;
        rows.insert(rows.end(), context.begin(), context.end());
        const OrdinaryLoad load = OrdinaryLoad::fromRows(page.institution, page.form, rows);
        // Only the ratios of the page's form of study are run.
        checkSectionRatios(load, page.section, page.vo, protocol);
        addSuggestions(load, ClassifierLoad::fromRows(page.institution, page.form, {}), typed,
                       protocol);
    }
    std::vector<BrokenRatio> broken;
    broken.reserve(protocol.size());
    for (ErrorEntry& entry : protocol) {
        BrokenRatio ratio;
        // An entry with no catalogue ratio is still returned, with an empty cell list.
        if (const CatalogueRatio* known = catalogueRatioOf(entry))
            for (const RatioCell& cell : known->cells) {
                if (cell.section != page.section)
                    continue; // another section's cell: not on this page
                // A classifier cell takes its row and classifier value from the entry itself.
                if (page.classifierRows)
                    ratio.cells.push_back({entry.strk, entry.dicVal, cell.column});
                else
                    ratio.cells.push_back({cell.row, 0, cell.column});
            }
        ratio.entry = std::move(entry);
        broken.push_back(std::move(ratio));
    }
    return broken;
}

std::optional<EntryTarget> targetOf(const ErrorEntry& entry) {
    const CatalogueRatio* ratio = catalogueRatioOf(entry);
    EntryTarget target;
    target.vo = entry.vo;
    // A classifier entry leads to its own row. The column is that of the ratio's first cell, or 0
    // when the ratio is unknown.
    if (entry.dicVal != 0) {
        target.section = entry.section;
        target.row = entry.strk;
        target.dicVal = entry.dicVal;
        target.column = ratio && !ratio->cells.empty() ? ratio->cells.front().column : 0;
        return target;
    }
    // An ordinary entry leads to the first (left) cell of its ratio.
    if (ratio && !ratio->cells.empty()) {
        const RatioCell& first = ratio->cells.front();
        target.section = first.section;
        target.row = first.row;
        target.column = first.column;
        return target;
    }
    // An entry between sections whose ratio is unknown has no cell to lead to.
    if (entry.section == 0)
        return std::nullopt;
    target.section = entry.section;
    target.row = entry.strk;
    return target;
}

std::optional<ErrorEntry> recheckEntry(db::Connection& conn, const ErrorEntry& entry) {
    // Rereads both loads and runs every pass. The first entry that agrees in section, form of
    // study, row, classifier value and text is returned; err is not compared because it carries
    // the current values. nullopt means the ratio now holds.
    const InstitutionLoads loads = readLoads(conn, entry.id, entry.form);
    Protocol protocol;
    runPasses(loads.ordinary, loads.classifier, protocol);
    for (ErrorEntry& now : protocol)
        if (now.section == entry.section && now.vo == entry.vo && now.strk == entry.strk &&
            now.dicVal == entry.dicVal && now.name == entry.name)
            return std::move(now);
    return std::nullopt;
}

std::string sidesText(double left, double right) {
    // Each side is rounded first, and their difference is rounded again. For example, 10.04 and
    // 9.96 both become 10.0, and the difference is 0.
    const double l = roundToTenths(left);
    const double r = roundToTenths(right);
    return "левая часть " + numberText(l) + ", правая часть " + numberText(r) + ", разница " +
           numberText(roundToTenths(l - r));
}

} // namespace lun7::control
