// The output commands of the main window, offscreen: a refused package with
// the protocol of all institutions in the panel, a package written into the
// folder chosen, a cancelled chooser, the backup and the restore.
#include "output/OutputCommands.h"

#include "MainWindowFixture.h"
#include "UiTests.h"
#include "control/ProtocolPanel.h"
#include "core/DesktopOpen.h"
#include "core/FileDialogs.h"
#include "output/FolderChooser.h"
#include "support/DataRows.h"
#include "support/Scalar.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>

using namespace lun7;
namespace fs = std::filesystem;

namespace {

// One cell of each section the ministry package requires that no control
// ratio reads: data that passes every precondition.
struct Cell {
    int vo, section, row, column;
};
constexpr Cell kFreeCells[] = {{1, 3, 5, 4},  {1, 4, 5, 4},  {1, 5, 6, 4},
                               {1, 6, 17, 4}, {1, 7, 15, 3}, {0, 16, 21, 3}};

// Clicks a button of the folder chooser once it is shown (the control run
// before it lets events through, so the chooser is waited for). The wait
// belongs to owner: it ends with the test's window if no chooser came.
void onChooser(QObject* owner, const std::function<void(ui::FolderChooser&)>& act) {
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* chooser = qobject_cast<ui::FolderChooser*>(QApplication::activeModalWidget());
        if (!chooser)
            return;
        poll->stop();
        poll->deleteLater();
        act(*chooser);
    });
    poll->start();
}

} // namespace

class OutputCommandsTest : public QObject {
    Q_OBJECT

    test::MainWindowFixture f;
    std::vector<fs::path> opened;

    db::Connection& conn() { return f.installation->connection(); }
    void clean(std::int64_t id) {
        for (const Cell& c : kFreeCells)
            test::insertDataRow(conn(), id, 21, c.vo, c.section, c.row, 0, {{c.column, 1}});
    }
    // 2.3 row 01 column 3 against 2.1.1 row 01 column 5: broken.
    void brokenRatio(std::int64_t id) { test::insertDataRow(conn(), id, 21, 1, 7, 1, 0, {{3, 5}}); }
    std::string text(std::size_t i) const { return i < f.shown.size() ? f.shown[i].text : ""; }

private slots:
    void init() {
        f.open();
        f.folder->copyIn(test::sample("RezultProverka.fr3"), "RezultProverka.fr3");
        opened.clear();
        ui::setOpenSink([this](const fs::path& p) { opened.push_back(p); });
    }
    void cleanup() {
        ui::setOpenSink({});
        ui::setFileQuestionSink({});
        f.close();
    }

    void aPackageWithoutDataIsRefusedBeforeAnyWindow() {
        f.w->outputCommands()->run(2);
        // The chooser makes its folder as it opens: it never did.
        QVERIFY(!fs::exists(f.folder->file("Outputdata")));
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(text(0), std::string("Данные для Оргтекс не формируются.\n\r"
                                      "Отсутствуют данные по головному образовательному "
                                      "учреждению."));
        QCOMPARE(f.shown[0].caption, std::string("Сообщение"));
        QCOMPARE(f.shown[0].icon, Message::Icon::Warning);
    }

    void aBranchsBrokenRatioStopsTheMinistryPackageAndShowsEveryProtocol() {
        clean(1);
        clean(2);
        brokenRatio(2);
        f.w->outputCommands()->run(2);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(text(0), std::string("Данные для Оргтекс не формируются.\n\r"
                                      "Наличие ошибок в протоколе контроля."));
        QVERIFY(f.w->protocolPanel()->isVisible());
        QVERIFY(f.w->protocolPanel()->hasProtocol());
        QVERIFY(!fs::exists(f.folder->file("Outputdata")));
    }

