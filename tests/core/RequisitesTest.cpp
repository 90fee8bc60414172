// The requisites of the institutions and the branch list: the key filters as
// checks, the writes of the fields, adding and deleting branches, which
// commands each installation offers, and lun7cli institution over the same.
#include "institution/Requisites.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "institution/Branches.h"
#include "support/DataRows.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

// Inserts a bare row with only ID, parent and name, so every other requisite column stays NULL and
// reads back as "<NULL>" through columnText.
void addInstitution(db::Connection& conn, std::int64_t id, std::int64_t parent,
                    const std::string& name) {
    conn.prepare("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :P, :N);")
        .bind(":ID", id)
        .bind(":P", parent)
        .bind(":N", name)
        .exec();
}

// Looks a field descriptor up by column name through requisiteFieldIndex, so the assertions name
// columns instead of positions in kRequisiteFields.
const RequisiteField& fieldOf(std::string_view column) {
    return kRequisiteFields[std::size_t(requisiteFieldIndex(column))];
}

// Two markers keep the empty cases apart: "<no record>" when no row has the ID, as after a
// deletion, and "<NULL>" when the row exists but the column is NULL, as after saving an empty
// text. The column name is spliced into the SQL and only the ID is bound, so it must be a real
// column name.
std::string columnText(db::Connection& conn, std::int64_t id, const std::string& column) {
    db::Statement st(conn, "SELECT " + column + " FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", id);
    if (!st.step())
        return "<no record>";
    return st.isNull(0) ? "<NULL>" : st.getText(0);
}

// A head installation with the university (ID 1) and two branches (2, 3).
struct RequisitesHead : ::testing::Test {
    // Declared before conn, so the folder exists before the database in it is opened and outlives
    // the connection when the fixture is destroyed.
    TempFolder folder;
    db::Connection conn = folder.openDatabase();

    // The head is its own parent (ID 1, parent 1) and both branches point at it. Later tests rely
    // on exactly these three rows, for example a count of 3 and a new ID following the largest
    // existing one.
    void SetUp() override {
        addInstitution(conn, 1, 1, "Университет");
        addInstitution(conn, 2, 1, "Филиал в г. Нижний Тагил");
        addInstitution(conn, 3, 1, "Филиал в г. Каменск");
    }
    // Counts the T_DATA rows of one institution, to see which rows a branch deletion takes with
    // it.
    std::int64_t dataRows(std::int64_t id) {
        return test::scalar(conn, "SELECT COUNT(*) FROM T_DATA WHERE ID = " + std::to_string(id));
    }
};

// ---- Key filters and checks --------------------------------------------------

TEST(RequisiteFilters, OkpoTakesDigitsAndBlankPhonesBracketsAndHyphensAddressNoLineBreak) {
    struct Case {
        KeyFilter filter;
        char32_t ch;
        bool passes;
    };
    // Each case tries one character against one filter. Okpo passes digits and a blank but not a
    // hyphen or letters. Phone passes digits, brackets, a hyphen and a blank, but not '+', 'x' or
    // '.'. OneLine refuses only the line breaks tried here, and Any passes '+'.
    const Case cases[] = {
        {KeyFilter::Okpo, U'0', true},      {KeyFilter::Okpo, U'9', true},
        {KeyFilter::Okpo, U' ', true},      {KeyFilter::Okpo, U'a', false},
        {KeyFilter::Okpo, U'Ж', false},     {KeyFilter::Okpo, U'-', false},
        {KeyFilter::Phone, U'5', true},     {KeyFilter::Phone, U'(', true},
        {KeyFilter::Phone, U')', true},     {KeyFilter::Phone, U'-', true},
        {KeyFilter::Phone, U' ', true},     {KeyFilter::Phone, U'+', false},
        {KeyFilter::Phone, U'x', false},    {KeyFilter::Phone, U'.', false},
        {KeyFilter::OneLine, U'\n', false}, {KeyFilter::OneLine, U'\r', false},
        {KeyFilter::OneLine, U'Ж', true},   {KeyFilter::OneLine, U',', true},
        {KeyFilter::Any, U'+', true},
    };
    // The filter is printed as an integer and the character as a hex code point, so a failing
    // Cyrillic case stays readable in the log.
    for (const Case& c : cases)
        EXPECT_EQ(characterPasses(c.filter, c.ch), c.passes)
            << "filter " << int(c.filter) << ", character U+" << std::hex << std::uint32_t(c.ch);
    // Which filter each field has.
    EXPECT_EQ(fieldOf("OKPO").filter, KeyFilter::Okpo);
    EXPECT_EQ(fieldOf("Leader_Tel").filter, KeyFilter::Phone);
    EXPECT_EQ(fieldOf("Responsible_Tel").filter, KeyFilter::Phone);
    // POST has the OneLine filter although its control is a memo, so a multi-line edit box still
    // may not take a line break.
    EXPECT_EQ(fieldOf("POST").filter, KeyFilter::OneLine);
    EXPECT_EQ(fieldOf("POST").control, RequisiteControl::Memo);
}

