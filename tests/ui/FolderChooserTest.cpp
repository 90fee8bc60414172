// The folder chooser of the output commands, offscreen: its default folder,
// another folder chosen before "OK", a writer's error keeping it open, and
// "Отмена" writing nothing.
#include "output/FolderChooser.h"

#include "UiTests.h"
#include "core/DesktopOpen.h"
#include "core/MessageBox.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <stdexcept>

using namespace lun7;
using lun7::test::TempFolder;
namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Presses a button of the chooser once it is shown modally.
void whenShown(const std::function<void(ui::FolderChooser&)>& act) {
    // The zero-delay shot only runs once the event loop turns, which happens inside the modal wait
    // of chooseFolderAndWrite. So it has to be armed before that call, because the call does not
    // return until the chooser closes.
    QTimer::singleShot(0, [act] {
        // The chooser is found as the active modal widget. If none is active, the cast gives null
        // and QVERIFY returns from this lambda alone, pressing nothing.
        auto* chooser = qobject_cast<ui::FolderChooser*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        act(*chooser);
    });
}

} // namespace

// The chooser's messages and folder openings go to the two sinks set in init, not to real message
// boxes or the desktop. Each test then checks the recorded lists after the chooser has closed.
class FolderChooserTest : public QObject {
    Q_OBJECT

    std::vector<Message> shown;
    // Folders passed to the open sink, in order; a refusal, a cancel and the close box leave it
    // empty.
    std::vector<fs::path> opened;

private slots:
    // The sinks are installed anew for each test, so each test starts with empty lists.
    void init() {
        shown.clear();
        opened.clear();
        ui::setMessageSink([this](const Message& m) { shown.push_back(m); });
        ui::setOpenSink([this](const fs::path& p) { opened.push_back(p); });
    }
    // Clearing the sinks after each test keeps lambdas that capture this from outliving the test
    // object.
    void cleanup() {
        ui::setMessageSink({});
        ui::setOpenSink({});
    }

    // Construction alone must create the missing default folder, select it and show its path as
    // the window title.
    void opensOnItsDefaultFolderMadeBesideTheProgram() {
        TempFolder folder(TempFolder::Db::None);
        const fs::path target = folder.file("Outputdata");
        // A default Written carries no message in either member.
        ui::FolderChooser chooser(target,
                                  [](const fs::path&) { return ui::FolderChooser::Written{}; });
        QVERIFY(fs::is_directory(target));
        QCOMPARE(chooser.selectedFolder(), target);
        QCOMPARE(chooser.windowTitle(), qpath(target));
        QCOMPARE(chooser.objectName(), QStringLiteral("frmShellTView"));
        QCOMPARE(chooser.okButton()->text(), QStringLiteral("OK"));
        QCOMPARE(chooser.cancelButton()->text(), QStringLiteral("Отмена"));
        // Folders only: of a folder holding a file and a folder, the tree shows the folder.
        folder.write("Outputdata/file.txt", "x");
        // The file and subfolder appear after the chooser was built, so the tree's model can
        // report them late; QTRY_COMPARE polls until the one folder row shows.
        fs::create_directory(target / "sub");
        const QModelIndex index = chooser.tree()->currentIndex();
        QAbstractItemModel* model = chooser.tree()->model();
        QTRY_COMPARE(model->rowCount(index), 1);
        QCOMPARE(model->index(0, 0, index).data().toString(), QStringLiteral("sub"));
    }

    void anotherFolderChosenBeforeOkIsWrittenIntoAndNamed() {
        TempFolder folder(TempFolder::Db::None);
        fs::create_directory(folder.file("elsewhere"));
        fs::path writtenInto;
        // The chooser opens on SubmitData, but the folder chosen before OK is the one passed to
        // the writer.
        whenShown([&](ui::FolderChooser& c) {
            QVERIFY(c.selectFolder(folder.file("elsewhere")));
            QCOMPARE(c.windowTitle(), qpath(folder.file("elsewhere")));
            c.okButton()->click();
        });
        // A message in Written's first member is shown once, and the folder written into is then
        // opened, as the checks below expect.
        ui::chooseFolderAndWrite(nullptr, folder.file("SubmitData"), [&](const fs::path& f) {
            writtenInto = f;
            return ui::FolderChooser::Written{
                Message{Message::Icon::Information, "Сообщение", "готово " + f.string()}, {}};
        });
        QCOMPARE(writtenInto, folder.file("elsewhere"));
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, "готово " + folder.file("elsewhere").string());
        QCOMPARE(opened, std::vector<fs::path>{folder.file("elsewhere")});
    }

    void aWritersErrorIsShownAndTheChooserStaysOpen() {
        TempFolder folder(TempFolder::Db::None);
        int calls = 0;
        whenShown([&](ui::FolderChooser& c) {
            // The first writer call throws; its text must be shown with the Error icon while the
            // chooser stays open, so OK can be pressed again.
            c.okButton()->click(); // fails: still open
            QVERIFY(c.isVisible());
            QCOMPARE(calls, 1);
            c.okButton()->click(); // succeeds
        });
        ui::chooseFolderAndWrite(nullptr, folder.file("Copy"), [&](const fs::path&) {
            if (++calls == 1)
                throw std::runtime_error("Диск переполнен.");
            return ui::FolderChooser::Written{
                Message{Message::Icon::Information, "Сообщение", "готово"}, {}};
        });
        QCOMPARE(calls, 2);
        QCOMPARE(shown.size(), std::size_t(2));
        QCOMPARE(shown[0].text, std::string("Диск переполнен."));
        QCOMPARE(shown[0].icon, Message::Icon::Error);
        QCOMPARE(shown[1].text, std::string("готово"));
        // Only the second, successful call opens the folder.
        QCOMPARE(opened.size(), std::size_t(1));
    }

    void aRefusalClosesWithoutOpeningTheFolder() {
        TempFolder folder(TempFolder::Db::None);
        // A message in Written's second member is shown, but nothing is opened.
        whenShown([](ui::FolderChooser& c) { c.okButton()->click(); });
        ui::chooseFolderAndWrite(nullptr, folder.file("Copy"), [](const fs::path&) {
            return ui::FolderChooser::Written{{},
                                              Message{Message::Icon::Error, "Сообщение", "занято"}};
        });
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string("занято"));
        QVERIFY(opened.empty());
    }

    void cancelAndTheCloseBoxWriteNothing() {
        TempFolder folder(TempFolder::Db::None);
        int calls = 0;
        auto writer = [&](const fs::path&) {
            ++calls;
            return ui::FolderChooser::Written{};
        };
        // Each call blocks until its chooser closes, so each needs its own whenShown armed just
        // before it.
        whenShown([](ui::FolderChooser& c) { c.cancelButton()->click(); });
        ui::chooseFolderAndWrite(nullptr, folder.file("Outputdata"), writer);
        whenShown([](ui::FolderChooser& c) { c.close(); });
        ui::chooseFolderAndWrite(nullptr, folder.file("Outputdata"), writer);
        // Neither Cancel nor the close box may call the writer.
        QCOMPARE(calls, 0);
        QVERIFY(shown.empty());
        QVERIFY(opened.empty());
    }
};

LUN7_UI_TEST(FolderChooserTest)
#include "FolderChooserTest.moc"
