/*
 * The page-switching rules. The static helpers look a section up in the schema. The instance
 * methods record what is on screen and report which totals are due. They only return a key; the
 * caller computes the totals and then calls totalsComputed.
 */
#include "EntryState.h"

#include "schema/Domains.h"

namespace lun7 {

int EntryState::voOfSection(int section, int radioVo) {
    const schema::SectionInfo* info = schema::sectionInfo(section);
    // A section the schema does not know counts as not split.
    return info && info->splitByVo ? radioVo : 0;
}

bool EntryState::sectionOpensFor(int section, std::int64_t institution, std::int64_t parent) {
    const schema::SectionInfo* info = schema::sectionInfo(section);
    const bool branch = institution != parent;
    // An unknown section opens for every institution.
    return !(info && info->headOnly && branch);
}

void EntryState::pageOpened(const SectionKey& key, bool classifierRows) {
    open_ = true;
    key_ = key;
    classifierRows_ = classifierRows;
}

void EntryState::pageClosed() {
    open_ = false;
    classifierRows_ = false;
}

std::optional<SectionKey> EntryState::leavePage() {
    // The page stops counting as classifier rows even when nothing is due, but stale_ is kept for
    // the next page.
    const bool due = onClassifierRows() && stale_;
    classifierRows_ = false;
    return due ? std::optional(key_) : std::nullopt;
}

std::optional<SectionKey> EntryState::finishEditing() const {
    return onClassifierRows() ? staleTotals() : std::nullopt;
}

std::optional<SectionKey> EntryState::staleTotals() const {
    return open_ && stale_ ? std::optional(key_) : std::nullopt;
}

} // namespace lun7