TEST_F(RequisitesHead, ValuesAreCheckedAsTheWindowWouldTakeThem) {
    struct Case {
        const char* column;
        std::string text;
        const char* refusalHas; // nullptr: taken
    };
    // Refusals are matched by substring, so each case pins only the telling part of the message.
    // Nine OKPO digits fail on the 8-character limit, and 256 letters fail where 255 pass. TYPE_OU
    // and TER take "1" and "65" but refuse "999", "один" and "ZZ". Data takes both dd.mm.yyyy and
    // ISO, but refuses an impossible 31.02 and a date with a time.
    const Case cases[] = {
        {"OKPO", "0206 920", nullptr},
        {"OKPO", "", nullptr}, // clears the field
        {"OKPO", "0206a", "символ «a» не допускается"},
        {"OKPO", "020692081", "длиннее 8 символов"},
        {"Leader_Tel", "(343) 375-44-44", nullptr},
        {"Leader_Tel", "+7 343 375", "символ «+» не допускается"},
        {"Responsible_Tel", "8 (343) 375-45-12", nullptr},
        {"Responsible_Tel", "375 45 12 доб. 3", "символ «д» не допускается"},
        {"POST", "620002, г. Екатеринбург", nullptr},
        {"POST", "620002,\nг. Екатеринбург", "перевод строки"},
        {"NAME", "   ", "не введено"},
        {"NAME", "", "не введено"},
        {"NAME", std::string(255, 'N'), nullptr},
        {"NAME", std::string(256, 'N'), "длиннее 255 символов"},
        {"TYPE_OU", "1", nullptr},
        {"TYPE_OU", "999", "нет типа учреждения"},
        {"TYPE_OU", "один", "нет типа учреждения"},
        {"TER", "65", nullptr},
        {"TER", "ZZ", "нет субъекта РФ"},
        {"Data", "01.10.2012", nullptr},
        {"Data", "2012-10-01", nullptr},
        {"Data", "31.02.2012", "не дата"},
        {"Data", "01.10.2012 10:30", "не дата"},
    };
    for (const Case& c : cases) {
        const auto refusal = checkRequisite(conn, fieldOf(c.column), c.text);
        // A null refusalHas means the text must be taken; value_or("") keeps the failure message
        // printable when a refusal came back unexpectedly.
        if (!c.refusalHas) {
            EXPECT_FALSE(refusal) << c.column << "=" << c.text << ": " << refusal.value_or("");
        } else {
            // ASSERT_TRUE ends the whole test on failure, so refusal is only dereferenced below
            // when it holds a message.
            ASSERT_TRUE(refusal) << c.column << "=" << c.text;
            EXPECT_NE(refusal->find(c.refusalHas), std::string::npos)
                << c.column << "=" << c.text << ": " << *refusal;
        }
    }
    // The full message is compared, including the CRLF between its two sentences: a single blank
    // counts as not entered, just as an empty text does.
    EXPECT_EQ(checkRequisite(conn, fieldOf("NAME"), " ").value_or(""),
              "Наименование образовательного учреждения не введено.\r\n"
              "Введите наименование образовательного учреждения.");
}

