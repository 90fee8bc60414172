// The merge window, offscreen: its look before a file, the panel rule with
// and without branches in the database, the file chooser's refusals, a
// package that fails to read, adding (twice on purpose, after the question
// for a name already there), the comparison and the question before a
// replacement, and the main window's command that opens it and reads the
// database anew when it closes.
#include "exchange/MergeWindow.h"

#include "MainWindowFixture.h"
#include "UiTests.h"
#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "entry/InstitutionPicker.h"
#include "exchange/BranchComparisonDialog.h"
#include "exchange/PackageWriter.h"
#include "institution/Branches.h"
#include "support/DataRows.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace lun7;
using lun7::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Builds one Institution element with fixed requisites and PARENT_ID 0. The name is inserted
// without escaping, so it must not contain XML markup characters.
std::string institutionXml(int id, const std::string& name) {
    return "<Institution><ID>" + std::to_string(id) + "</ID><PARENT_ID>0</PARENT_ID><NAME>" + name +
           "</NAME><OKPO>12345678</OKPO><POST>г. Ирбит</POST><Responsible_Position>"
           "Экономист</Responsible_Position><Responsible_Fio>Петрова А. Б.</"
           "Responsible_Fio><Responsible_Tel>2-34-56</Responsible_Tel>"
           "<Data>25.12.2012</Data><TYPE_OU>2</TYPE_OU></Institution>";
}

// Two rows of section 6 for vo 1: row 1 has GR3 set to value cut to an int, and row 2 has GR3 1.
// For example, value 5 gives a section sum of 6, which is the new sum the replacement test
// expects.
std::string rowsXml(int id, double value) {
    return "<Sections INSTITUTION_ID=\"" + std::to_string(id) +
           "\"><Section ID=\"6\"><Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\"><Column Field=\"GR3\">" +
           std::to_string(static_cast<int>(value)) +
           "</Column></Row><Row ID=\"2\" VO=\"1\" DIC_VAL=\"0\"><Column Field=\"GR3\">1</Column>"
           "</Row></Section></Sections>";
}

// A branch package written by hand (UTF-8) and stored as the writer stores it.
fs::path handPackage(const fs::path& archive, const std::string& institutions,
                     const std::string& data) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report><Institutions>" +
                            institutions + "</Institutions><Data>" + data + "</Data></Report>\n";
    // The temporary file is removed by the runtime when it is closed below.
    std::FILE* content = std::tmpfile();
    std::fwrite(xml.data(), 1, xml.size(), content);
    // Flushed so that storeInArchive reads the complete content through the same open file.
    std::fflush(content);
    // Stored in the archive under the entry name izfmw2i.xml.
    exchange::storeInArchive(archive, "izfmw2i.xml", content);
    std::fclose(content);
    return archive;
}

// Collects the header texts; every column must have a header item.
QStringList headings(const QTableWidget* grid) {
    QStringList list;
    for (int c = 0; c < grid->columnCount(); ++c)
        list << grid->horizontalHeaderItem(c)->text();
    return list;
}

// Turns UTF-8 literals into a QStringList for comparison with Qt texts.
QStringList strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

