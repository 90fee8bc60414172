// "Протокол контроля" in the main window, offscreen: no data, an empty
// protocol, a protocol with entries in the panel, and its closing.
#include "UiTests.h"
#include "control/ControlModel.h"
#include "control/ProtocolPanel.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/Statement.h"
#include "entry/MainWindow.h"
#include "entry/SectionData.h"
#include "institution/Installation.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QtTest>

using namespace lun7;
using lun7::test::TempFolder;

// Each test gets a new temporary folder holding the two sample files, a started installation and a
// shown main window; messages go into `shown` instead of onto the screen.
class ControlCommandTest : public QObject {
    Q_OBJECT

    std::vector<Message> shown;
    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<Installation> installation;
    // The pointer becomes null if the window has been deleted, so cleanup does not close a window
    // that no longer exists.
    QPointer<ui::MainWindow> w;

    // Section 1.2 as the window seeds it, row 01: column 3 against columns 4 + 5.
    void put12(double gr3, double gr4, double gr5) {
        seedMissingRows(installation->connection(), {1, 21, 0, 2});
        installation->connection()
            .prepare("UPDATE T_DATA SET GR3 = :A, GR4 = :B, GR5 = :C WHERE ID = 1 AND ID_FORM = 21 "
                     "AND ID_VO = 0 AND ID_SECTION = 2 AND ID_ROW = 1 AND DIC_VAL = 0;")
            .bind(":A", gr3)
            .bind(":B", gr4)
            .bind(":C", gr5)
            .exec();
    }

private slots:
    void init() {
        shown.clear();
        ui::setMessageSink([this](const Message& m) { shown.push_back(m); });
        folder = std::make_unique<TempFolder>();
        folder->copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
        folder->copyIn(lun7::test::sample("RezultProverka.fr3"), "RezultProverka.fr3");
        installation = std::make_unique<Installation>(ProgramFolder(folder->dir()));
        installation->start();
        w = new ui::MainWindow(*installation);
        w->resize(1000, 800);
        w->show();
    }
    void cleanup() {
        if (w)
            w->close();
        // Deferred deletions are flushed here so the window is gone before the installation it was
        // built on is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::setMessageSink({});
        // The installation is reset before the folder it was started from.
        installation.reset();
        folder.reset();
    }

    void withoutDataNothingIsChecked() {
        QVERIFY(w->command(QStringLiteral("Протокол контроля"))->isEnabled());
        // With no values stored, the command only warns, and the panel stays hidden.
        w->runControlCommand();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string(control::kNoDataToCheck));
        QCOMPARE(shown[0].caption, std::string("Ошибка"));
        QCOMPARE(shown[0].icon, Message::Icon::Warning);
        QVERIFY(!w->protocolPanel()->isVisible());
    }

    void aViolationIsShownAndAnErrorFreeRunHidesThePanel() {
        // Column 3 holds 10 against 1 + 1 in columns 4 and 5, so the check finds a violation.
        put12(10, 1, 1);
        w->runControlCommand();
        QVERIFY(shown.empty());
        QVERIFY(w->protocolPanel()->isVisible());
        QVERIFY(w->protocolPanel()->hasProtocol());
        // The violation is also written to T_ERROR as at least one row.
        QVERIFY(lun7::test::scalar(installation->connection(), "SELECT count(*) FROM T_ERROR;") >=
                1);

        // Now 2 equals 1 + 1, so the run finds no errors and hides the panel again.
        put12(2, 1, 1);
        w->runControlCommand();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string("Ошибки в протоколе контроля отсутствуют."));
        QCOMPARE(shown[0].caption, std::string("Сообщение"));
        QVERIFY(!w->protocolPanel()->isVisible());
    }

    void closingThePanelHidesIt() {
        put12(10, 1, 1);
        w->runControlCommand();
        QVERIFY(w->protocolPanel()->isVisible());
        // Closing the panel drops its protocol as well as hiding it.
        w->protocolPanel()->closeAction()->trigger();
        QVERIFY(!w->protocolPanel()->isVisible());
        QVERIFY(!w->protocolPanel()->hasProtocol());
    }
};

LUN7_UI_TEST(ControlCommandTest)

#include "ControlCommandTest.moc"