// The edits take as many characters as the columns do: a full field (in
// Cyrillic, two bytes a character) is written, so no save fails on length.
TEST_F(RequisitesHead, EveryTextFieldTakesItsColumnsWidthInCharacters) {
    // Walks every field descriptor; fields without a positive width are skipped.
    for (std::size_t i = 0; i < kRequisiteFields.size(); ++i) {
        const RequisiteField& f = kRequisiteFields[i];
        if (f.width <= 0)
            continue;
        std::string full;
        // Digit-filtered fields get '7' and the others 'Ж', so each field is filled to exactly its
        // width with characters its own filter should pass. At width 8, 'Ж' makes 16 UTF-8 bytes,
        // which the length check must still accept.
        for (int k = 0; k < f.width; ++k)
            full += f.filter == KeyFilter::Okpo || f.filter == KeyFilter::Phone ? "7" : "Ж";
        EXPECT_NO_THROW(saveRequisites(conn, 2, {{int(i), full}})) << f.column;
        EXPECT_EQ(columnText(conn, 2, std::string(f.column)), full) << f.column;
        // One character past the width must throw RequisiteRefused.
        EXPECT_THROW(saveRequisites(conn, 2, {{int(i), full + "7"}}), RequisiteRefused) << f.column;
    }
}

// ---- Reading and writing a record ---------------------------------------------

TEST_F(RequisitesHead, FieldsAreWrittenTogetherAndReadBackAsShown) {
    // Five fields go to institution 2 in one call. Data is typed as dd.mm.yyyy and stored as ISO
    // "2012-10-01", and TYPE_OU is stored with integer type rather than as the text "2".
    saveRequisites(conn, 2,
                   {{requisiteFieldIndex("OKPO"), "02069208"},
                    {requisiteFieldIndex("Data"), "01.10.2012"},
                    {requisiteFieldIndex("TYPE_OU"), "2"},
                    {requisiteFieldIndex("TER"), "65"},
                    {requisiteFieldIndex("POST"), "620002, г. Екатеринбург"}});
    EXPECT_EQ(columnText(conn, 2, "Data"), "2012-10-01");
    EXPECT_EQ(
        test::scalar(conn, "SELECT typeof(TYPE_OU) = 'integer' FROM T_INSTITUTION WHERE ID = 2"),
        1);
    // readRequisites returns an optional record whose values are indexed by field index;
    // kNameField is the index of the name.
    auto record = readRequisites(conn, 2);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->parentId, 1);
    EXPECT_FALSE(record->isHead());
    EXPECT_EQ(record->values[std::size_t(requisiteFieldIndex("Data"))], "2012-10-01");
    EXPECT_EQ(record->values[std::size_t(requisiteFieldIndex("TYPE_OU"))], "2");
    EXPECT_EQ(record->values[kNameField], "Филиал в г. Нижний Тагил");
    // ID 1 is its own parent in the fixture and reads as head; ID 42 has no row and gives an empty
    // optional.
    EXPECT_TRUE(readRequisites(conn, 1)->isHead());
    EXPECT_FALSE(readRequisites(conn, 42));

    // An empty text empties the column; a date with its time shows the day.
    saveRequisites(conn, 2, {{requisiteFieldIndex("OKPO"), ""}});
    EXPECT_EQ(columnText(conn, 2, "OKPO"), "<NULL>");
    // A value with a time of day written straight into the column still reads back as the date
    // alone.
    conn.exec("UPDATE T_INSTITUTION SET Data = '2012-10-01 12:30:00' WHERE ID = 2;");
    EXPECT_EQ(readRequisites(conn, 2)->values[std::size_t(requisiteFieldIndex("Data"))],
              "2012-10-01");
}

