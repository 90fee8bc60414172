// The database layer: parameters bound by name, stored queries,
// transactions, statements beyond a move of their connection, errors with the
// engine's text and what they tell the logic, and the SQL dialect the program
// relies on.
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "core/db/StoredQuery.h"
#include "core/db/Transaction.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

class DbLayer : public ::testing::Test {
protected:
    TempFolder folder{TempFolder::Db::Head};
    db::Connection conn{folder.openDatabase()};

    std::int64_t count(const std::string& sql) { return lun7::test::scalar(conn, sql); }
};

// A stored query's text comes with the database file, so a later one may list
// its parameters in another order: values bound by name go where the text has
// them, and a name the text uses twice takes its value at both places.
TEST_F(DbLayer, ParametersBoundByNameGoWhereTheTextHasThem) {
    conn.exec(
        "INSERT INTO T_QUERY (NAME, SQL) VALUES "
        "('Q_Test_FS', 'SELECT NAME FROM T_SECTION WHERE ID_FORM = :F AND ID_SECTION = :S;'),"
        "('Q_Test_SF', 'SELECT NAME FROM T_SECTION WHERE ID_SECTION = :S AND ID_FORM = :F;');");
    for (const char* name : {"Q_Test_FS", "Q_Test_SF"}) {
        SCOPED_TRACE(name);
        auto q = conn.query(name);
        q.bind(":S", 3).bind(":F", 21);
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.getText(0), "Раздел 2.1.1");
        // The values stay for another run; one of them may change.
        q.reset();
        q.bind(":S", 4);
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.getText(0), "Раздел 2.1.2");
    }
    db::Statement twice(conn, "SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = :F AND "
                              "ID_SECTION IN (:S, :S + 1) ORDER BY ID_SECTION;");
    EXPECT_EQ(twice.parameterCount(), 2);
    twice.bind(":F", 21).bind(":S", 3);
    auto rows = twice.fetchAll();
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(db::toText(rows.rows[0][0]), "3");
    EXPECT_EQ(db::toText(rows.rows[1][0]), "4");
}

// A parameter without its value, or a value for a parameter the text does
// not have, is an error naming the parameter: never a run with a NULL in its
// place, never a value dropped.
TEST_F(DbLayer, AParameterWithoutItsValueIsAnErrorNamingIt) {
    const std::string sql = "SELECT NAME FROM T_SECTION WHERE ID_FORM = :F AND ID_SECTION = :S;";
    struct Case {
        const char* what;
        std::function<void(db::Statement&)> run;
        const char* told; // the message names the parameter
    } cases[] = {
        {"a name the text does not have", [](db::Statement& st) { st.bind(":X", 1); },
         "нет параметра :X "},
        {"a name written in another case", [](db::Statement& st) { st.bind(":f", 21); },
         "нет параметра :f "},
        {"a name without its colon", [](db::Statement& st) { st.bind("F", 21); },
         "нет параметра F "},
        {"a parameter left without a value", [](db::Statement& st) { st.bind(":F", 21).step(); },
         "не задан параметр :S "},
        {"no value at all", [](db::Statement& st) { st.step(); }, "не задан параметр :F "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db::Statement st(conn, sql);
        try {
            c.run(st);
            ADD_FAILURE() << "no error";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << e.what();
        }
    }
    // Once every value is there, the statement runs; clearParameters() drops
    // the values, so each must be given again.
    db::Statement st(conn, sql);
    st.bind(":F", 21);
    EXPECT_THROW(st.step(), db::DbError);
    st.bind(":S", 3);
    ASSERT_TRUE(st.step());
    st.clearParameters();
    st.bind(":S", 4);
    EXPECT_THROW(st.step(), db::DbError);
    st.bind(":F", 21);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.getText(0), "Раздел 2.1.2");
}

// A text whose parameters cannot carry a column's name (the rows of a CSV
// file) numbers them: "?1" is bound by that name, wherever the text has it.
// An anonymous "?" could never be given a value, so such a text is refused.
TEST_F(DbLayer, NumberedParametersAreBoundByTheirNamesAnonymousOnesAreRefused) {
    db::Statement st(conn, "SELECT ?2 - ?1, ?1;");
    EXPECT_EQ(st.parameterCount(), 2);
    st.bind("?2", 10);
    try {
        st.step();
        ADD_FAILURE() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("не задан параметр ?1 "), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(st.bind("?3", 1), db::DbError);
    st.bind("?1", 3);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.getInt(0), 7);
    EXPECT_EQ(st.getInt(1), 3);

    for (const char* sql : {"SELECT ?;", "SELECT :A, ?;"}) {
        SCOPED_TRACE(sql);
        try {
            db::Statement anonymous(conn, sql);
            ADD_FAILURE() << "no error";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find("без имени"), std::string::npos) << e.what();
        }
    }
}

