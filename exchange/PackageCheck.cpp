/*
 * Recomputes data hashes from a package's own rows in the same text layout hashText builds from
 * the database, and compares them with the hashes the package stores. checkPackage reads any
 * package and builds one InstitutionHashCheck per institution, holding the stored hash taken by
 * position and the MD5 of packageHashText. It also adds a ConsolidatedHash for each head that has
 * branches, computed through packageConsolidatedHashText. normalizedDigest and digestOwners trace
 * a typed code to the institution or consolidated form it belongs to. resultText, checkSummary and
 * digestSummary render the outcome as Russian text.
 */
#include "PackageCheck.h"

#include "Hash.h"
#include "core/NumberText.h"
#include "core/TextConvert.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

namespace lun7::exchange {

namespace {

using RowKey = std::tuple<int, int, int, std::int32_t>; // form of study, section, row, DIC_VAL
using RowValues = std::array<double, PackageRowValues::kCount>;

// A row's values as the database holds them after a merge: what the package
// does not carry is 0.
RowValues valuesOf(const PackageRow& row) {
    RowValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = row.values[i].value_or(0.0);
    return values;
}

// Whether the hash counts the row: its values, added one after another as
// the database adds them, come to more than 0.
bool counted(const RowValues& values) {
    // Example: values 1 and -1 with all the others 0 sum to 0, so the row is dropped, just as the
    // SQL's "> 0" drops it.
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum > 0;
}

// The same layout as hashText: form of study and section as integers, then every value in
// numberText, with no separators. No value is skipped here, since none is missing after valuesOf.
std::string rowText(const RowKey& key, const RowValues& values) {
    std::string text = std::to_string(std::get<0>(key)) + std::to_string(std::get<1>(key));
    for (double v : values)
        text += numberText(v);
    return text;
}

RowKey keyOf(const PackageRow& row) {
    return {row.vo, row.section, row.row, row.dicVal};
}

// Anything not held as an integer, NULL included, counts as 0.
std::int64_t integerOf(const db::Value& v) {
    return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0;
}

std::string quoted(const std::string& text) {
    return "«" + text + "»";
}

// Russian noun form for a count. Example: 1 and 21 take "учреждение"; 2–4 and 22–24 take
// "учреждения"; 0, 5–20 and 111–114 take "учреждений".
std::string institutionWord(std::size_t n) {
    const std::size_t tens = n % 100, ones = n % 10;
    if (tens >= 11 && tens <= 14)
        return "учреждений";
    if (ones == 1)
        return "учреждение";
    if (ones >= 2 && ones <= 4)
        return "учреждения";
    return "учреждений";
}

} // namespace

// False when there is no stored hash. Case is ignored because computed hashes are upper case while
// the stored text may not be.
bool InstitutionHashCheck::matches() const {
    return hasStoredHash() && equalsIgnoreAsciiCase(storedHash, computedHash);
}

// Empty for a branch package, which carries no stored hashes. For a ministry package it lists, in
// package order, each institution whose stored hash is missing or differs.
std::vector<std::int64_t> PackageCheck::mismatches() const {
    std::vector<std::int64_t> out;
    if (!ministry)
        return out;
    for (const InstitutionHashCheck& i : institutions)
        if (!i.matches())
            out.push_back(i.id);
    return out;
}

std::string packageHashText(const BranchPackage& package, std::int64_t institution) {
    // The package lists rows by section first; the hash takes them by form of study first.
    std::map<RowKey, RowValues> rows;
    // emplace keeps the first row of any key that occurs twice for the institution.
    for (const PackageRow& row : package.rows)
        if (row.institution == institution)
            rows.emplace(keyOf(row), valuesOf(row));
    std::string text;
    for (const auto& [key, values] : rows)
        if (counted(values))
            text += rowText(key, values);
    return text;
}

// Members are the institutions whose PARENT_ID equals head, so the head itself counts only if its
// own PARENT_ID is head. Rows that fail counted are dropped before summing, as the SQL's WHERE
// drops them, so each key's sum holds only counted rows.
std::string packageConsolidatedHashText(const BranchPackage& package, std::int64_t head) {
    std::set<std::int64_t> members;
    for (const PackageInstitution& i : package.institutions)
        if (integerOf(i.value("PARENT_ID")) == head)
            members.insert(i.id());
    // Summed in the order of the institutions' IDs, as the database groups them.
    std::map<std::int64_t, std::vector<const PackageRow*>> byInstitution;
    for (const PackageRow& row : package.rows)
        if (members.count(row.institution))
            byInstitution[row.institution].push_back(&row);
    std::map<RowKey, RowValues> sums;
    for (const auto& [id, rows] : byInstitution)
        for (const PackageRow* row : rows) {
            const RowValues values = valuesOf(*row);
            if (!counted(values))
                continue;
            // The first row for a key seeds the sum; later rows add to it value by value.
            auto [at, added] = sums.emplace(keyOf(*row), values);
            if (!added)
                for (std::size_t i = 0; i < values.size(); ++i)
                    at->second[i] += values[i];
        }
    std::string text;
    for (const auto& [key, values] : sums)
        text += rowText(key, values);
    return text;
}

// Stored hashes are matched to institutions by position; an institution past the end of the stored
// list gets an empty hash.
PackageCheck checkPackage(const std::filesystem::path& zip) {
    AnyPackage package = readAnyPackage(zip);
    PackageCheck check;
    check.file = zip;
    check.ministry = package.ministry;
    std::map<std::int64_t, std::size_t> rowCount;
    for (const PackageRow& row : package.contents.rows)
        ++rowCount[row.institution];
    std::map<std::int64_t, std::size_t> members; // by PARENT_ID
    for (std::size_t n = 0; n < package.contents.institutions.size(); ++n) {
        const PackageInstitution& i = package.contents.institutions[n];
        InstitutionHashCheck c;
        c.id = i.id();
        c.parentId = integerOf(i.value("PARENT_ID"));
        c.name = db::toText(i.value("NAME"));
        // An institution with no rows gets 0, because operator[] inserts a zero count.
        c.rows = rowCount[c.id];
        c.storedHash = n < package.hashes.size() ? package.hashes[n] : std::string();
        c.computedHash = MD5(packageHashText(package.contents, c.id));
        // Only a positive PARENT_ID counts as a head.
        if (c.parentId > 0)
            ++members[c.parentId];
        check.institutions.push_back(std::move(c));
    }
    // A head alone in the package has a consolidated form equal to its own.
    for (const auto& [head, count] : members) {
        const bool headPresent =
            std::any_of(check.institutions.begin(), check.institutions.end(),
                        [head = head](const InstitutionHashCheck& c) { return c.id == head; });
        // Example: head 5 present in the package with one member is skipped. With two members, or
        // with one member while head 5 itself is absent, it gets an entry; an absent head gets an
        // empty name.
        if (count < 2 && headPresent)
            continue;
        ConsolidatedHash h;
        h.head = head;
        h.institutions = count;
        for (const InstitutionHashCheck& c : check.institutions)
            if (c.id == head)
                h.name = c.name;
        h.hash = MD5(packageConsolidatedHashText(package.contents, head));
        check.consolidated.push_back(std::move(h));
    }
    return check;
}

// Spaces, tabs, dashes and line breaks are dropped and a–f are raised to upper case, so grouped or
// lower-case codes are accepted. Any other character, or a length other than 32 once cleaned,
// gives nullopt.
std::optional<std::string> normalizedDigest(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '-' || ch == '\r' || ch == '\n')
            continue;
        if (ch >= 'a' && ch <= 'f')
            ch = static_cast<char>(ch - 'a' + 'A');
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')))
            return std::nullopt;
        out += ch;
    }
    if (out.size() != 32)
        return std::nullopt;
    return out;
}