TEST_F(RequisitesHead, ARefusedOrFailedWriteLeavesTheWholeRecord) {
    const int post = requisiteFieldIndex("POST");
    const int okpo = requisiteFieldIndex("OKPO");
    // OKPO is refused although POST is listed first, and POST stays NULL, so no part of a refused
    // call reaches the record.
    EXPECT_THROW(saveRequisites(conn, 2, {{post, "новый адрес"}, {okpo, "12ab"}}),
                 RequisiteRefused);
    EXPECT_EQ(columnText(conn, 2, "POST"), "<NULL>");

    // The engine refuses the second column: the first is not kept either,
    // and the engine's text reaches the caller.
    conn.exec("CREATE TRIGGER refuse_okpo BEFORE UPDATE OF OKPO ON T_INSTITUTION "
              "BEGIN SELECT RAISE(ABORT, 'диск переполнен'); END;");
    // The trigger aborts the OKPO update. saveRequisites must let db::DbError through carrying the
    // trigger's text, and POST, given in the same call, must not remain written.
    try {
        saveRequisites(conn, 2, {{post, "новый адрес"}, {okpo, "1234"}});
        FAIL() << "the write went through";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("диск переполнен"), std::string::npos) << e.what();
    }
    EXPECT_EQ(columnText(conn, 2, "POST"), "<NULL>");
    // Saving to an ID with no row is refused, not silently applied to nothing.
    EXPECT_THROW(saveRequisites(conn, 42, {{post, "адрес"}}), RequisiteRefused);
}

// ---- The picker's list and the institution the window opens on ---------------

TEST_F(RequisitesHead, ThePickerListsTheHeadWithItsBranchesBeneath) {
    // The list is shaped for a tree. parent holds the list index of the parent item, -1 for the
    // root, not its ID: branch 2 has parent 0, the head's index, while the head's ID is 1. picture
    // is 0 for the head and 1 for a branch.
    const auto list = requisitesInstitutions(conn);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[0].parent, -1);
    EXPECT_EQ(list[0].picture, 0);
    EXPECT_EQ(list[1].id, 2);
    EXPECT_EQ(list[1].parent, 0);
    EXPECT_EQ(list[1].picture, 1);
    EXPECT_EQ(list[2].parent, 0);
}

