#pragma once

#include "SectionData.h"

#include <cstdint>
#include <optional>

namespace lun7 {

// What the main window knows about the data on screen, and the rules for
// switching pages, kept apart from the window so they run without a display.
//
// The ordinary rows of the classifier sections are sums of their classifier
// rows (updateTotals). Computing them at every switch would cost a transaction
// per keystroke of navigation, so they are computed only when classifier rows
// changed since the last time ("stale"), and only at the moments the clerk
// leaves those rows: another page, sub-page, form of study or institution, a
// command, or the grid losing the focus.
class EntryState {
public:
    // The form of study a section's page opens with: the one its radio group
    // shows for a section split by form of study, 0 for any other section.
    static int voOfSection(int section, int radioVo);
    // Whether the section's tab takes the clerk while that institution is
    // chosen: a branch does not fill in the head-only sections.
    static bool sectionOpensFor(int section, std::int64_t institution, std::int64_t parent);

    // The page's data for key is on screen; classifierRows when it shows
    // classifier rows (not a totals sub-page or a built section).
    void pageOpened(const SectionKey& key, bool classifierRows);
    // Opening failed: nothing is on screen.
    void pageClosed();
    bool hasOpenPage() const { return open_; }
    const SectionKey& openKey() const { return key_; }
    bool onClassifierRows() const { return open_ && classifierRows_; }

    // Classifier rows were written, added or removed, or the database was
    // read anew (another window may have changed them).
    void classifierRowsChanged() { stale_ = true; }
    bool totalsStale() const { return stale_; }

    // The totals to compute as the open page is left, if any; the page then
    // no longer counts as showing classifier rows.
    std::optional<SectionKey> leavePage();
    // The totals to compute when the clerk finishes editing on the open page
    // (a command, the grid losing the focus), if any.
    std::optional<SectionKey> finishEditing() const;
    // The totals of the open page's institution and form of study whenever
    // they are stale, whatever the page shows.
    std::optional<SectionKey> staleTotals() const;
    // The totals were computed.
    void totalsComputed() { stale_ = false; }

private:
    bool open_ = false;
    bool classifierRows_ = false;
    // True at first: the database may hold classifier rows whose totals were
    // never computed.
    bool stale_ = true;
    SectionKey key_;
};

} // namespace lun7
