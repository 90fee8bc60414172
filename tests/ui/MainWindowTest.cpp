// The main window over a head and a branch installation, offscreen: tabs,
// commands, the picker and its memory, the information line, the dispatcher
// and the saving of typed values.
#include "entry/MainWindow.h"

#include "GridKeys.h"
#include "UiTests.h"
#include "control/ProtocolPanel.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/Statement.h"
#include "entry/InstitutionPicker.h"
#include "entry/SectionGrid.h"
#include "entry/SectionPage.h"
#include "entry/SectionTableModel.h"
#include "institution/Branches.h"
#include "institution/Installation.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

// A head installation with the university (ID 1) and two branches (2, 3).
void importSample(TempFolder& folder) {
    // The sample script is copied in under its own name before the installation starts, and the
    // start must lead to the main window, so a failed import stops the test here.
    folder.copyIn(lun7::test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
    // The installation is local and goes when this returns, so its connection closes; each test
    // opens its own installation over the same folder through open().
    Installation installation{ProgramFolder(folder.dir())};
    QCOMPARE(installation.start().next, Installation::Next::MainWindow);
}

// Reads the whole file as bytes. A missing file gives an empty string because the stream fails and
// the iterator range is empty.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

// Each slot runs between init and cleanup, which give it a fresh temporary folder with the sample
// imported and a message sink that records into shown.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::vector<Message> shown;
    std::unique_ptr<TempFolder> folder;
    // Reset before folder in cleanup, so the database the installation holds is closed before its
    // folder is removed.
    std::unique_ptr<Installation> installation;

    // Replaces any previous installation with a new one over the same folder, so a second open
    // after a window has closed reads what that window stored. The window holds a reference to
    // this installation. The test does not own the window; cleanup closes it.
    ui::MainWindow* open() {
        installation = std::make_unique<Installation>(ProgramFolder(folder->dir()));
        installation->start();
        auto* w = new ui::MainWindow(*installation);
        w->show();
        return w;
    }
    // Sets the picker's id and then calls onPageChanged, which brings the tabs and the current
    // page in line with the new institution.
    void choose(ui::MainWindow* w, std::int64_t id) {
        w->picker()->setCurrentId(id);
        w->onPageChanged();
    }
    static QWidget* editor(ui::SectionGrid* grid) { return lun7::test::cellEditor(grid); }
    static void type(ui::SectionGrid* grid, const QString& text) {
        lun7::test::typeInto(grid, text);
    }
    // Returns the first column of the first row, or -1 when the query yields no row. A missing row
    // therefore fails a comparison with a real stored value.
    double stored(const char* sql) {
        db::Statement st(installation->connection(), sql);
        return st.step() ? st.getDouble(0) : -1;
    }

private slots:
    void init() {
        shown.clear();
        // Messages are only recorded, so nothing waits on a box, and a test can require that none
        // were shown.
        ui::setMessageSink([this](const Message& m) { shown.push_back(m); });
        folder = std::make_unique<TempFolder>();
        importSample(*folder);
    }
    void cleanup() {
        // A window left open by a failed check goes too; closed windows go at
        // the next turn of the event loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ui::MainWindow*>(w))
                w->close();
        // Windows whose deletion was posted on close are deleted now, while the installation they
        // reference still exists; only then are the installation and the folder released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::setMessageSink({});
        installation.reset();
        folder.reset();
    }

    void tabsFollowTheSectionsAndCommandsTheInstallation() {
        QPointer<ui::MainWindow> w = open();
        QTabWidget* tabs = w->sections();
        // There are 19 tabs, and each tab's "tag" is its index plus one. So page(n) below takes
        // the section number, and setCurrentIndex takes that number minus one.
        QCOMPARE(tabs->count(), 19);
        for (int i = 0; i < 19; ++i)
            QCOMPARE(tabs->widget(i)->property("tag").toInt(), i + 1);
        // Captions are checked by tab index: index 2 is section 2.1.1, and so on.
        const std::pair<int, const char*> fixed[] = {{2, "Раздел 2.1.1"},
                                                     {3, "Раздел 2.1.2"},
                                                     {4, "Раздел 2.1.3"},
                                                     {12, "Раздел 2.9"},
                                                     {13, "Раздел 2.10"}};
        for (auto [index, caption] : fixed)
            QCOMPARE(tabs->tabText(index), QString::fromUtf8(caption));
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("cxTab6")));
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("DBGrid_16")));
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("RadioGroup_14")));
        // Sections 1 and 16 are built without a radio group, while section 14 has one.
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("RadioGroup_1")));
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("RadioGroup_16")));
        // page(8) is tab index 7. Its group offers the full-time form only.
        auto* radio24 = w->page(8)->radioGroup();
        QCOMPARE(radio24->count(), 1);
        QCOMPARE(radio24->itemText(0), QStringLiteral("Очная"));
        // The trailing space is part of this caption, so the comparison is exact.
        QCOMPARE(w->page(3)->radioGroup()->itemText(0), QStringLiteral("Очная "));
        QVERIFY(!w->protocolPanel()->isVisible());

        // On a head installation, the output file and the branch load commands show, and the
        // command that builds data for the head is hidden.
        QVERIFY(w->command(QStringLiteral("Выходной файл"))->isVisible());
        QVERIFY(w->command(QStringLiteral("Загрузить данные филиала"))->isVisible());
        QVERIFY(!w->command(QStringLiteral("Сформировать данные для головного ОУ"))->isVisible());
        QVERIFY(w->command(QStringLiteral("Выйти"))->isEnabled());
        w->close();
        // Opening and closing the window must not show any message.
        QVERIFY(shown.empty());
    }

    void branchInstallationShowsItsOwnCommands() {
        // Replaces the folder made in init with a branch database. The old folder is destroyed by
        // the assignment.
        folder = std::make_unique<TempFolder>(TempFolder::Db::Branch);
        {
            // The connection is scoped so that it closes before the window opens its own
            // connection.
            db::Connection conn = folder->openDatabase();
            createOwnBranchRecord(conn, "Филиал");
        }
        QPointer<ui::MainWindow> w = open();
        QVERIFY(!w->command(QStringLiteral("Выходной файл"))->isVisible());
        QVERIFY(!w->command(QStringLiteral("Загрузить данные филиала"))->isVisible());
        QVERIFY(w->command(QStringLiteral("Сформировать данные для головного ОУ"))->isVisible());
        // The own record 9999/0 is a branch: no section 1.2.
        QCOMPARE(w->currentInstitutionId(), 9999);
        // Tab index 1 is section 1.2.
        QVERIFY(!w->sections()->isTabEnabled(1));
        w->close();
    }

    void theInstitutionIsRememberedAndABranchHasNoSection12() {
        QPointer<ui::MainWindow> w = open();
        // With no remembered institution, the first one, the university with ID 1, is current.
        QCOMPARE(w->currentInstitutionId(), 1); // no Temp.txt yet
        QVERIFY(w->sections()->isTabEnabled(1));
        // The popup tree has the university as its only top item, with the two branches below it.
        QCOMPARE(w->picker()->popupTree()->topLevelItemCount(), 1);
        QCOMPARE(w->picker()->popupTree()->topLevelItem(0)->childCount(), 2);

        // Section 1.2 is made current before a branch is chosen. The next check then shows that
        // the window moves off the tab once it is disabled.
        w->sections()->setCurrentIndex(1);
        choose(w, 2);
        QVERIFY(!w->sections()->isTabEnabled(1));
        QVERIFY(w->currentSection() != 2);
        // For a branch, the picker text begins with the university's name, a dot, and then the
        // branch name.
        QVERIFY(w->picker()->text().startsWith(
            QStringLiteral("Уральский государственный технический университет.Филиал")));
        choose(w, 1);
        QVERIFY(w->sections()->isTabEnabled(1));

        // Chosen in the drop-down: the page reopens once the drop-down has closed.
        w->picker()->showPopup();
        QTreeWidget* tree = w->picker()->popupTree();
        // The second child is the branch with ID 3, as checked below.
        QTreeWidgetItem* third = tree->topLevelItem(0)->child(1);
        tree->scrollToItem(third);
        // The item is scrolled into view first, so that the centre of its rectangle lies inside
        // the viewport and the click lands on it.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(third).center());
        QVERIFY(!w->picker()->isPopupVisible());
        QCOMPARE(w->currentInstitutionId(), 3);
        // QTRY_VERIFY spins the event loop until the check holds or times out, because the page
        // reopens only after the drop-down has closed.
        QTRY_VERIFY(!w->sections()->isTabEnabled(1));
        w->close();
        // Closing the window writes the current id to Temp.txt as plain text, with no line end.
        QCOMPARE(fileText(folder->file("Temp.txt")), std::string("3"));
        // A fresh installation and window read the stored id back.
        QPointer<ui::MainWindow> again = open();
        QCOMPARE(again->currentInstitutionId(), 3);
        again->close();
    }

    void theInformationLineNamesTheFormOfStudyInItsColour() {
        QPointer<ui::MainWindow> w = open();
        QVERIFY(w->infoLine()->text().contains(QStringLiteral(". Без учета формы обучения")));
        // The colour of the form of study is part of the line's rich text.
        QVERIFY(w->infoLine()->text().contains(QStringLiteral("#800000")));

        // In section 2.2 the form of study starts as full-time, which is vo 1.
        w->sections()->setCurrentIndex(5); // 2.2
        QCOMPARE(w->currentVo(), 1);
        QVERIFY(w->infoLine()->text().startsWith(QStringLiteral("Раздел 2.2")));
        QVERIFY(w->infoLine()->text().contains(QStringLiteral(". Очная форма обучения")));
        QVERIFY(w->infoLine()->text().contains(QStringLiteral("#0000ff")));

        auto* page = w->page(6);
        // The index is set and the click signal is emitted by hand. The window reacts to the
        // signal: the third item switches currentVo to 5.
        page->radioGroup()->setItemIndex(2);
        emit page->radioGroup()->itemClicked(2);
        QCOMPARE(w->currentVo(), 5);
        QVERIFY(w->infoLine()->text().contains(QStringLiteral(". Заочная форма обучения")));
        QVERIFY(w->infoLine()->text().contains(QStringLiteral("#800080")));
        auto* built = qobject_cast<ui::BuiltSectionPage*>(page);
        // The page's model follows the new form of study.
        QCOMPARE(built->mainModel()->key().vo, 5);
        // After the switch, the rows of section 6 for form 5 are stored in T_DATA, 17 of them with
        // DIC_VAL 0.
        QCOMPARE(lun7::test::scalar(installation->connection(),
                                    "SELECT count(*) FROM T_DATA WHERE ID=1 AND "
                                    "ID_SECTION=6 AND ID_VO=5 AND DIC_VAL=0"),
                 17);

        // Tabs 0, 15 and 18 (sections 1, 16 and 19) have no form of study, so vo drops back to 0.
        for (int index : {0, 15, 18}) {
            w->sections()->setCurrentIndex(index);
            QCOMPARE(w->currentVo(), 0);
            QVERIFY(w->infoLine()->text().contains(QStringLiteral(". Без учета формы обучения")));
        }
        w->close();
    }

    void builtSectionsShowTheirRowsAndAppendix() {
        QPointer<ui::MainWindow> w = open();
        w->sections()->setCurrentIndex(8); // 2.5: main rows 1-3, appendix rows 4-5
        auto* page = qobject_cast<ui::BuiltSectionPage*>(w->page(9));
        QVERIFY(page && page->appendixGrid());
        QCOMPARE(page->mainModel()->rowCount(), 3);
        QCOMPARE(page->appendixModel()->rowCount(), 2);
        // The appendix begins at row 4, the row after the last main row.
        QCOMPARE(page->appendixModel()->rows().front().idRow, 4);
        // The second column shows the row code with a leading zero.
        QCOMPARE(page->mainModel()->index(0, 1).data().toString(), QStringLiteral("01"));
        QCOMPARE(page->mainGrid()->frozenColumnCount(), 2);
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("lblOKEI_9_Appendix")));

        w->sections()->setCurrentIndex(15); // 3.1.1: 21 rows, its crossed cells
        auto* staff = qobject_cast<ui::BuiltSectionPage*>(w->page(16));
        QCOMPARE(staff->mainModel()->rowCount(), 21);
        w->close();
    }

    void classifierSubPagesShowTheirRow() {
        {
            db::Connection conn = folder->openDatabase();
            // The cross join stores four rows in section 5 for vo 1: the first two dictionary
            // entries, each in rows 1 and 2, all with GR4 6.
            conn.prepare(
                    "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) "
                    "SELECT 1, 21, 1, 5, r.ROW_NO, d.ID_DIC, 6 "
                    "FROM (SELECT ID_DIC FROM Q_DIC_NAPR_OKSO LIMIT 2) AS d, "
                    "(SELECT 1 AS ROW_NO UNION SELECT 2) AS r;")
                .exec();
            // One row in section 14, row 2, for the first entry of that dictionary.
            conn.prepare(
                    "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) "
                    "SELECT 1, 21, 1, 14, 2, ID_DIC, 1 FROM Q_Republic_Str_2 LIMIT 1;")
                .exec();
        }
        QPointer<ui::MainWindow> w = open();
        w->sections()->setCurrentIndex(4); // 2.1.3
        auto* page = qobject_cast<ui::ClassifierSectionPage*>(w->page(5));
        QVERIFY(page);
        // Sub-page 1 lists only row 2, so it shows two entries, one per dictionary value inserted
        // above.
        page->subPages()->setCurrentIndex(1); // "Бакалавриат (сокр)": row 2
        QCOMPARE(page->classifierModel(1)->rowCount(), 2);
        QCOMPARE(page->classifierModel(1)->rows().front().idRow, 2);
        // The first column carries the dictionary entry's text, and the second column carries GR4.
        QVERIFY(!page->classifierModel(1)->index(0, 0).data().toString().isEmpty());
        QCOMPARE(page->classifierModel(1)->index(0, 1).data().toString(), QStringLiteral("6"));
        // The layout gives the index of the totals sub-page.
        page->subPages()->setCurrentIndex(page->sectionLayout().totalsPage());
        QCOMPARE(page->totalsModel()->rowCount(), 9);
        QCOMPARE(page->appendixModel()->rowCount(), 7);

        w->sections()->setCurrentIndex(13); // 2.10, first sub-page: row 2
        auto* citizens = qobject_cast<ui::ClassifierSectionPage*>(w->page(14));
        citizens->subPages()->setCurrentIndex(0);
        // If sub-page 0 is already current, setCurrentIndex emits no change. The page is therefore
        // brought up to date by calling onPageChanged directly.
        w->onPageChanged();
        QCOMPARE(citizens->classifierModel(0)->rowCount(), 1);
        QCOMPARE(citizens->classifierModel(0)->rows().front().idRow, 2);
        w->close();
    }

    void aTypedValueIsStoredAtOnceAndAnOpenEditorOnClose() {
        QPointer<ui::MainWindow> w = open();
        w->sections()->setCurrentIndex(5); // 2.2, full-time
        auto* page = qobject_cast<ui::BuiltSectionPage*>(w->page(6));
        ui::SectionGrid* grid = page->mainGrid();
        // Column 2 is GR3 of row 1.
        const QModelIndex cell = page->mainModel()->index(0, 2); // row 1, GR3
        // Focus and a current cell are set first, so the typed keys open the editor on that cell.
        grid->setFocus();
        grid->setCurrentIndex(cell);
        type(grid, QStringLiteral("12"));
        QVERIFY(editor(grid));
        QTest::keyClick(editor(grid), Qt::Key_Return);
        // Return commits the value, and it is in the database at once, read through the test's own
        // installation connection.
        QCOMPARE(stored("SELECT GR3 FROM T_DATA WHERE ID=1 AND ID_VO=1 AND ID_SECTION=6 AND "
                        "ID_ROW=1 AND DIC_VAL=0"),
                 12.0);

        // Typed, not confirmed, and the window closed by its close box.
        grid->setCurrentIndex(page->mainModel()->index(1, 2));
        // The editor stays open because the value has not been confirmed.
        type(grid, QStringLiteral("7"));
        QVERIFY(grid->isEditing());
        // Closing the window must commit the open editor before the window goes.
        w->close();
        // A new connection reads the file itself, so this shows the value reached the database.
        db::Connection conn = folder->openDatabase();
        db::Statement st(conn, "SELECT GR3 FROM T_DATA WHERE ID=1 AND ID_VO=1 AND ID_SECTION=6 "
                               "AND ID_ROW=2 AND DIC_VAL=0");
        QVERIFY(st.step());
        QCOMPARE(st.getDouble(0), 7.0);
        QVERIFY(shown.empty());
    }
};

LUN7_UI_TEST(MainWindowTest)

#include "MainWindowTest.moc"
