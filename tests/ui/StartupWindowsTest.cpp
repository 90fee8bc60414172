// The first window of the program for each kind of installation, offscreen.
#include "UiTests.h"
#include "app/Startup.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/LockFile.h"
#include "core/db/Statement.h"
#include "entry/MainWindow.h"
#include "institution/BranchNameDialog.h"
#include "institution/Installation.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace lun7;
using lun7::test::TempFolder;

// Each test builds an installation in a fresh temporary folder, starts it with ui::startProgram
// and checks which first window comes up; messages are collected in shown instead of being
// displayed.
class StartupWindowsTest : public QObject {
    Q_OBJECT

    std::vector<Message> shown;

private slots:
    void init() {
        shown.clear();
        // Every message goes into shown, so a test can count the messages and compare their texts.
        ui::setMessageSink([this](const Message& m) { shown.push_back(m); });
    }
    // The sink captures this object, so it is reset to empty before the object goes away.
    void cleanup() { ui::setMessageSink({}); }

    // A head installation needs InfoScriptGenerate.xml in its folder; the first, fifth and last of
    // the 19 tabs are checked by name.
    void headInstallationOpensTheMainWindowWithOneTabPerSection() {
        TempFolder folder;
        folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
        Installation installation{ProgramFolder(folder.dir())};
        QPointer<QWidget> first = ui::startProgram(installation);
        auto* main = qobject_cast<ui::MainWindow*>(first.data());
        QVERIFY(main);
        QCOMPARE(main->windowTitle(), QStringLiteral("Форма № ЛУН-7 (2012)"));
        QCOMPARE(main->sections()->count(), 19);
        QCOMPARE(main->sections()->tabText(0), QStringLiteral("Раздел 1.1"));
        QCOMPARE(main->sections()->tabText(4), QStringLiteral("Раздел 2.1.3"));
        QCOMPARE(main->sections()->tabText(18), QStringLiteral("Раздел 3.3"));
        QVERIFY(shown.empty());
        main->close();
        // Polls until the window object is destroyed, which only happens if closing it ends the
        // window.
        QTRY_VERIFY(first.isNull());
    }

