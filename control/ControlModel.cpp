#include "ControlModel.h"

#include "LiveControl.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "schema/Domains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

namespace lun7::control {

namespace {

std::vector<LoadRow> readRows(db::Connection& conn, std::int64_t institution, int form,
                              const char* where, const char* orderBy) {
    db::Statement st(conn,
                     "SELECT " + schema::dataColumnList() + " FROM T_DATA\n" + where + orderBy);
    st.bind(":ID", institution).bind(":ID_FORM", form);
    std::vector<LoadRow> rows;
    while (st.step())
        rows.push_back(LoadRow{schema::readDataRecord(st)});
    return rows;
}

auto ordinaryKey(const LoadRow& r) {
    return std::tie(r.vo, r.section, r.row);
}
auto classifierKey(const LoadRow& r) {
    return std::tie(r.vo, r.section, r.row, r.dicVal);
}

// The index of the ordinary-row load. Its head holds, for each form of study
// 0..7 and section 0..19, a pair (offset, count): the rows 0..count-1 of that
// part start at index_[offset], each slot the row's position in rows_ or -1.
// A part without rows is (-1, 0). A key outside these ranges, a negative row
// or a part whose row numbers run too high for a table (only a hand-made load
// has them) is looked up by binary search, marked (-1, -1).
constexpr int kIndexVos = 8;
constexpr int kIndexSections = schema::kSectionCount + 1;
constexpr int kIndexHead = kIndexVos * kIndexSections * 2;
constexpr int kMaxIndexedRow = 4095;

bool inIndexHead(int vo, int section) {
    return vo >= 0 && vo < kIndexVos && section >= 0 && section < kIndexSections;
}

std::size_t headSlot(int vo, int section) {
    return (std::size_t(vo) * kIndexSections + std::size_t(section)) * 2;
}

bool lessOrdinary(const LoadRow& a, const LoadRow& b) {
    return ordinaryKey(a) < ordinaryKey(b);
}

std::vector<int> buildIndex(const std::vector<LoadRow>& rows) {
    std::vector<int> index;
    index.assign(kIndexHead, -1);
    for (std::size_t i = 0; i < std::size_t(kIndexHead); i += 2)
        index[i + 1] = 0;
    std::size_t begin = 0;
    while (begin < rows.size()) {
        const int vo = rows[begin].vo;
        const int section = rows[begin].section;
        std::size_t end = begin;
        while (end < rows.size() && rows[end].vo == vo && rows[end].section == section)
            ++end;
        if (inIndexHead(vo, section)) {
            const std::size_t head = headSlot(vo, section);
            const int lowest = rows[begin].row;
            const int highest = rows[end - 1].row; // rows are ordered
            if (lowest < 0 || highest > kMaxIndexedRow) {
                index[head + 1] = -1;
            } else {
                const std::size_t offset = index.size();
                index[head] = static_cast<int>(offset);
                index[head + 1] = highest + 1;
                index.resize(offset + std::size_t(highest) + 1, -1);
                for (std::size_t i = begin; i < end; ++i)
                    index[offset + std::size_t(rows[i].row)] = static_cast<int>(i);
            }
        }
        begin = end;
    }
    return index;
}

// One protocol entry into T_ERROR; the statement is prepared once per run.
class ErrorWriter {
public:
    explicit ErrorWriter(db::Connection& conn)
        : st_(conn, "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, "
                    "ERR) VALUES (:ID, :Form_ID, :VO_ID, :Section_ID, :STRK, :DIC_VAL, :Name, "
                    ":ERR);") {}

    void write(const Protocol& protocol) {
        for (const ErrorEntry& e : protocol) {
            st_.clearParameters();
            st_.bind(":ID", e.id)
                .bind(":Form_ID", e.form)
                .bind(":VO_ID", e.vo)
                .bind(":Section_ID", e.section)
                .bind(":STRK", e.strk)
                .bind(":DIC_VAL", e.dicVal)
                .bind(":Name", e.name)
                .bind(":ERR", e.err);
            st_.exec();
        }
    }

private:
    db::Statement st_;
};

void checkInstitution(db::Connection& conn, std::int64_t institution, int form, Protocol& out) {
    const InstitutionLoads loads = readLoads(conn, institution, form);
    runPasses(loads.ordinary, loads.classifier, out);
}

} // namespace

// ---- Loads -------------------------------------------------------------------

double LoadRow::value(int column) const {
    if (column < kFirstColumn || column > kLastColumn)
        return 0;
    return values[std::size_t(column - kFirstColumn)].value_or(0.0);
}

OrdinaryLoad OrdinaryLoad::read(db::Connection& conn, std::int64_t institution, int form) {
    return fromRows(institution, form,
                    readRows(conn, institution, form,
                             "WHERE ID=:ID AND ID_FORM=:ID_FORM AND DIC_VAL=0\n",
                             "ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW;"));
}

OrdinaryLoad OrdinaryLoad::fromRows(std::int64_t institution, int form, std::vector<LoadRow> rows) {
    OrdinaryLoad load;
    load.institution_ = institution;
    load.form_ = form;
    if (!std::is_sorted(rows.begin(), rows.end(), lessOrdinary))
        std::stable_sort(rows.begin(), rows.end(), lessOrdinary);
    // The table keys a row by these three; a second row of the same key
    // (possible only in a hand-made load) is never seen, as the first one wins.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const LoadRow& a, const LoadRow& b) {
                               return ordinaryKey(a) == ordinaryKey(b);
                           }),
               rows.end());
    load.rows_ = std::move(rows);
    load.index_ = buildIndex(load.rows_);
    return load;
}