    void thePackageGoesIntoTheFolderChosenAndTheMessageNamesIt() {
        clean(1);
        fs::create_directory(f.folder->file("elsewhere"));
        onChooser(f.w, [&](ui::FolderChooser& c) {
            QCOMPARE(c.selectedFolder(), f.folder->file("Outputdata"));
            QVERIFY(c.selectFolder(f.folder->file("elsewhere")));
            c.okButton()->click();
        });
        f.w->outputCommands()->run(2);
        QCOMPARE(f.shown.size(), std::size_t(1));
        const std::string& message = text(0);
        QVERIFY2(message.starts_with("Данные для Оргтекс сформированы.\r\n"
                                     "Проверьте наличие файла "),
                 message.c_str());
        QVERIFY2(message.ends_with(".zip в папке\r\n" + f.folder->file("elsewhere").string()),
                 message.c_str());
        QCOMPARE(opened, std::vector<fs::path>{f.folder->file("elsewhere")});
        bool zip = false;
        for (const auto& e : fs::directory_iterator(f.folder->file("elsewhere")))
            zip = zip || e.path().extension() == ".zip";
        QVERIFY(zip);
    }

    void cancellingTheChooserWritesNothingAndLeavesTheProtocolEmpty() {
        clean(1);
        onChooser(f.w, [](ui::FolderChooser& c) { c.cancelButton()->click(); });
        f.w->outputCommands()->run(1);
        QVERIFY(f.shown.empty());
        QVERIFY(opened.empty());
        QVERIFY(fs::is_empty(f.folder->file("SubmitData")));
        QCOMPARE(test::scalar(conn(), "SELECT count(*) FROM T_ERROR WHERE Form_ID = 21;"), 0);
    }

    void theBackupOpensOnCopyEvenWhenTheDataFailTheControlAndTheWindowWorksOn() {
        brokenRatio(1);
        onChooser(f.w, [&](ui::FolderChooser& c) {
            QCOMPARE(c.selectedFolder(), f.folder->file("Copy"));
            c.okButton()->click();
        });
        f.w->outputCommands()->run(4);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(text(0), "Копия БД 1-Квадрант сформирована.\r\nПроверьте наличие файла "
                          "dblun7.zip в папке\r\n" +
                              f.folder->file("Copy").string());
        QVERIFY(fs::exists(f.folder->file("Copy") / "dblun7.zip"));
        QVERIFY(conn().isOpen());
        QCOMPARE(test::scalar(conn(), "SELECT GR3 FROM T_DATA WHERE ID = 1 AND ID_SECTION = 7 "
                                      "AND ID_ROW = 1 AND ID_VO = 1;"),
                 5);
    }

    void restorePutsTheBackupBackOrSaysWhyNot() {
        // A name typed that does not exist.
        ui::setFileQuestionSink([&] { return f.folder->file("nothing.zip"); });
        f.w->outputCommands()->restoreBackup();
        QCOMPARE(text(0), std::string("Файл dblun7.zip не выбран."));

        // A backup, a change, the backup back.
        onChooser(f.w, [](ui::FolderChooser& c) { c.okButton()->click(); });
        f.w->outputCommands()->run(4);
        brokenRatio(1);
        ui::setFileQuestionSink([&] { return f.folder->file("Copy") / "dblun7.zip"; });
        f.w->outputCommands()->restoreBackup();
        QCOMPARE(f.shown.back().text, std::string("Резервная копия БД восстановлена"));
        QVERIFY(conn().isOpen());
        QCOMPARE(test::scalar(conn(), "SELECT count(*) FROM T_DATA WHERE ID = 1 AND "
                                      "ID_SECTION = 7 AND ID_ROW = 1 AND GR3 = 5;"),
                 0);

        // An archive that holds no database: refused, the window works on.
        f.folder->write("bad.zip", "not a zip");
        ui::setFileQuestionSink([&] { return f.folder->file("bad.zip"); });
        f.w->outputCommands()->restoreBackup();
        QVERIFY(f.shown.back().text != "Резервная копия БД восстановлена");
        QCOMPARE(f.shown.back().icon, Message::Icon::Error);
        QVERIFY(conn().isOpen());
    }
};

LUN7_UI_TEST(OutputCommandsTest)
#include "OutputCommandsTest.moc"