// A digest may belong to several owners. Per-institution hashes are searched first, then
// consolidated ones, and every match is kept.
std::vector<DigestOwner> digestOwners(const PackageCheck& check, const std::string& digest) {
    std::vector<DigestOwner> owners;
    for (const InstitutionHashCheck& c : check.institutions)
        if (equalsIgnoreAsciiCase(c.computedHash, digest))
            owners.push_back({c.id, c.name, false});
    for (const ConsolidatedHash& h : check.consolidated)
        if (equalsIgnoreAsciiCase(h.hash, digest))
            owners.push_back({h.head, h.name, true});
    return owners;
}

// A branch package has no stored hashes to compare, so it gets a dash.
std::string resultText(const PackageCheck& check, const InstitutionHashCheck& institution) {
    if (!check.ministry)
        return "—";
    if (!institution.hasStoredHash())
        return "нет хэша";
    return institution.matches() ? "совпадает" : "не совпадает";
}

// A branch package only gets its count, since it stores no hash. A ministry package reports no
// institutions, a full match, or the mismatching ids from mismatches() in package order.
std::string checkSummary(const PackageCheck& check) {
    const std::size_t count = check.institutions.size();
    const std::string file = quoted(check.file.filename().string());
    if (!check.ministry)
        return "Файл " + file + " - данные для головного ОУ (пакет филиала), " +
               std::to_string(count) + " " + institutionWord(count) +
               ". Хэш в этом пакете не записывается; хэш данных вычислен по его строкам.";
    const std::vector<std::int64_t> bad = check.mismatches();
    std::string text = "Файл " + file + " - выходной файл для Оргтекс, " + std::to_string(count) +
                       " " + institutionWord(count) + ". ";
    if (count == 0)
        return text + "Учреждений с данными в нём нет.";
    if (bad.empty())
        return text + "Хэш данных совпадает у всех учреждений (" + std::to_string(count) + ").";
    text += "Хэш данных не совпадает с данными файла у " + std::to_string(bad.size()) + " из " +
            std::to_string(count) + " (ID ";
    for (std::size_t i = 0; i < bad.size(); ++i)
        text += (i ? ", " : "") + std::to_string(bad[i]);
    return text + "): данные файла изменены после его формирования или файл повреждён.";
}

std::string digestSummary(const PackageCheck& check, const std::string& digest) {
    const std::vector<DigestOwner> owners = digestOwners(check, digest);
    if (owners.empty())
        return "Код " + digest + " не принадлежит ни одному учреждению файла " +
               quoted(check.file.filename().string()) + ".";
    std::string text = "Код " + digest + " принадлежит ";
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const DigestOwner& o = owners[i];
        const std::string who = "учреждения " + std::to_string(o.institution) +
                                (o.name.empty() ? std::string() : " " + quoted(o.name));
        text += (i ? "; " : "") + (o.consolidated ? "своду головного " + who : "данным " + who);
    }
    return text + ".";
}

} // namespace lun7::exchange