const LoadRow* OrdinaryLoad::find(int vo, int section, int row) const {
    if (inIndexHead(vo, section) && !index_.empty()) {
        const std::size_t head = headSlot(vo, section);
        const int offset = index_[head];
        const int count = index_[head + 1];
        if (count == 0 || (offset >= 0 && (row < 0 || row >= count)))
            return nullptr;
        if (offset >= 0) {
            const int i = index_[std::size_t(offset + row)];
            return i < 0 ? nullptr : &rows_[std::size_t(i)];
        }
    }
    LoadRow key;
    key.vo = vo;
    key.section = section;
    key.row = row;
    auto it = std::lower_bound(rows_.begin(), rows_.end(), key, lessOrdinary);
    if (it == rows_.end() || ordinaryKey(*it) != ordinaryKey(key))
        return nullptr;
    return &*it;
}

double OrdinaryLoad::cell(int vo, int section, int row, int column) const {
    const LoadRow* r = find(vo, section, row);
    return r ? r->value(column) : 0.0;
}

ClassifierLoad ClassifierLoad::read(db::Connection& conn, std::int64_t institution, int form) {
    return fromRows(institution, form,
                    readRows(conn, institution, form,
                             "WHERE ID=:ID AND ID_FORM=:ID_FORM AND DIC_VAL<>0\n",
                             "ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL;"));
}

ClassifierLoad ClassifierLoad::fromRows(std::int64_t institution, int form,
                                        std::vector<LoadRow> rows) {
    ClassifierLoad load;
    load.institution_ = institution;
    load.form_ = form;
    std::stable_sort(rows.begin(), rows.end(), [](const LoadRow& a, const LoadRow& b) {
        return classifierKey(a) < classifierKey(b);
    });
    load.rows_ = std::move(rows);
    return load;
}

InstitutionLoads readLoads(db::Connection& conn, std::int64_t institution, int form,
                           const std::function<void()>& betweenLoads) {
    db::ReadTransaction snapshot(conn);
    OrdinaryLoad ordinary = OrdinaryLoad::read(conn, institution, form);
    if (betweenLoads)
        betweenLoads();
    return {std::move(ordinary), ClassifierLoad::read(conn, institution, form)};
}

// ---- Evaluation --------------------------------------------------------------

double roundToTenths(double x) {
    // x × 10 to the nearest integer, an exact half to the even one. The
    // product is taken exactly: y is its double, e what the double left out
    // (y + e = x × 10). Only when y lies on a half does e decide the side, as
    // for the stored 10.05, whose product lies just above 100.5. Done by hand
    // rather than with nearbyint so that it never depends on the process's
    // rounding mode; y - floor(y) is exact.
    const double y = x * 10.0;
    const double e = std::fma(x, 10.0, -y);
    const double down = std::floor(y);
    const double fraction = y - down;
    double n = down;
    if (fraction > 0.5)
        n = down + 1.0;
    else if (fraction == 0.5)
        n = e > 0 || (e == 0 && std::fmod(down, 2.0) != 0.0) ? down + 1.0 : down;
    return n / 10.0;
}

std::string valueText(double x) {
    const double whole = std::round(x); // half away from zero
    if (whole == 0.0 || std::isnan(whole))
        return "0"; // -0.4 shows as 0, not -0
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", whole);
    return buf;
}

std::string rowText(int row) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", row);
    return buf;
}

std::vector<int> passForms(int section) {
    const schema::SectionInfo* info = schema::sectionInfo(section);
    std::vector<int> forms;
    if (!info || info->yesNoAnswers)
        return forms;
    for (schema::Vo vo : schema::studyFormsOf(*info))
        forms.push_back(static_cast<int>(vo));
    return forms;
}

// ---- The passes ----------------------------------------------------------------

void checkOrdinaryPass(const OrdinaryLoad& load, int errSection, Protocol& out) {
    if (errSection == 0) {
        checkBetweenSections(load, out);
        return;
    }
    const schema::SectionInfo* info = schema::sectionInfo(errSection);
    if (!info || info->yesNoAnswers)
        return;
    checkSectionRatios(load, errSection, out);
    if (errSection == 5)
        checkBetweenSectionsOf213(load, out);
}

