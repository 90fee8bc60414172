#pragma once

#include "SectionData.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace lun7::db {
class Connection;
}

// The total rows of the five classifier sections and the classifier rows
// that feed them.
namespace lun7 {

// Rebuilds, for one institution, form and form of study, the ordinary rows of
// the classifier sections from their classifier rows, as each section's
// totals describe them (schema::SectionTotals: 2.1.1 and 2.1.2 rows 1-5,
// 2.1.3 rows 1-6, 2.10 rows 2, 4, 5, and under full-time study only 2.9 rows
// 1-4), then 2.1.3's column 13 (schema::kStudentsOfAllCourses). One
// transaction: a failure leaves every total as it was. Form of study 0:
// nothing to do.
void updateTotals(db::Connection& conn, std::int64_t institution, int form, int vo);

// The row of the sub-page already holds this entry: a second line of it would
// count it twice in the totals.
struct DuplicateEntry : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Appends a classifier row (DIC_VAL = entry) to row `row` of the key's section,
// with 0 in every value column. Throws DuplicateEntry when the row holds the
// entry already, std::invalid_argument for entry 0 (that is an ordinary row).
void addClassifierRow(db::Connection& conn, const SectionKey& key, int row, std::int64_t entry);

// Deletes one classifier row; false when there was none (entry 0 never
// deletes the ordinary row).
bool deleteClassifierRow(db::Connection& conn, const SectionKey& key, int row, std::int64_t entry);

// The entries (DIC_VAL) the row holds as classifier rows.
std::vector<std::int64_t> classifierEntriesInRow(db::Connection& conn, const SectionKey& key,
                                                 int row);

} // namespace lun7