TEST(RequisitesStart, OpensOnTheRememberedInstitutionElseIdOneElseTheFirst) {
    // Builds an item with only id and parentId set; the other members keep their defaults.
    auto item = [](std::int64_t id, std::int64_t parent) {
        RequisitesInstitution i;
        i.id = id;
        i.parentId = parent;
        return i;
    };
    const std::vector<RequisitesInstitution> head = {item(1, 1), item(2, 1), item(3, 1)};
    const std::vector<RequisitesInstitution> branch = {item(9999, 0)};
    struct Case {
        const std::vector<RequisitesInstitution>* list;
        std::optional<std::int64_t> remembered;
        std::int64_t opens;
    };
    // The remembered ID is used if it is in the list, else ID 1, else the first item. So 42 falls
    // back to 1, and a branch list without ID 1 opens on 9999. An empty list gives 0 even when 1
    // is remembered.
    const Case cases[] = {
        {&head, std::nullopt, 1}, // no Temp.txt
        {&head, 3, 3},
        {&head, 42, 1}, // an institution since deleted: the first
        {&branch, std::nullopt, 9999},
        {&branch, 9999, 9999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startingInstitution(*c.list, c.remembered), c.opens)
            << "remembered " << c.remembered.value_or(-1);
    EXPECT_EQ(startingInstitution({}, 1), 0);
}

// ---- Which commands each installation offers -----------------------------------

TEST(RequisitesCommands, ByInstallationTypeAndInstitution) {
    struct Case {
        int typeDb;
        bool head;
        bool add, remove, nameEditable;
    };
    // Each row reads TYPE_DB, head selected, then add, delete and name editable. Type 0 always
    // offers adding, but deleting and renaming only on a branch. Type 1 offers all three
    // everywhere. Types 2, 7 and -1 only let the name be edited.
    const Case cases[] = {
        {0, true, true, false, false},  {0, false, true, true, true},
        {1, true, true, true, true},    {1, false, true, true, true},
        {2, true, false, false, true},  {2, false, false, false, true},
        {7, false, false, false, true}, {-1, true, false, false, true},
    };
    for (const Case& c : cases) {
        const RequisitesCommands commands = requisitesCommands(c.typeDb, c.head);
        EXPECT_EQ(commands.addBranch, c.add) << "TYPE_DB " << c.typeDb << " head " << c.head;
        EXPECT_EQ(commands.deleteBranch, c.remove) << "TYPE_DB " << c.typeDb << " head " << c.head;
        EXPECT_EQ(commands.nameEditable, c.nameEditable)
            << "TYPE_DB " << c.typeDb << " head " << c.head;
    }
}

// ---- Adding a branch -------------------------------------------------------------

TEST_F(RequisitesHead, ABranchGetsTheIdAfterTheLargestAndTheHeadAsParent) {
    // ID 5 leaves a gap after 3, so the new branch must get 6, the largest plus one, not a number
    // based on the row count.
    addInstitution(conn, 5, 1, "Филиал в г. Серов");
    const auto list = requisitesInstitutions(conn);
    // Selected: a branch, or the head; the parent is the head either way.
    for (std::int64_t selected : {5, 1}) {
        const auto& inst = list[std::size_t(findRequisitesInstitution(list, selected))];
        EXPECT_EQ(branchParentOf(inst), 1);
    }
    // Surrounding blanks are kept as typed in the stored name.
    const std::int64_t id = addBranch(conn, 1, "  Филиал в г. Ирбит ");
    EXPECT_EQ(id, 6);
    EXPECT_EQ(columnText(conn, 6, "PARENT_ID"), "1");
    EXPECT_EQ(columnText(conn, 6, "NAME"), "  Филиал в г. Ирбит "); // as typed
    // After the insert the largest ID is 6, so the next one is 7.
    EXPECT_EQ(nextInstitutionId(conn), 7);
}

TEST_F(RequisitesHead, ABlankBranchNameIsRefusedAndNothingWritten) {
    // Empty, blank-only and mixed tab, CR and LF names are all blank. Each must throw the exact
    // two-line refusal, and the count staying at 3 shows no row was inserted.
    for (const char* name : {"", "   ", " \t\r\n "}) {
        try {
            addBranch(conn, 1, name);
            FAIL() << "a blank name was taken: '" << name << "'";
        } catch (const RequisiteRefused& e) {
            EXPECT_STREQ(e.what(), "Не введено наименование филиала.\r\n"
                                   "Введите полное наименование филиала.");
        }
    }
    EXPECT_EQ(test::institutionCount(conn), 3);
}

TEST(RequisitesBranchInstallation, ABranchAddedBesideTheOwnRecordTakesItsParent) {
    TempFolder folder(TempFolder::Db::Branch);
    db::Connection conn = folder.openDatabase();
    // In a branch database the table starts empty and the first ID is 1.
    EXPECT_EQ(nextInstitutionId(conn), 1); // an empty table
    createOwnBranchRecord(conn, "Филиал");
    const auto list = requisitesInstitutions(conn);
    ASSERT_EQ(list.size(), 1u);
    // The own record is the single list item; a branch added under its branchParentOf gets ID
    // 10000 and parent 0.
    EXPECT_EQ(addBranch(conn, branchParentOf(list[0]), "Ещё филиал"), 10000);
    EXPECT_EQ(columnText(conn, 10000, "PARENT_ID"), "0");
}

// ---- Deleting a branch -------------------------------------------------------------

TEST_F(RequisitesHead, ADeletedBranchTakesItsRowsAndProtocolWithIt) {
    // Branch 2 gets three T_DATA rows, the third with no values, and head 1 gets one.
    // filledRowCount counts 2 for branch 2, so the valueless row is not counted, and 0 for branch
    // 3, which has none.
    test::insertDataRow(conn, 2, 21, 1, 3, 1, 0, {{3, 5}});
    test::insertDataRow(conn, 2, 21, 1, 3, 2, 0, {{4, 1}});
    test::insertDataRow(conn, 2, 21, 1, 3, 3, 0, {}); // seeded, all zero
    test::insertDataRow(conn, 1, 21, 1, 3, 1, 0, {{3, 7}});
    // Both IDs get a protocol row, so the test can see that only the deleted branch's row goes.
    conn.exec(
        "INSERT INTO T_ERROR (ID, Form_ID, ERR) VALUES (2, 21, 'ошибка'), (1, 21, 'ошибка');");
    EXPECT_EQ(filledRowCount(conn, 2), 2);
    EXPECT_EQ(filledRowCount(conn, 3), 0);

    // Removes the institution row, all its T_DATA rows including the unfilled one, and its T_ERROR
    // row, while the head's rows stay.
    deleteBranch(conn, 2);
    EXPECT_EQ(columnText(conn, 2, "NAME"), "<no record>");
    EXPECT_EQ(dataRows(2), 0);
    EXPECT_EQ(dataRows(1), 1);
    EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM T_ERROR WHERE ID = 2"), 0);
    EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM T_ERROR WHERE ID = 1"), 1);
    EXPECT_THROW(deleteBranch(conn, 42), RequisiteRefused);
}

TEST(RequisitesDeletion, TheQuestionNamesTheBranchAndItsFilledRows) {
    // A count of 0 gives just the question; a positive count adds a CRLF and a line with the
    // number of filled rows.
    const Message plain = deleteBranchQuestion("Филиал в г. Серов", 0);
    EXPECT_EQ(plain.text, "Удалить Филиал в г. Серов?");
    EXPECT_EQ(plain.caption, "Сообщение");
    EXPECT_EQ(plain.icon, Message::Icon::Question);
    EXPECT_EQ(deleteBranchQuestion("Филиал", 12).text,
              "Удалить Филиал?\r\nВместе с ним будут удалены его данные: заполненных строк - 12.");
}

TEST(RequisitesDeletion, TheOnlyInstitutionIsNeverDeleted) {
    TempFolder folder(TempFolder::Db::Branch);
    db::Connection conn = folder.openDatabase();
    createOwnBranchRecord(conn, "Филиал");
    // With the own record as the only row, checkBranchDeletion returns a message, and deleteBranch
    // on 9999 throws as well, so deletion is refused even without the check.
    const auto refusal = checkBranchDeletion(conn);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "Удаление филиала запрещено.");
    EXPECT_EQ(refusal->caption, "Сообщение");
    EXPECT_THROW(deleteBranch(conn, 9999), RequisiteRefused);
    EXPECT_EQ(test::institutionCount(conn), 1);
}