// A statement holds the engine's handle, not the Connection object: the
// object it was made from may be moved away and destroyed while it lives (the
// sanitizer build tells a statement that still reads the old object), and its
// errors still carry the engine's text.
TEST_F(DbLayer, AStatementOutlivesAMoveOfItsConnection) {
    auto original = std::make_unique<db::Connection>(folder.openDatabase());
    db::Statement insert(*original,
                         "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) "
                         "VALUES (1, 21, 1, 3, :ROW, 0);");
    db::Connection moved(std::move(*original));
    original.reset();

    EXPECT_EQ(insert.bind(":ROW", 1).exec(), 1);
    insert.reset();
    try {
        insert.exec();
        ADD_FAILURE() << "a second record with the same key";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(lun7::test::scalar(moved, "SELECT count(*) FROM T_DATA;"), 1);
}

// The logic asks the error what happened instead of reading the engine's
// codes (only the database layer sees the engine's header).
TEST_F(DbLayer, ADuplicateKeyIsToldApartFromOtherConstraints) {
    conn.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет');");
    conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES "
              "(1, 21, 1, 3, 1, 0);");
    struct Case {
        const char* what;
        const char* sql;
        bool duplicateKey;
    } cases[] = {
        {"an institution ID again", "INSERT INTO T_INSTITUTION (ID, PARENT_ID) VALUES (1, 1);",
         true},
        {"a data row's six key columns again",
         "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES "
         "(1, 21, 1, 3, 1, 0);",
         true},
        {"a stored query's name again in another case",
         "INSERT INTO T_QUERY (NAME, SQL) VALUES ('q_institution', 'SELECT 1;');", true},
        {"a text too long for its column",
         "INSERT INTO T_INSTITUTION (ID, TER) VALUES (2, '123456');", false},
        {"text in a whole-number column",
         "INSERT INTO T_INSTITUTION (ID, PARENT_ID) VALUES (2, 'один');", false},
        {"a missing value of a required column",
         "INSERT INTO T_QUERY (NAME, SQL) VALUES ('Q_Test', NULL);", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool prepared : {false, true}) {
            try {
                if (prepared)
                    db::Statement(conn, c.sql).exec();
                else
                    conn.exec(c.sql);
                ADD_FAILURE() << "written";
            } catch (const db::DbError& e) {
                EXPECT_EQ(e.duplicateKey(), c.duplicateKey) << e.what();
                EXPECT_FALSE(e.busy()) << e.what();
            }
        }
    }
}

TEST_F(DbLayer, ErrorsCarryTheEnginesMessage) {
    try {
        db::Statement st(conn, "SELECT * FROM NO_SUCH_TABLE;");
        FAIL() << "prepared a statement over a missing table";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table: NO_SUCH_TABLE"), std::string::npos);
    }
    conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES "
              "(1,21,1,3,1,0);");
    try {
        conn.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES "
                  "(1,21,1,3,1,0);");
        FAIL() << "a second record with the same key";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos);
    }
}

TEST_F(DbLayer, NullArithmeticYieldsNull) {
    // The data-presence test adds the value columns: one empty column makes the sum empty.
    db::Statement st(conn, "SELECT 1 + NULL, (2 + NULL) > 0;");
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(st.isNull(0));
    EXPECT_TRUE(st.isNull(1));
}

TEST_F(DbLayer, TransactionRollsBackUnlessCommitted) {
    {
        db::Transaction tx(conn);
        conn.exec("DELETE FROM T_SECTION;");
    }
    EXPECT_EQ(count("SELECT count(*) FROM T_SECTION;"), 19);
    {
        db::Transaction tx(conn);
        conn.exec("DELETE FROM T_SECTION WHERE ID_SECTION = 19;");
        tx.commit();
    }
    EXPECT_EQ(count("SELECT count(*) FROM T_SECTION;"), 18);
}

