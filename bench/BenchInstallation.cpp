/*
 * Fills a fresh copy of the delivered head database with deterministic synthetic data, and gives
 * each benchmark a throwaway folder holding that copy. fill inserts the institutions and all their
 * T_DATA rows inside one transaction, committed at the end, with values drawn from a seeded
 * generator so every run writes the same figures. BenchFolder makes a unique temporary directory,
 * copies the delivered database into it, and removes the whole directory when the object is
 * destroyed.
 */
#include "BenchInstallation.h"

#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "entry/SectionData.h"
#include "schema/DataTable.h"
#include "schema/Domains.h"

#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace lun7::bench {

namespace {

constexpr int kForm = schema::kFormId;

// A small pseudo-random generator: the same figures on every run.
struct Numbers {
    // Fixed seed: each run starts from the same state and so produces the same sequence.
    std::uint32_t state = 12345;
    int next(int below) {
        // Linear congruential step; the unsigned arithmetic wraps modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped because the low bits of such a generator repeat with short
        // periods; the result lies in 0..below-1, e.g. next(200) gives 0..199, and below must be
        // positive.
        return int((state >> 8) % std::uint32_t(below));
    }
};

} // namespace

Filled fill(db::Connection& conn) {
    Filled filled;
    Numbers numbers;
    // All inserts share this one transaction, committed only after the last row.
    db::Transaction tx(conn);
    // PARENT_ID is always 1, so every institution, 1 included, hangs under institution 1.
    db::Statement institution(conn, "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES "
                                    "(:ID, 1, :NAME);");
    db::Statement row(conn, "INSERT INTO T_DATA VALUES (" + schema::keyColumnList(":") + ", " +
                                schema::valueColumnList(":{}") + ");");
    // Parameter names are built once here rather than for every row.
    std::vector<std::string> valueParameters;
    for (int c = kFirstValueColumn; c <= kLastValueColumn; ++c)
        valueParameters.push_back(":" + schema::valueColumnName(c));
    // Each row gets fresh bindings: its key, then one value 0..199 per value column, so no value
    // survives from the previous row.
    auto addRow = [&](int id, int vo, int section, int r, std::int64_t dic) {
        row.clearParameters();
        schema::bindKey(row, id, kForm, vo, section, r, dic);
        for (const std::string& parameter : valueParameters)
            row.bind(parameter, double(numbers.next(200)));
        row.exec();
    };

    std::vector<std::int64_t> entries;
    {
        // The first kClassifierRows entries in ID order; a smaller classifier yields fewer
        // classifier rows.
        db::Statement st(conn, "SELECT ID_DIC FROM T_CLASSIFIER ORDER BY ID_DIC LIMIT :N;");
        st.bind(":N", kClassifierRows);
        while (st.step())
            entries.push_back(st.getInt(0));
    }

    // Indexed later by s.id - 1, so kSections must list ids 1, 2, ... in this order.
    std::vector<std::vector<RowDescription>> described;
    for (const schema::SectionInfo& s : schema::kSections)
        described.push_back(formRows(conn, kForm, s.id));

    for (int id = 1; id <= kInstitutions; ++id) {
        institution.clearParameters();
        institution.bind(":ID", id).bind(":NAME", "Учреждение " + std::to_string(id)).exec();
        for (const schema::SectionInfo& s : schema::kSections) {
            const std::span<const schema::Vo> vos = schema::studyFormsOf(s);
            for (schema::Vo vo : vos)
                for (const RowDescription& r : described[std::size_t(s.id - 1)]) {
                    addRow(id, int(vo), s.id, r.number, 0);
                    ++filled.ordinary;
                }
            const ClassifierSection* cs = classifierSection(s.id);
            if (!cs)
                continue;
            // The rows spread over the forms of study and the sub-pages'
            // rows, each with its own classifier entry.
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // Worked case with 2 forms of study and 3 sub-pages: i = 0 and 1 take both forms
                // on page 0, i = 2 and 3 go to page 1, i = 4 and 5 to page 2, and i = 6 wraps back
                // to page 0.
                const int vo = int(vos[i % vos.size()]);
                const int r = cs->pages[(i / vos.size()) % cs->pages.size()].dataRow;
                addRow(id, vo, s.id, r, entries[i]);
                ++filled.classifier;
            }
        }
    }
    tx.commit();
    return filled;
}

BenchFolder::BenchFolder(const char* prefix) {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer has to be writable.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), pattern);
    dir_ = pattern;
    fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db", database());
}

BenchFolder::~BenchFolder() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

} // namespace lun7::bench