void checkClassifierPass(const ClassifierLoad& load, int errSection, Protocol& out) {
    const schema::SectionInfo* info = schema::sectionInfo(errSection);
    if (info && info->classifier)
        checkClassifierRows(load, errSection, out);
}

void runPasses(const OrdinaryLoad& ordinary, const ClassifierLoad& classifier, Protocol& out) {
    for (int pass = 0; pass <= schema::kSectionCount; ++pass)
        checkOrdinaryPass(ordinary, pass, out);
    for (int pass = 1; pass <= schema::kSectionCount; ++pass)
        checkClassifierPass(classifier, pass, out);
}

// ---- A control run ------------------------------------------------------------

bool hasData(db::Connection& conn, std::int64_t institution, int form) {
    return schema::institutionHasData(conn, institution, form, schema::RowsCounted::OrdinaryOnly);
}

std::vector<std::int64_t> institutionsWithData(db::Connection& conn, int form) {
    // Every row counts here, classifier rows included, and only institutions
    // of T_INSTITUTION: the output preconditions pick them so.
    return schema::institutionsWithData(conn, form);
}

bool runControl(db::Connection& conn, std::int64_t institution, int form) {
    return runControl(conn, institution, form, TypedCells());
}

bool runControl(db::Connection& conn, std::int64_t institution, int form, const TypedCells& typed) {
    // The old protocol goes and the new one comes in one unit of work: a
    // failure half-way leaves the previous protocol as it was.
    db::Transaction tx(conn);
    conn.exec("DELETE FROM T_ERROR;");
    const bool data = hasData(conn, institution, form);
    if (data) {
        Protocol protocol;
        const InstitutionLoads loads = readLoads(conn, institution, form);
        runPasses(loads.ordinary, loads.classifier, protocol);
        if (!typed.empty())
            addSuggestions(loads.ordinary, loads.classifier, typed, protocol);
        ErrorWriter(conn).write(protocol);
    }
    tx.commit();
    return data;
}

std::vector<std::int64_t> runControlForAll(db::Connection& conn, int form) {
    return runControlForAll(conn, form, ControlProgress()).institutions;
}

ControlForAll runControlForAll(db::Connection& conn, int form, const ControlProgress& progress) {
    // One unit of work: a cancel or a failure half-way leaves the previous
    // protocol as it was.
    db::Transaction tx(conn);
    ControlForAll run;
    run.institutions = institutionsWithData(conn, form);
    conn.exec("DELETE FROM T_ERROR;");
    ErrorWriter writer(conn);
    const std::size_t count = run.institutions.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t id = run.institutions[i];
        if (progress && !progress(i, count, id)) {
            run.cancelled = true;
            return run; // the guard rolls back
        }
        Protocol protocol;
        checkInstitution(conn, id, form, protocol);
        writer.write(protocol);
    }
    tx.commit();
    return run;
}

Protocol readProtocol(db::Connection& conn) {
    db::Statement st(conn, "SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR "
                           "FROM T_ERROR ORDER BY rowid;");
    Protocol protocol;
    while (st.step()) {
        ErrorEntry e;
        e.id = st.getInt(0);
        e.form = static_cast<int>(st.getInt(1));
        e.vo = static_cast<int>(st.getInt(2));
        e.section = static_cast<int>(st.getInt(3));
        e.strk = static_cast<int>(st.getInt(4));
        e.dicVal = st.getInt(5);
        e.name = st.getText(6);
        e.err = st.getText(7);
        protocol.push_back(std::move(e));
    }
    return protocol;
}

Protocol readPrintedProtocol(db::Connection& conn, std::optional<std::int64_t> institution,
                             int form) {
    // The order of Q_Err_Rep and Q_Err_Rep_All_OU, so that the n-th record
    // the protocol prints is the n-th entry here.
    db::Statement st(conn, std::string("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, "
                                       "Name, ERR FROM T_ERROR WHERE Form_ID = :ID_FORM") +
                               (institution ? " AND ID = :ID" : "") +
                               " ORDER BY ID, Section_ID, VO_ID, rowid;");
    st.bind(":ID_FORM", form);
    if (institution)
        st.bind(":ID", *institution);
    Protocol protocol;
    while (st.step()) {
        ErrorEntry e;
        e.id = st.getInt(0);
        e.form = static_cast<int>(st.getInt(1));
        e.vo = static_cast<int>(st.getInt(2));
        e.section = static_cast<int>(st.getInt(3));
        e.strk = static_cast<int>(st.getInt(4));
        e.dicVal = st.getInt(5);
        e.name = st.getText(6);
        e.err = st.getText(7);
        protocol.push_back(std::move(e));
    }
    return protocol;
}

} // namespace lun7::control
