// The reader of the delivered content's CSV sources.
#include "schema/Csv.h"

#include <gtest/gtest.h>

using lun7::schema::parseCsv;

namespace {

TEST(Csv, ReadsQuotingNullsAndLineBreaks) {
    auto t = parseCsv("\xEF\xBB\xBF"
                      "A,B,C\r\n"
                      "1,\"x, y\",\"say \"\"hi\"\"\"\n"
                      ",\"\",\"two\nlines\"\n"
                      "\n");
    ASSERT_EQ(t.header, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(*t.rows[0][1], "x, y");
    EXPECT_EQ(*t.rows[0][2], "say \"hi\"");
    EXPECT_FALSE(t.rows[1][0].has_value()); // empty without quotes: NULL
    EXPECT_EQ(*t.rows[1][1], "");           // "" : the empty text
    EXPECT_EQ(*t.rows[1][2], "two\nlines");
}

TEST(Csv, RefusesMalformedText) {
    const char* bad[] = {
        "A,B\n1\n",         // too few fields
        "A,B\n1,2,3\n",     // too many
        "A,B\n1,\"open\n",  // quote never closed
        "A,B\n1,ab\"c\"\n", // quote inside an unquoted field
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseCsv(text), std::runtime_error);
    }
}

} // namespace