    // An empty folder has no institution file: startProgram returns null, exactly one message is
    // given and no top-level window is left behind.
    void missingInstitutionFileShowsItsMessageAndNoWindow() {
        TempFolder folder;
        Installation installation{ProgramFolder(folder.dir())};
        QVERIFY(ui::startProgram(installation) == nullptr);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(shown[0].text),
                 QStringLiteral("Не найден файл со списком образовательных учреждений\r\n"
                                "Обратитесь к разработчикам программного обеспечения."));
        QCOMPARE(QApplication::topLevelWidgets().size(), 0);
    }

    void branchDialogRefusesBlankNamesAndKeepsTheNameOnOneLine() {
        TempFolder folder(TempFolder::Db::Branch);
        Installation installation{ProgramFolder(folder.dir())};
        QPointer<QWidget> first = ui::startProgram(installation);
        auto* dialog = qobject_cast<ui::BranchNameDialog*>(first.data());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Введите наименование филиала"));

        dialog->nameEdit()->setFocus();
        // Three spaces followed by Return and Enter: the text stays the same, so neither key adds
        // a line break, and neither key saves, since only the click below produces a message.
        QTest::keyClicks(dialog->nameEdit(), QStringLiteral("   "));
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Enter);
        QCOMPARE(dialog->nameEdit()->toPlainText(), QStringLiteral("   "));

        // The message takes the focus as a message box does; the name field
        // has it back afterwards.
        ui::setMessageSink([this, dialog](const Message& m) {
            shown.push_back(m);
            QDialog box(dialog);
            QTimer::singleShot(0, &box, &QDialog::accept);
            box.exec();
        });
        // Focus is put on the save button first, so the name field getting it back afterwards is
        // the dialog's doing.
        dialog->saveButton()->setFocus();
        dialog->saveButton()->click();
        QTRY_VERIFY(dialog->nameEdit()->hasFocus());
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(shown[0].text),
                 QStringLiteral(
                     "Не введено наименование филиала.\r\nВведите полное наименование филиала."));
        QVERIFY(dialog->isVisible());
        // A blank name writes no institution row.
        QCOMPARE(lun7::test::institutionCount(installation.connection()), 0);

        // The leading and trailing spaces are stored as typed, as the third column below shows.
        dialog->nameEdit()->setPlainText(QStringLiteral(" Филиал в г. Ирбит "));
        dialog->saveButton()->click();
        auto rows = installation.connection()
                        .prepare("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION;")
                        .fetchAll();
        // Saving writes exactly one row, with ID 9999 and PARENT_ID 0.
        QCOMPARE(rows.rows.size(), std::size_t(1));
        QCOMPARE(db::toText(rows.rows[0][0]), std::string("9999"));
        QCOMPARE(db::toText(rows.rows[0][1]), std::string("0"));
        QCOMPARE(db::toText(rows.rows[0][2]), std::string(" Филиал в г. Ирбит "));

        // The dialog stays behind, not usable, until the main window closes.
        QVERIFY(!dialog->isEnabled());
        // The main window is found among the top-level widgets; if there are several, the last
        // match is kept.
        ui::MainWindow* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<ui::MainWindow*>(w))
                main = m;
        QVERIFY(main);
        main->close();
        // Closing the main window also destroys the naming dialog.
        QTRY_VERIFY(first.isNull());
    }

    // A new branch installation: once the name is saved and the main window
    // is closed (its close box or "Выйти"), the program ends and the database
    // is free for the next start, although the naming dialog stood behind.
    void branchFirstStartEndsTheProgramWithTheMainWindow() {
        // The whole start is run twice, by the close box and by "Выйти", each time in a fresh
        // folder.
        for (const bool byExitCommand : {false, true}) {
            TempFolder folder(TempFolder::Db::Branch);
            Installation installation{ProgramFolder(folder.dir())};
            QPointer<QWidget> first = ui::startProgram(installation);
            auto* dialog = qobject_cast<ui::BranchNameDialog*>(first.data());
            QVERIFY(dialog);
            dialog->nameEdit()->setPlainText(QStringLiteral("Филиал в г. Ирбит"));
            dialog->saveButton()->click();
            QPointer<ui::MainWindow> main;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<ui::MainWindow*>(w))
                    main = m;
            QVERIFY(main);
            // Queued with a zero timer so that it runs inside the event loop entered below; main
            // is a QPointer and is null if the window is already gone.
            QTimer::singleShot(0, main, [main, byExitCommand] {
                if (byExitCommand)
                    main->command(QStringLiteral("Выйти"))->trigger();
                else
                    main->close();
            });
            // The event loop of the program ends by itself; the guard only
            // keeps a failing run from hanging.
            QTimer guard;
            guard.setSingleShot(true);
            // Exit code 7 tells a timeout apart from the program's own exit with 0.
            connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
            guard.start(5000);
            QCOMPARE(QCoreApplication::exec(), 0);
            QVERIFY(main.isNull());
            QTRY_VERIFY(first.isNull());
            // Both the installation's connection and any other connection to the database file
            // must be closed, so that the next start can open the database.
            QVERIFY(!installation.connection().isOpen());
            QVERIFY(!db::anotherConnectionOpen(installation.folder().database().string()));
        }
    }

    void cancellingTheBranchDialogLeavesTheDatabaseUnchanged() {
        TempFolder folder(TempFolder::Db::Branch);
        Installation installation{ProgramFolder(folder.dir())};
        QPointer<QWidget> first = ui::startProgram(installation);
        auto* dialog = qobject_cast<ui::BranchNameDialog*>(first.data());
        QVERIFY(dialog);
        dialog->nameEdit()->setPlainText(QStringLiteral("Филиал"));
        dialog->cancelButton()->click();
        QTRY_VERIFY(first.isNull());
        QCOMPARE(lun7::test::institutionCount(installation.connection()), 0);
        Installation next{ProgramFolder(folder.dir())};
        // A new Installation on the same folder still starts with the naming dialog, so cancelling
        // leaves the first start still to do.
        QCOMPARE(next.start().next, Installation::Next::BranchNameDialog);
    }
};

// Registers the class with the shared ui_tests runner, so the file needs no main of its own.
LUN7_UI_TEST(StartupWindowsTest)

#include "StartupWindowsTest.moc"