// A cell without an item reads as an empty string rather than being dereferenced.
QString text(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// Each slot runs between init and cleanup. All messages, questions, file choices and comparisons
// go to sinks that record them and answer from the fields below.
class MergeWindowTest : public QObject {
    Q_OBJECT

    std::vector<Message> shown;
    std::vector<Message> asked;
    std::vector<exchange::BranchComparison> compared;
    bool answer = true; // to the questions
    bool goOn = true;   // past the comparison
    fs::path chosen;    // what the file chooser answers; empty: cancelled
    std::unique_ptr<TempFolder> head;
    // Owned here and destroyed in cleanup before the folder it works in.
    std::unique_ptr<ui::MergeWindow> window;

    // Each call opens a new connection. The tests keep these in blocks, so they are closed before
    // the window acts.
    db::Connection conn() { return head->openDatabase(); }

    // A head installation with the head (ID 1) and the given branches.
    void openHead(const std::vector<std::pair<int, std::string>>& branches) {
        head = std::make_unique<TempFolder>();
        db::Connection c = conn();
        addBranchRecord(c, 1, 1, "Университет");
        for (const auto& [id, name] : branches)
            addBranchRecord(c, id, 1, name);
        // The window works on the program folder and head ID 1, and opens its own connection.
        window = std::make_unique<ui::MergeWindow>(ProgramFolder(head->dir()), 1);
        window->show();
    }

    // Sets the answer the file sink will return, then triggers the command, which asks that sink.
    void choose(const fs::path& file) {
        chosen = file;
        window->chooseAction()->trigger();
    }

    // A package with two branches, 9999 and 10000, whose row 1 holds GR3 5 and 7. It is written
    // into the head's folder.
    fs::path twoBranches() {
        return handPackage(head->file("izfmw2i.zip"),
                           institutionXml(9999, "Филиал в г. Ирбит") +
                               institutionXml(10000, "Филиал в г. Тавда"),
                           rowsXml(9999, 5) + rowsXml(10000, 7));
    }

private slots:
    void init() {
        shown.clear();
        asked.clear();
        compared.clear();
        // Questions default to yes, and the comparison lets the command go on.
        answer = goOn = true;
        chosen.clear();
        ui::setMessageSink([this](const Message& m) { shown.push_back(m); });
        ui::setQuestionSink([this](const Message& m) {
            asked.push_back(m);
            return answer;
        });
        // An empty path answers as a cancelled chooser.
        ui::setFileQuestionSink([this]() -> std::optional<fs::path> {
            if (chosen.empty())
                return std::nullopt;
            return chosen;
        });
        // Replaces the comparison dialog. The returned goOn decides whether the command goes on to
        // its question.
        ui::MergeWindow::setComparisonSink([this](const exchange::BranchComparison& c) {
            compared.push_back(c);
            return goOn;
        });
    }
    void cleanup() {
        // The window goes before the folder. The sinks are cleared so that no later test calls
        // into this object's lambdas.
        window.reset();
        head.reset();
        ui::setMessageSink({});
        ui::setQuestionSink({});
        ui::setFileQuestionSink({});
        ui::MergeWindow::setComparisonSink({});
    }

    void beforeAFileOnlyTheCommandBarShows() {
        openHead({{2, "Филиал"}});
        QCOMPARE(window->objectName(), QStringLiteral("TfrmLoadData"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Объединение данных филиала"));
        // The window opens at a fixed size.
        QCOMPARE(window->size(), QSize(877, 649));
        QStringList bar;
        // Separators are written as "|", so the order of the bar is checked with its gaps.
        for (QAction* a : window->commandBar()->actions())
            bar << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(bar, strings({"Выбрать файл", "|", "Добавить филиал", "|",
                               "Заменить данные филиала", "|", "Выйти"}));
        QCOMPARE(window->replaceAction()->toolTip(), QStringLiteral("Заменить филиал"));
        QVERIFY(window->chooseAction()->isEnabled());
        // Add and replace stay disabled until a package has been read.
        QVERIFY(!window->addAction()->isEnabled());
        QVERIFY(!window->replaceAction()->isEnabled());
        QVERIFY(!window->upperPanel()->isVisible());
        QVERIFY(!window->lowerPanel()->isVisible());
        QVERIFY(!window->splitterShown());
        QCOMPARE(headings(window->readGrid()),
                 strings({"Наименование филиала", "ОКПО", "Адрес", "Должность",
                          "ФИО ответственного", "Телефон", "Дата"}));
        QCOMPARE(headings(window->databaseGrid()),
                 strings({"Наличие данных", "Наименование филиала"}));
        QStringList labels;
        for (const QLabel* l : window->findChildren<QLabel*>())
            labels << l->text();
        QVERIFY(labels.contains(QStringLiteral(
            "Нажмите кнопку  \"Добавить филиал\" если филиал отсутствует в списке \"Список "
            "филиалов в БД\".")));
        QVERIFY(labels.contains(QStringLiteral(
            "Нажмите кнопку  \"Заменить данные филиала\" если филиал присутствует в списке  "
            "\"Список филиалов в БД\".  Предварительно необходимо выбрать филиал из списка "
            "филиалов  БД.")));
        auto* title = window->findChild<QLabel*>(QStringLiteral("lblDatabaseBranches"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Список филиалов в БД"));
        QVERIFY(title->font().bold());
        QCOMPARE(window->databaseGrid()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(window->readGrid()->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(shown.empty());
    }

    // Without branches in the database only the (empty) lower list shows, and
    // "Добавить филиал" adds the read branch current in the hidden upper
    // list: the last one read. Afterwards the rule shows both lists.
    void withoutBranchesTheLastReadBranchIsAdded() {
        // Only the head is in the database.
        openHead({});
        choose(twoBranches());
        QVERIFY(shown.empty());
        QVERIFY(!window->upperPanel()->isVisible());
        QVERIFY(window->lowerPanel()->isVisible());
        QVERIFY(!window->splitterShown());
        QCOMPARE(window->databaseGrid()->rowCount(), 0);
        QVERIFY(window->addAction()->isEnabled());
        QVERIFY(!window->replaceAction()->isEnabled());
        QCOMPARE(window->readGrid()->rowCount(), 2);

        // There is no question because no name collides. The branch from package ID 10000 is
        // stored under the next free ID, 2, with parent 1, and its row 1 value of 7 moves with it.
        window->addAction()->trigger();
        QVERIFY(asked.empty());
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string("Филиал в г. Тавда добавлен в БД."));
        QCOMPARE(shown[0].caption, std::string("Сообщение"));
        QCOMPARE(shown[0].icon, Message::Icon::Information);
        db::Connection c = conn();
        QCOMPARE(test::scalar(c, "SELECT count(*) FROM T_INSTITUTION WHERE ID = 2 AND PARENT_ID "
                                 "= 1 AND NAME = 'Филиал в г. Тавда';"),
                 1);
        QCOMPARE(test::scalar(c, "SELECT GR3 FROM T_DATA WHERE ID = 2 AND ID_ROW = 1;"), 7);
        // Once a branch is in the database, the rule shows both lists and replacement is allowed.
        QVERIFY(window->upperPanel()->isVisible());
        QVERIFY(window->splitterShown());
        QVERIFY(window->replaceAction()->isEnabled());
        QCOMPARE(window->databaseGrid()->rowCount(), 1);
        QCOMPARE(text(window->databaseGrid(), 0, 0), QStringLiteral("Есть"));
        QVERIFY(!window->databaseGrid()->item(0, 0)->icon().isNull());
        QCOMPARE(text(window->databaseGrid(), 0, 1), QStringLiteral("Филиал в г. Тавда"));
    }

    void withBranchesBothListsShowWithTheDataFlag() {
        openHead({{2, "Пустой филиал"}, {3, "Заполненный филиал"}});
        {
            db::Connection c = conn();
            // Only branch 3 gets data, so the flag column differs between the two rows.
            test::insertDataRow(c, 3, 21, 1, 6, 1, 0, {{3, 2}});
        }
        choose(twoBranches());
        QVERIFY(window->upperPanel()->isVisible());
        QVERIFY(window->lowerPanel()->isVisible());
        QVERIFY(window->splitterShown());
        QVERIFY(window->addAction()->isEnabled());
        QVERIFY(window->replaceAction()->isEnabled());
        // Database rows keep their order: branch 2 without data, then branch 3 with data. The two
        // flags also have different icons.
        QCOMPARE(text(window->databaseGrid(), 0, 0), QStringLiteral("Нет"));
        QCOMPARE(text(window->databaseGrid(), 1, 0), QStringLiteral("Есть"));
        QVERIFY(window->databaseGrid()->item(0, 0)->icon().cacheKey() !=
                window->databaseGrid()->item(1, 0)->icon().cacheKey());
        QCOMPARE(text(window->readGrid(), 0, 0), QStringLiteral("Филиал в г. Ирбит"));
        QCOMPARE(text(window->readGrid(), 0, 1), QStringLiteral("12345678"));
        QCOMPARE(text(window->readGrid(), 0, 2), QStringLiteral("г. Ирбит"));
        QCOMPARE(text(window->readGrid(), 0, 3), QStringLiteral("Экономист"));
        QCOMPARE(text(window->readGrid(), 0, 4), QStringLiteral("Петрова А. Б."));
        QCOMPARE(text(window->readGrid(), 0, 5), QStringLiteral("2-34-56"));
        QCOMPARE(text(window->readGrid(), 0, 6), QStringLiteral("25.12.2012"));
        // After reading, the last read branch is current in the upper list, and the first database
        // branch is current in the lower list.
        QCOMPARE(window->readGrid()->currentRow(), 1);
        QCOMPARE(window->databaseGrid()->currentRow(), 0);
    }

    void theChoosersRefusalsAndABadPackageLeaveTheListsAsTheyWere() {
        openHead({{2, "Филиал"}});
        chosen.clear();
        // A cancelled chooser shows nothing and changes nothing.
        window->chooseAction()->trigger(); // cancelled
        QVERIFY(shown.empty());
        // A file that does not exist gives one information message, and the lists stay hidden.
        choose(head->file("нет такого.zip"));
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string("Файл izfmw2i.zip для объединения не выбран."));
        QCOMPARE(shown[0].icon, Message::Icon::Information);
        QVERIFY(!window->lowerPanel()->isVisible());

        // A good package adds no message.
        choose(twoBranches());
        QCOMPARE(shown.size(), std::size_t(1));
        // A package that fails to read shows an error naming the file, and the two branches read
        // before stay listed and usable.
        head->write("broken.zip", "not a zip at all");
        choose(head->file("broken.zip"));
        QCOMPARE(shown.size(), std::size_t(2));
        QCOMPARE(shown[1].caption, std::string("Ошибка"));
        QVERIFY2(shown[1].text.find("broken.zip") != std::string::npos, shown[1].text.c_str());
        QCOMPARE(window->readGrid()->rowCount(), 2);
        QCOMPARE(text(window->readGrid(), 1, 0), QStringLiteral("Филиал в г. Тавда"));
        QVERIFY(window->addAction()->isEnabled());
        // Nothing is left beside the program by reading.
        for (const auto& e : fs::directory_iterator(head->dir()))
            QVERIFY2(e.path().extension() != ".xml", e.path().c_str());
    }

    // An existing name asks before adding. "No" adds nothing and shows no message.
    void aNameAlreadyThereIsAskedForOnceMoreAndTwiceAddedGivesTwoBranches() {
        openHead({{2, "Филиал в г. Тавда"}});
        choose(twoBranches());
        answer = false;
        window->addAction()->trigger();
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].text,
                 std::string("Филиал в г. Тавда уже есть в БД. Добавить ещё один филиал?"));
        QVERIFY(shown.empty());
        QCOMPARE(window->databaseGrid()->rowCount(), 1);

        answer = true;
        // Each "yes" adds a further copy, giving three questions in all. The copies get IDs 3 and
        // 4, and the list selects the last one added.
        window->addAction()->trigger();
        window->addAction()->trigger();
        QCOMPARE(asked.size(), std::size_t(3));
        db::Connection c = conn();
        QCOMPARE(test::scalar(c, "SELECT count(*) FROM T_INSTITUTION WHERE ID IN (3, 4) AND NAME "
                                 "= 'Филиал в г. Тавда';"),
                 2);
        QCOMPARE(window->databaseGrid()->rowCount(), 3);
        QCOMPARE(window->databaseGrid()->currentRow(), 2); // the branch just added
    }

    void aReplacementShowsTheComparisonThenAsksAndOnlyYesReplaces() {
        openHead({{2, "Ирбит"}});
        {
            db::Connection c = conn();
            // Branch 2 holds rows 1 (GR3 9) and 3 (GR3 1), so the old sum is 10. The package's
            // Ирбит holds rows 1 (5) and 2 (1): row 1 changes, row 2 is added, row 3 is removed,
            // and the new sum is 6.
            test::insertDataRow(c, 2, 21, 1, 6, 1, 0, {{3, 9}});
            test::insertDataRow(c, 2, 21, 1, 6, 3, 0, {{3, 1}});
        }
        choose(twoBranches());
        // The package's Ирбит is the source. The current database row, branch 2, is the target.
        window->readGrid()->selectRow(0); // Ирбит of the package

        // Stopping at the comparison means no question is asked.
        goOn = false;
        window->replaceAction()->trigger();
        QCOMPARE(compared.size(), std::size_t(1));
        QVERIFY(asked.empty());
        const exchange::BranchComparison& c = compared[0];
        QCOMPARE(c.target, std::int64_t(2));
        QCOMPARE(c.sections.size(), std::size_t(1));
        QCOMPARE(c.sections[0].changed, std::size_t(1));
        QCOMPARE(c.sections[0].added, std::size_t(1));
        QCOMPARE(c.sections[0].removed, std::size_t(1));
        QCOMPARE(c.sections[0].oldSum, 10.0);
        QCOMPARE(c.sections[0].newSum, 6.0);

        goOn = true;
        // The question comes only after the comparison lets the command go on. "No" leaves the
        // stored value 9 in place.
        answer = false;
        window->replaceAction()->trigger();
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].text, std::string("В БД уже есть данные по: Ирбит\r\n"
                                            "Заменить его данными: Филиал в г. Ирбит?"));
        QCOMPARE(asked[0].icon, Message::Icon::Warning);
        QVERIFY(shown.empty());
        {
            db::Connection unchanged = conn();
            QCOMPARE(test::scalar(unchanged, "SELECT GR3 FROM T_DATA WHERE ID = 2 AND ID_ROW = 1;"),
                     9);
        }

        answer = true;
        // "Yes" replaces the rows and the name: row 1 becomes 5, only the package's two rows
        // remain, and the list shows the new name.
        window->replaceAction()->trigger();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string("Филиал в г. Ирбит заменен в БД"));
        db::Connection after = conn();
        QCOMPARE(test::scalar(after, "SELECT GR3 FROM T_DATA WHERE ID = 2 AND ID_ROW = 1;"), 5);
        QCOMPARE(test::scalar(after, "SELECT count(*) FROM T_DATA WHERE ID = 2;"), 2);
        QCOMPARE(test::scalar(after, "SELECT count(*) FROM T_INSTITUTION WHERE ID = 2 AND NAME = "
                                     "'Филиал в г. Ирбит';"),
                 1);
        QCOMPARE(text(window->databaseGrid(), 0, 1), QStringLiteral("Филиал в г. Ирбит"));

        // A target whose values are all 0 is asked for with the other question.
        {
            db::Connection c2 = conn();
            // With all values 0, the question shows both names, and the target now carries the
            // name taken over from the package.
            c2.exec("UPDATE T_DATA SET GR3 = 0 WHERE ID = 2;");
        }
        asked.clear();
        answer = false;
        window->replaceAction()->trigger();
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].text, std::string("Заменить в БД данные: Филиал в г. Ирбит\r\n"
                                            "на данные: Филиал в г. Ирбит?"));
    }

    // The comparison dialog itself: what it shows, and "Отмена" stopping
    // before the question.
    void theComparisonDialogShowsTheSectionsThatChange() {
        openHead({{2, "Ирбит"}});
        {
            db::Connection c = conn();
            test::insertDataRow(c, 2, 21, 1, 6, 1, 0, {{3, 9}});
        }
        choose(twoBranches());
        window->readGrid()->selectRow(0);
        // With the sink cleared, the real dialog opens. The single-shot runs inside its modal
        // loop, reads the dialog, and cancels it.
        ui::MergeWindow::setComparisonSink({});
        QString verdict, section, sums;
        int requisites = -1;
        QTimer::singleShot(0, window.get(), [&] {
            auto* dialog =
                qobject_cast<ui::BranchComparisonDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            verdict = dialog->findChild<QLabel*>(QStringLiteral("lblVerdict"))->text();
            QVERIFY(dialog->sectionTable());
            section = text(dialog->sectionTable(), 0, 0) + QLatin1Char(' ') +
                      text(dialog->sectionTable(), 0, 1);
            sums = text(dialog->sectionTable(), 0, 5) + QLatin1Char(' ') +
                   text(dialog->sectionTable(), 0, 6);
            // A dialog without a requisite table counts as 0.
            requisites = dialog->requisiteTable() ? dialog->requisiteTable()->rowCount() : 0;
            dialog->cancelButton()->click();
        });
        window->replaceAction()->trigger();
        QCOMPARE(verdict, QStringLiteral("Разделы, в которых изменятся данные:"));
        QCOMPARE(section, QStringLiteral("2.2 Очная"));
        // Columns 5 and 6 hold the old sum 9 and the new sum 6 of section 2.2.
        QCOMPARE(sums, QStringLiteral("9 6"));
        QVERIFY(requisites > 0); // the name, the code, the address, ...
        QVERIFY(asked.empty());
        QVERIFY(shown.empty());
    }

    // A database that cannot be opened when the window is shown is told as
    // the connection's error; the window goes on, and a command tries again,
    // first bringing the lists up to date, before it writes anything.
    void aDatabaseThatCannotBeOpenedIsToldAndTriedAgain() {
        head = std::make_unique<TempFolder>();
        {
            db::Connection c = conn();
            addBranchRecord(c, 1, 1, "Университет");
            addBranchRecord(c, 2, 1, "Филиал");
        }
        // The database is moved away after it is set up, so opening it fails when the window is
        // made.
        fs::rename(head->file("DBLUN7.db"), head->file("away.db"));
        window = std::make_unique<ui::MergeWindow>(ProgramFolder(head->dir()), 1);
        window->show();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].caption, std::string("Ошибка"));
        QCOMPARE(shown[0].icon, Message::Icon::Warning);
        QVERIFY2(shown[0].text.starts_with("Ошибка подключения к БД - "), shown[0].text.c_str());
        // Reading a package does not need the database. The lower list shows, but it is empty.
        choose(twoBranches());
        QVERIFY(window->lowerPanel()->isVisible());
        QCOMPARE(window->databaseGrid()->rowCount(), 0);

        // The command first tries to connect again, fails, and shows the same error.
        window->addAction()->trigger();
        QCOMPARE(shown.size(), std::size_t(2));
        QVERIFY(shown[1].text.starts_with("Ошибка подключения к БД - "));

        fs::rename(head->file("away.db"), head->file("DBLUN7.db"));
        window->addAction()->trigger(); // reconnects: the lists as they are, nothing written
        QCOMPARE(shown.size(), std::size_t(2));
        QCOMPARE(window->databaseGrid()->rowCount(), 1);
        QVERIFY(window->upperPanel()->isVisible());
        // With the lists now current, the next add writes: Тавда joins the head and Филиал, three
        // institutions in all.
        window->addAction()->trigger();
        QCOMPARE(shown.size(), std::size_t(3));
        QCOMPARE(shown[2].text, std::string("Филиал в г. Тавда добавлен в БД."));
        db::Connection c = conn();
        QCOMPARE(test::institutionCount(c), 3);
    }

    // The command of the main window: committed first, the window modal on
    // its own connection while the main one stays open, and the picker
    // lists the new branch once it is closed.
    void theMainWindowsCommandOpensItAndReadsTheDatabaseAnewAfter() {
        test::MainWindowFixture f;
        // The fixture installs its own message and question sinks, so messages land in f.shown.
        // The file sink from init still answers with chosen.
        f.open();
        QAction* command = f.w->command(QStringLiteral("Загрузить данные филиала"));
        QVERIFY(command);
        QVERIFY(command->isEnabled());
        QVERIFY(command->isVisible());
        // The picker's count is taken before the merge, to compare after it.
        const std::size_t before = f.w->picker()->institutions().size();
        const fs::path package =
            handPackage(f.folder->file("izfmw2i.zip"), institutionXml(9999, "Филиал в г. Ирбит"),
                        rowsXml(9999, 5));
        chosen = package;
        QString title;
        bool modal = false;
        // Runs inside the merge window's modal loop. It reads a package, adds its branch, and
        // leaves.
        QTimer::singleShot(0, f.w, [&] {
            auto* merge = qobject_cast<ui::MergeWindow*>(QApplication::activeModalWidget());
            QVERIFY(merge);
            title = merge->windowTitle();
            modal = merge->isModal();
            merge->chooseAction()->trigger();
            merge->addAction()->trigger();
            merge->exitAction()->trigger();
        });
        // Returns only after the modal merge window has closed. By then the main window has read
        // the database again.
        command->trigger();
        QCOMPARE(title, QStringLiteral("Объединение данных филиала"));
        QVERIFY(modal);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(f.shown[0].text, std::string("Филиал в г. Ирбит добавлен в БД."));
        const auto& list = f.w->picker()->institutions();
        QCOMPARE(list.size(), before + 1);
        QCOMPARE(list.back().name, std::string("Филиал в г. Ирбит"));
        QCOMPARE(list.back().parentId, std::int64_t(1));
        // Closes the window and clears the fixture's sinks before cleanup runs.
        f.close();
    }
};

LUN7_UI_TEST(MergeWindowTest)
#include "MergeWindowTest.moc"