TEST_F(DbLayer, NestedTransactionRollsBackOnlyItsOwnPart) {
    db::Transaction outer(conn);
    conn.exec("DELETE FROM T_SECTION WHERE ID_SECTION = 19;");
    try {
        db::Transaction inner(conn);
        conn.exec("DELETE FROM T_SECTION WHERE ID_SECTION = 18;");
        throw std::runtime_error("fails half-way");
    } catch (const std::runtime_error&) {
    }
    outer.commit();
    EXPECT_EQ(count("SELECT count(*) FROM T_SECTION;"), 18);
    EXPECT_EQ(count("SELECT count(*) FROM T_SECTION WHERE ID_SECTION = 18;"), 1);
}

TEST_F(DbLayer, StoredQueriesOpenByNameWithoutRegardToCase) {
    conn.exec("INSERT INTO T_QUERY (NAME, SQL) VALUES ('Q_Test_Sections', "
              "'SELECT NAME FROM T_SECTION WHERE ID_FORM = :F AND ID_SECTION = :S;');");
    auto q = conn.query("q_test_sections"); // names compare without regard to case
    q.bind(":F", 21).bind(":S", "3");       // decimal text is accepted where a number is compared
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.getText(0), "Раздел 2.1.1");

    EXPECT_THROW(conn.query("Q_NO_SUCH_QUERY"), db::DbError);
}

TEST_F(DbLayer, AParameterlessStoredQueryIsAlsoAView) {
    ASSERT_TRUE(db::hasStoredQuery(conn, "Q_INSTITUTION"));
    db::Statement view(conn, "SELECT count(*) FROM Q_INSTITUTION;");
    ASSERT_TRUE(view.step());
    EXPECT_EQ(view.getInt(0), 0);
}

TEST_F(DbLayer, ResultColumnsAreFoundByNameWithoutRegardToCase) {
    auto rows =
        conn.prepare("SELECT ID_SECTION, NAME FROM T_SECTION ORDER BY ID_SECTION;").fetchAll();
    ASSERT_EQ(rows.rows.size(), 19u);
    EXPECT_EQ(rows.column("name"), 1);
    EXPECT_EQ(rows.column("missing"), -1);
    EXPECT_EQ(db::toText(rows.rows[18][0]), "19");
}

// A write held up by another connection for longer than the wait is told in
// the user's words, whichever way the statement was run; the engine's text
// stays in brackets for a report.
TEST_F(DbLayer, ABusyDatabaseIsToldInTheUsersWords) {
    db::Connection other = folder.openDatabase();
    other.setBusyTimeout(0);
    db::Transaction writing(conn);
    conn.exec("DELETE FROM T_SECTION WHERE ID_SECTION = 19;");

    struct Case {
        const char* how;
        std::function<void()> run;
    } cases[] = {
        {"exec", [&] { other.exec("BEGIN IMMEDIATE;"); }},
        {"statement", [&] { db::Statement(other, "DELETE FROM T_SECTION;").exec(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        try {
            c.run();
            ADD_FAILURE() << "wrote while another connection writes";
        } catch (const db::DbError& e) {
            EXPECT_TRUE(e.busy());
            EXPECT_EQ(std::string(e.what()).rfind(db::kDatabaseBusy, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos);
        }
    }
    EXPECT_FALSE(other.inTransaction());
}

// Two statements under one read transaction see one state: another
// connection's write waits for its end (here: fails at once, as it may not
// wait).
TEST_F(DbLayer, AReadTransactionKeepsWritersOutUntilItEnds) {
    db::Connection other = folder.openDatabase();
    other.setBusyTimeout(0);
    {
        db::ReadTransaction snapshot(conn);
        EXPECT_EQ(count("SELECT count(*) FROM T_SECTION;"), 19);
        try {
            other.exec("DELETE FROM T_SECTION WHERE ID_SECTION = 19;");
            ADD_FAILURE() << "a write slipped in between two reads";
        } catch (const db::DbError& e) {
            EXPECT_TRUE(e.busy()) << e.what();
        }
        EXPECT_EQ(count("SELECT count(*) FROM T_SECTION;"), 19);
    }
    EXPECT_FALSE(conn.inTransaction());
    other.exec("DELETE FROM T_SECTION WHERE ID_SECTION = 19;");
    EXPECT_EQ(count("SELECT count(*) FROM T_SECTION;"), 18);

    // Inside a transaction it leaves that one alone.
    db::Transaction outer(conn);
    { db::ReadTransaction nested(conn); }
    EXPECT_TRUE(conn.inTransaction());
}

TEST_F(DbLayer, OneStatementPerStatementObject) {
    EXPECT_THROW(db::Statement(conn, "SELECT 1; DELETE FROM T_SECTION;"), db::DbError);
    EXPECT_EQ(count("SELECT count(*) FROM T_SECTION;"), 19);
}

} // namespace
