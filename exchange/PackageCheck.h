#pragma once

#include "PackageReader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The check of a package that has left the program: is it what it says it
// is? The archive is opened with the package password, its one entry read
// with the guards of the merge's reader, and the data hash of every
// institution computed again from the package's own rows, in the order and
// text the program hashes its database (exchange/Hash.h). A ministry package
// carries each institution's hash; a value changed in its rows after it was
// written no longer matches. A printed form's barcode carries a hash too: its
// digest tells which institution of the package (or which head's
// consolidated form) the paper belongs to.
namespace lun7::exchange {

// One institution of the package.
struct InstitutionHashCheck {
    std::int64_t id = 0;
    std::int64_t parentId = 0; // 0 when the package has none
    std::string name;
    std::size_t rows = 0;     // its Row elements
    std::string storedHash;   // the Hash of the package; empty when it has none (branch package)
    std::string computedHash; // MD5 of the hash text of its rows

    bool hasStoredHash() const { return !storedHash.empty(); }
    // The stored hash equals the computed one (case aside).
    bool matches() const;
};

// A head institution with branches in the package: the hash of the
// consolidated form ("Свод"), its rows summed with its branches' row by row.
struct ConsolidatedHash {
    std::int64_t head = 0;
    std::string name; // the head's, when the package holds it
    std::size_t institutions = 0;
    std::string hash;
};

struct PackageCheck {
    std::filesystem::path file;
    bool ministry = false; // a ministry package (else a branch package, without hashes)
    std::vector<InstitutionHashCheck> institutions; // in the package's order
    std::vector<ConsolidatedHash> consolidated;     // heads with branches, by ID
    // Institutions whose stored hash is missing or differs (ministry package);
    // none for a branch package, which carries no hash.
    std::vector<std::int64_t> mismatches() const;
    bool allMatch() const { return mismatches().empty(); }
};

// Reads the package at zip and recomputes every hash. Throws PackageReadError
// (in the user's words, naming the file) for a package that cannot be read.
PackageCheck checkPackage(const std::filesystem::path& zip);

// The hash text of the package's rows of one institution, as hashText makes it
// of the database: the rows in key order (form of study, section, row,
// classifier entry), each whose values GR3..GR28 add up to more than 0 giving
// its form of study, section and values. A value the package does not carry
// counts as 0, as the merge stores it.
std::string packageHashText(const BranchPackage& package, std::int64_t institution);
// The same of the consolidated form of head: the counted rows of every
// institution whose PARENT_ID is head, summed row by row.
std::string packageConsolidatedHashText(const BranchPackage& package, std::int64_t head);

// A digest as typed or scanned: 32 hexadecimal digits, blanks and hyphens
// ignored, upper-cased; empty for anything else.
std::optional<std::string> normalizedDigest(std::string_view text);

// Whom a digest belongs to: an institution's own data or a head's consolidated form.
struct DigestOwner {
    std::int64_t institution = 0;
    std::string name;
    bool consolidated = false;
};
// Every owner of digest (normalizedDigest) among the computed hashes.
std::vector<DigestOwner> digestOwners(const PackageCheck& check, const std::string& digest);

// The check in sentences, for lun7cli and the window: the kind of package
// and the outcome ("Хэш данных совпадает у всех учреждений (3).").
std::string checkSummary(const PackageCheck& check);
// Whom the digest belongs to, in a sentence.
std::string digestSummary(const PackageCheck& check, const std::string& digest);
// An institution's result: "совпадает", "не совпадает", "нет хэша" (a
// ministry package's institution without Hash) or "—" (branch package).
std::string resultText(const PackageCheck& check, const InstitutionHashCheck& institution);

} // namespace lun7::exchange
