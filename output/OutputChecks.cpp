/*
 * Decides whether an output package may be written. Each check runs inside one transaction: it
 * tests that data is present, runs the control over all institutions with data, and then looks in
 * T_ERROR for entries of the form. Refusals and cancels return before the commit. A
 * default-constructed OutputCheck means Passed.
 */
#include "OutputChecks.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"
#include "exchange/PackageWriter.h"
#include "schema/DataTable.h"

#include <string>

namespace lun7::output {

namespace {

// The head's own columns: the data test of the ministry package stops here.
constexpr int kHeadDataLastColumn = 17;

// showAllProtocol is passed as true only for refusals caused by protocol entries.
OutputCheck refused(std::string text, bool showAllProtocol = false) {
    OutputCheck check;
    check.outcome = OutputCheck::Outcome::Refused;
    check.message = Message{Message::Icon::Warning, "Сообщение", std::move(text)};
    check.showAllProtocol = showAllProtocol;
    return check;
}

// Carries no message, so the caller shows nothing.
OutputCheck cancelled() {
    OutputCheck check;
    check.outcome = OutputCheck::Outcome::Cancelled;
    return check;
}

// The short names of the sections marked InRep that have no row of the
// institution adding up to more than 0, in section order, joined by ", ".
std::string sectionsNotFilled(db::Connection& conn, std::int64_t institution, int form) {
    // A section counts as filled when at least one row of the institution has a sum above 0. For
    // example, if sections 1 and 3 have no such row, the result is their two short names joined by
    // ", ".
    db::Statement st(conn, "SELECT s.NAME_SHORT FROM T_SECTION s\n"
                           "WHERE s.ID_FORM = :ID_FORM AND s.InRep = 1 AND NOT EXISTS (\n"
                           "  SELECT 1 FROM T_DATA d WHERE d.ID = :ID AND d.ID_FORM = s.ID_FORM\n"
                           "  AND d.ID_SECTION = s.ID_SECTION AND " +
                               schema::valueSum("d.") +
                               " > 0)\n"
                               "ORDER BY s.ID_SECTION;");
    st.bind(":ID", institution).bind(":ID_FORM", form);
    std::string names;
    while (st.step()) {
        if (!names.empty())
            names += ", ";
        names += st.getText(0);
    }
    return names;
}

// LIMIT 1 is used because only the presence of an entry matters. step is true when a row exists.
bool protocolHasEntries(db::Connection& conn, int form) {
    db::Statement st(conn, "SELECT 1 FROM T_ERROR WHERE Form_ID = :Form_ID LIMIT 1;");
    st.bind(":Form_ID", form);
    return st.step();
}

} // namespace

OutputCheck checkMinistryPackage(db::Connection& conn, std::int64_t chosenInstitution, int form,
                                 const ControlProgress& progress) {
    // The tests and the control read one state: another program's change
    // waits until the check is over.
    db::Transaction tx(conn);
    const std::int64_t head = exchange::headOf(conn, chosenInstitution);
    // kHeadDataLastColumn limits this first test to the head's own columns, ending at GR17.
    if (!schema::institutionHasData(conn, head, form, schema::RowsCounted::All,
                                    kHeadDataLastColumn))
        return refused(kNoHeadData);
    const std::string missing = sectionsNotFilled(conn, head, form);
    if (!missing.empty())
        return refused(kSectionsNotFilled + missing);
    if (control::runControlForAll(conn, form, progress).cancelled)
        return cancelled();
    // Faults are read inside the transaction, so they reflect the control run that just finished.
    const bool faults = protocolHasEntries(conn, form);
    // Commits the protocol the control wrote, so the caller can show it after a refusal.
    tx.commit();
    if (faults)
        return refused(kMinistryProtocolFaults, true);
    return {};
}

OutputCheck checkBranchPackage(db::Connection& conn, int form, const ControlProgress& progress) {
    db::Transaction tx(conn);
    // No section check applies here; only the presence of some data matters.
    if (control::institutionsWithData(conn, form).empty())
        return refused(kNoBranchData);
    if (control::runControlForAll(conn, form, progress).cancelled)
        return cancelled();
    const bool faults = protocolHasEntries(conn, form);
    tx.commit();
    if (faults)
        return refused(kBranchProtocolFaults, true);
    return {};
}

} // namespace lun7::output