// ---- lun7cli institution ---------------------------------------------------------

struct CliRun {
    // The exit status of the CLI, or -1 when popen failed or the process did not exit normally.
    int code;
    std::string out;
};

CliRun cli(const TempFolder& folder, const std::string& args) {
    // The folder path is single-quoted but args are passed as they stand, so cases quote values
    // containing spaces themselves; stderr is merged so refusals are searchable in out.
    const std::string command =
        std::string(LUN7_CLI_PATH) + " --dir '" + folder.dir().string() + "' " + args + " 2>&1";
    CliRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    std::size_t n;
    // Reads until fread returns 0, appending only the n bytes received, so a short last chunk is
    // not padded.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(RequisitesCli, CommandsFollowTheWindowsRules) {
    TempFolder folder;
    {
        // The inner scope closes this connection before the CLI opens the same database.
        db::Connection conn = folder.openDatabase();
        addInstitution(conn, 1, 1, "Университет");
        addInstitution(conn, 2, 1, "Филиал");
        test::insertDataRow(conn, 2, 21, 1, 3, 1, 0, {{3, 5}});
    }
    struct Case {
        std::string args;
        int code;
        const char* outputHas;
    };
    // The cases run in order on one database and build on each other. The four-field set must
    // succeed before show reads the values back. add-branch gets ID 3 after the largest, 2.
    // Deleting branch 2 takes its one filled row, and the final list shows the result. Exit code 0
    // is success, 2 is refused input or an unknown command, and 1 is a refused deletion. Column
    // names match regardless of case, so okpo with OKPO is one field given twice.
    const Case cases[] = {
        {"institution list", 0, "1\t1\tУниверситет\n2\t1\tФилиал\n"},
        {"institution set 2 OKPO=0206a", 2, "символ «a» не допускается"},
        {"institution set 2 'Leader_Tel=+7 343'", 2, "символ «+» не допускается"},
        {"institution set 2 POST=адрес OKPO=123456789", 2, "длиннее 8 символов"},
        {"institution set 2 NAME=", 2, "не введено."},
        {"institution set 1 NAME=Другое", 2, "наименование головного учреждения"},
        {"institution set 2 okpo=1 OKPO=2", 2, "задано дважды"},
        {"institution set 2 SIZE=1", 2, "поля: NAME, POST"},
        {"institution set 2 'Leader_Tel=(343) 375-44-44' okpo=02069208 Data=01.10.2012 TER=65", 0,
         "сохранено полей: 4"},
        {"institution show 2", 0, "Leader_Tel\t(343) 375-44-44\nResponsible_Position\t"},
        {"institution show 2", 0, "OKPO\t02069208\n"},
        {"institution show 2", 0, "Data\t2012-10-01\nTER\t65\t"},
        {"institution show 9", 2, "нет учреждения с ID 9"},
        {"institution add-branch '   '", 2, "Не введено наименование филиала."},
        {"institution add-branch 'Новый филиал' --institution 2", 0, "3\n"},
        {"institution delete-branch 1", 1, "головное учреждение не удаляется"},
        {"institution delete-branch 2", 0, "удалено заполненных строк: 1"},
        {"institution list", 0, "1\t1\tУниверситет\n3\t1\tНовый филиал\n"},
        {"institution rename 2", 2, "неизвестная команда rename"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(folder, c.args);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.outputHas), std::string::npos) << c.args << "\n" << run.out;
    }
    // After the run, branch 2 and its data must be gone from the database itself, not only from
    // the CLI's output.
    db::Connection conn = folder.openDatabase();
    EXPECT_EQ(columnText(conn, 2, "NAME"), "<no record>");
    EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM T_DATA WHERE ID = 2"), 0);
}

TEST(RequisitesCli, TheOnlyInstitutionOfABranchInstallationStays) {
    TempFolder folder(TempFolder::Db::Branch);
    {
        db::Connection conn = folder.openDatabase();
        createOwnBranchRecord(conn, "Филиал");
    }
    // In a branch installation the own record 9999 cannot be deleted (code 1), yet its name may
    // still be set (code 0).
    const CliRun refused = cli(folder, "institution delete-branch 9999");
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_NE(refused.out.find("Удаление филиала запрещено."), std::string::npos) << refused.out;
    const CliRun named = cli(folder, "institution set 9999 NAME=Филиал2");
    EXPECT_EQ(named.code, 0) << named.out;
}

} // namespace
