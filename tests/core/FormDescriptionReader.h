#pragma once

// Reads the delivered form description back for the tests of its content
// (FormDescriptionTest, FormDescriptionNamesTest): the described rows and the
// grid columns of one section of form 21.
#include "core/db/Connection.h"
#include "core/db/Statement.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace lun7::test {

inline constexpr int kForm = 21;

struct RowDescription {
    std::string display;
    std::string shortName;
    std::string name;
    int sectionType;
};

struct ColumnDescription {
    int number;
    int type;
    std::string name;
    std::string field;
    std::string alignment;
    std::string displayFormat;
    std::string editFormat;
};

inline std::string gr(int column) {
    return "GR" + std::to_string(column);
}

inline std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The rows of a section by row number.
inline std::map<int, RowDescription> describedRows(db::Connection& conn, int section) {
    db::Statement st(conn, "SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_ROW, NAME_TAB_ROW, "
                           "SECTION_TYPE FROM T_FORM_ROW WHERE ID_FORM = :F AND "
                           "ID_SECTION = :S;");
    st.bind(":F", kForm).bind(":S", section);
    std::map<int, RowDescription> out;
    while (st.step()) {
        const bool fresh = out.emplace(static_cast<int>(st.getInt(0)),
                                       RowDescription{st.getText(1), st.getText(2), st.getText(3),
                                                      static_cast<int>(st.getInt(4))})
                               .second;
        EXPECT_TRUE(fresh) << "section " << section << " row " << st.getInt(0)
                           << " described twice";
    }
    return out;
}

// The grid columns of a section in grid order, from T_FORM_COL or T_FORM_COL_Appendix.
inline std::vector<ColumnDescription> describedColumns(db::Connection& conn, int section,
                                                       const std::string& table = "T_FORM_COL") {
    db::Statement st(conn, "SELECT ID_COLUMN_NUM, ID_Type_Col, NAME, Field, Alignment, "
                           "FieldDisplayFormat, FieldEditFormat FROM " +
                               table +
                               " WHERE ID_FORM = :F AND ID_SECTION = :S ORDER BY ID_COLUMN_NUM;");
    st.bind(":F", kForm).bind(":S", section);
    std::vector<ColumnDescription> out;
    while (st.step())
        out.push_back({static_cast<int>(st.getInt(0)), static_cast<int>(st.getInt(1)),
                       st.getText(2), st.getText(3), st.getText(4), st.getText(5), st.getText(6)});
    return out;
}

} // namespace lun7::test
