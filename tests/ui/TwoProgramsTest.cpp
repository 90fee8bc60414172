// Two programs on one installation, offscreen: lun7cli writing while the main
// window holds its connection, and the backup and restore of either program
// refused while the other has the database open, the window working on.
#include "MainWindowFixture.h"
#include "UiTests.h"
#include "backup/Backup.h"
#include "core/DesktopOpen.h"
#include "core/FileDialogs.h"
#include "entry/SectionTableModel.h"
#include "output/FolderChooser.h"
#include "output/OutputCommands.h"
#include "support/Scalar.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/wait.h>

using namespace lun7;
namespace fs = std::filesystem;

namespace {

struct CliRun {
    int code;
    std::string out;
};

// lun7cli run as another program would run it; stdout and stderr together.
CliRun cli(const fs::path& dir, const std::string& args) {
    const std::string command =
        std::string(LUN7_CLI_PATH) + " --dir '" + dir.string() + "' " + args + " 2>&1";
    CliRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.out.append(buf.data(), n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Clicks "OK" of the folder chooser once it is shown.
void acceptChooser(QObject* owner) {
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        auto* chooser = qobject_cast<ui::FolderChooser*>(QApplication::activeModalWidget());
        if (!chooser)
            return;
        poll->stop();
        poll->deleteLater();
        chooser->okButton()->click();
    });
    poll->start();
}

} // namespace

class TwoProgramsTest : public QObject {
    Q_OBJECT

    test::MainWindowFixture f;

    db::Connection& conn() { return f.installation->connection(); }
    // The main grid of 2.2 (section 6) as the window shows it.
    ui::SectionTableModel* section22() {
        f.w->sections()->setCurrentIndex(5);
        return qobject_cast<ui::BuiltSectionPage*>(f.w->page(6))->mainModel();
    }
    // The window's next read of the page: away and back.
    void rereadPage() {
        f.w->sections()->setCurrentIndex(6);
        f.w->sections()->setCurrentIndex(5);
    }
    std::string setArgs(int row, int column, const std::string& value) {
        return "set --institution 1 --vo " + std::to_string(f.w->currentVo()) +
               " --section 6 --row " + std::to_string(row) + " --column " + std::to_string(column) +
               " --value " + value;
    }
    double stored(int row, int column) {
        return test::scalar(conn(), "SELECT GR" + std::to_string(column) +
                                        " FROM T_DATA WHERE ID = 1 AND ID_SECTION = 6 AND "
                                        "ID_VO = " +
                                        std::to_string(f.w->currentVo()) +
                                        " AND ID_ROW = " + std::to_string(row) + ";");
    }
    // A value typed into the window's grid is written and read back: the
    // window works on.
    void windowTypesAndKeeps(int row, const QString& value) {
        ui::SectionTableModel* m = section22();
        QVERIFY(m->setData(m->index(row - 1, 2), value, Qt::EditRole));
        QCOMPARE(stored(row, 3), value.toDouble());
        rereadPage();
        QCOMPARE(section22()->index(row - 1, 2).data().toString(), value);
    }

private slots:
    void init() {
        f.open();
        ui::setOpenSink([](const fs::path&) {}); // the folder of a backup is not opened
    }
    void cleanup() {
        ui::setOpenSink({});
        ui::setFileQuestionSink({});
        f.close();
    }

