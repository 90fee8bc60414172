/*
 * Builds a section page's study-form captions from its `SectionInfo` and reads the installation
 * type from the first record of T_TYPE_DB.
 */
#include "Domains.h"

#include "core/db/Statement.h"

namespace lun7::schema {

std::vector<std::string_view> studyFormChoice(const SectionInfo& section) {
    std::vector<std::string_view> items;
    if (!section.splitByVo)
        return items;
    for (Vo vo : studyFormsOf(section))
        items.push_back(studyFormCaption(vo));
    // Only a classifier section holding all four forms gets the blank; full-time-only 2.9 keeps
    // "Очная".
    if (section.classifier && items.size() == kStudyForms.size())
        items.front() = "Очная ";
    return items;
}

int installationType(db::Connection& conn) {
    db::Statement st(conn, "SELECT TYPE_DB FROM T_TYPE_DB;");
    return st.step() ? static_cast<int>(st.getInt(0)) : 0;
}

} // namespace lun7::schema