    void aCliWriteWhileTheWindowIsOpenShowsAtItsNextRead() {
        ui::SectionTableModel* m = section22();
        QVERIFY(m->setData(m->index(1, 2), QStringLiteral("5"), Qt::EditRole));
        // The other program writes while the window holds its connection.
        const CliRun run = cli(f.folder->dir(), setArgs(1, 3, "42"));
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, std::string("GR3\t42\n"));
        // The window shows its old rows until it reads the page again.
        QCOMPARE(m->index(0, 2).data().toString(), QStringLiteral("0"));
        rereadPage();
        m = section22();
        QCOMPARE(m->index(0, 2).data().toString(), QStringLiteral("42"));
        QCOMPARE(m->index(1, 2).data().toString(), QStringLiteral("5"));
        // The window writes on beside the other program's value, and the
        // other program reads the window's.
        windowTypesAndKeeps(3, QStringLiteral("8"));
        const CliRun dump = cli(f.folder->dir(), "dump --institution 1 --section 6 --vo " +
                                                     std::to_string(f.w->currentVo()));
        QCOMPARE(dump.code, 0);
        QVERIFY(dump.out.find("\t1\t0\t42\t") != std::string::npos);
        QVERIFY(dump.out.find("\t2\t0\t5\t") != std::string::npos);
        QVERIFY(dump.out.find("\t3\t0\t8\t") != std::string::npos);
    }

    void theCliBackupAndRestoreRefuseWhileTheWindowIsOpen() {
        // A backup to restore, made while the window's connection was closed.
        f.installation->close();
        const fs::path copies = f.folder->file("Copy");
        fs::create_directory(copies);
        backup::makeBackup(ProgramFolder(f.folder->dir()), copies);
        QVERIFY(f.w->reloadDatabase());
        windowTypesAndKeeps(1, QStringLiteral("11"));

        const fs::path other = f.folder->file("other");
        fs::create_directory(other);
        const CliRun backupRun = cli(f.folder->dir(), "backup --out '" + other.string() + "'");
        QCOMPARE(backupRun.code, 2);
        QCOMPARE(backupRun.out, "lun7cli: " + std::string(backup::kBackupRefused) + "\n");
        QVERIFY(fs::is_empty(other));
        const CliRun restoreRun =
            cli(f.folder->dir(), "restore '" + (copies / "dblun7.zip").string() + "'");
        QCOMPARE(restoreRun.code, 2);
        QCOMPARE(restoreRun.out, "lun7cli: " + std::string(backup::kRestoreRefused) + "\n");
        // Nothing restored under the window; it works on.
        QCOMPARE(stored(1, 3), 11.0);
        windowTypesAndKeeps(2, QStringLiteral("12"));
    }

    void theWindowsBackupAndRestoreRefuseWhileAnotherProgramIsOpen() {
        // The restore's archive, made while nobody else was connected.
        acceptChooser(f.w);
        f.w->outputCommands()->run(4);
        QVERIFY(fs::exists(f.folder->file("Copy") / "dblun7.zip"));
        windowTypesAndKeeps(1, QStringLiteral("21"));
        const std::string archiveBefore = [&] {
            std::ifstream in(f.folder->file("Copy") / "dblun7.zip", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();

        // Another program holds the database.
        std::optional<db::Connection> other(f.folder->openDatabase());
        f.shown.clear();
        acceptChooser(f.w);
        f.w->outputCommands()->run(4);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(f.shown[0].text, std::string(backup::kBackupRefused));
        QCOMPARE(f.shown[0].icon, Message::Icon::Error);
        QVERIFY(conn().isOpen());
        {
            std::ifstream in(f.folder->file("Copy") / "dblun7.zip", std::ios::binary);
            QVERIFY(std::string(std::istreambuf_iterator<char>(in), {}) == archiveBefore);
        }

        ui::setFileQuestionSink([&] { return f.folder->file("Copy") / "dblun7.zip"; });
        f.shown.clear();
        f.w->outputCommands()->restoreBackup();
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(f.shown[0].text, std::string(backup::kRestoreRefused));
        QVERIFY(conn().isOpen());
        QCOMPARE(stored(1, 3), 21.0);
        windowTypesAndKeeps(2, QStringLiteral("22"));

        // The other program's own write meanwhile is kept too.
        other->exec("UPDATE T_DATA SET GR4 = 9 WHERE ID = 1 AND ID_SECTION = 6 AND ID_ROW = 1;");
        other.reset();
        rereadPage();
        QCOMPARE(section22()->index(0, 3).data().toString(), QStringLiteral("9"));
    }
};

LUN7_UI_TEST(TwoProgramsTest)
#include "TwoProgramsTest.moc"
