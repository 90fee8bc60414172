// The classifier sections in the main window, offscreen: fields of study
// added from the classifier window, typed values, totals that follow them,
// footer sums, row removal with its question, locked cells, the key filter
// and the messages of typed text.
#include "GridKeys.h"
#include "MainWindowFixture.h"
#include "UiTests.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/Statement.h"
#include "entry/CellRules.h"
#include "entry/ClassifierWindow.h"
#include "entry/GridFooter.h"
#include "entry/MainWindow.h"
#include "entry/SectionGrid.h"
#include "entry/SectionPage.h"
#include "entry/SectionTableModel.h"
#include "institution/Installation.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace lun7;
using lun7::test::TempFolder;

// Inherits the main-window fixture, which is opened before and closed after each test.
// installation, w, shown, asked and answer all come from the fixture.
class ClassifierSectionsTest : public QObject, lun7::test::MainWindowFixture {
    Q_OBJECT

    double stored(const std::string& where, const char* column = "GR4") {
        // Reads one column for ID 1 and form 21 under the given condition. It returns -1 when no
        // row matches, which tells a missing row apart from a stored 0.
        db::Statement st(installation->connection(),
                         std::string("SELECT ") + column +
                             " FROM T_DATA WHERE ID=1 AND ID_FORM=21 AND " + where);
        return st.step() ? st.getDouble(0) : -1;
    }
    ui::ClassifierSectionPage* showSection(int section, int subPage) {
        return showClassifierSection(section, subPage);
    }
    static QWidget* editor(ui::SectionGrid* grid) { return lun7::test::cellEditor(grid); }
    // Types into the current cell and confirms with Enter.
    static void typeAndConfirm(ui::SectionGrid* grid, const QString& text) {
        lun7::test::typeInto(grid, text);
        lun7::test::pressIn(grid, Qt::Key_Return);
    }

private slots:
    void init() { open(); }
    void cleanup() { close(); }

    void addedFieldsOfStudyFeedTheTotalsAndTheFooter() {
        // Section 3, sub-page 0. addEntries returns how many fields of study were actually added.
        auto* page = showSection(3, 0); // 2.1.1, "Бакалавриат", full-time
        QCOMPARE(addEntries(3), 3);
        ui::SectionTableModel* model = page->classifierModel(0);
        QCOMPARE(model->rowCount(), 3);
        QVERIFY(!model->index(0, 0).data().toString().isEmpty());
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("0")); // a new row holds 0

        ui::SectionGrid* grid = page->classifierGrid(0);
        grid->setFocus();
        const int values[] = {10, 5, 7};
        for (int r = 0; r < 3; ++r) {
            grid->setCurrentIndex(model->index(r, 1));
            typeAndConfirm(grid, QString::number(values[r]));
        }
        // The footer sums the column: 10 + 5 + 7 = 22.
        QCOMPARE(model->footerText(1), QStringLiteral("22"));
        QCOMPARE(model->footerText(0), QStringLiteral("Итого"));
        QVERIFY(page->findChild<ui::GridFooter*>());

        page->subPages()->setCurrentIndex(page->sectionLayout().totalsPage());
        ui::SectionTableModel* totals = page->totalsModel();
        QCOMPARE(totals->rowCount(), 5);
        // Totals rows 01 and 05 follow the classifier sum of 22, while row 02 is created holding
        // 0.
        QCOMPARE(totals->index(0, 2).data().toString(), QStringLiteral("22")); // row 01
        QCOMPARE(totals->index(4, 2).data().toString(), QStringLiteral("22")); // row 05
        QCOMPARE(totals->index(1, 2).data().toString(), QStringLiteral("0"));  // row 02 seeded
        // The program's cells are grey and take no typing.
        QVERIFY(!(totals->flags(totals->index(0, 2)) & Qt::ItemIsEditable));
        QCOMPARE(totals->cellRule(totals->index(0, 2)).paint, CellPaint::GreyValue);
        QVERIFY(shown.empty());
    }

    void removalAsksFirstAndTheTotalsFollow() {
        auto* page = showSection(3, 0);
        QCOMPARE(addEntries(2), 2);
        ui::SectionTableModel* model = page->classifierModel(0);
        model->setData(model->index(0, 1), QStringLiteral("4"), Qt::EditRole);
        model->setData(model->index(1, 1), QStringLiteral("6"), Qt::EditRole);
        ui::SectionGrid* grid = page->classifierGrid(0);
        grid->setCurrentIndex(model->index(1, 1));

        // With the answer false, the question is asked once and both rows stay.
        answer = false;
        w->removeClassifierEntry();
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0], std::string("Удалить запись?"));
        QCOMPARE(model->rowCount(), 2);

        answer = true;
        w->removeClassifierEntry();
        QCOMPARE(model->rowCount(), 1);
        // After removing the row with 6, the total of 4 + 6 = 10 falls to 4 in row 5.
        QCOMPARE(stored("ID_VO=1 AND ID_SECTION=3 AND ID_ROW=5 AND DIC_VAL=0"), 4.0);
    }

    void totalsOfAFormOfStudyAreComputedWhenItIsLeft() {
        auto* page = showSection(5, 1); // 2.1.3 "Бакалавриат (сокр)" lists what row 1 holds
        // Sub-page 1 lists nothing, so adding returns 0 rows.
        QCOMPARE(addEntries(1), 0); // an empty list: "Добавить" closes the window
        page = showSection(5, 0);
        QCOMPARE(addEntries(1), 1);
        // Column 6 of the classifier model is GR9.
        page->classifierModel(0)->setData(page->classifierModel(0)->index(0, 6),
                                          QStringLiteral("9"), Qt::EditRole); // GR9
        // Another form of study: the totals of the full-time rows are made first.
        page->radioGroup()->setItemIndex(2);
        emit page->radioGroup()->itemClicked(2);
        QCOMPARE(w->currentVo(), 5);
        // Leaving form of study 1 wrote its totals: GR9 of row 6 and GR13 of row 1 both hold the 9
        // that was typed.
        QCOMPARE(stored("ID_VO=1 AND ID_SECTION=5 AND ID_ROW=6 AND DIC_VAL=0", "GR9"), 9.0);
        QCOMPARE(stored("ID_VO=1 AND ID_SECTION=5 AND ID_ROW=1 AND DIC_VAL=0", "GR13"), 9.0);
        QCOMPARE(page->classifierModel(0)->rowCount(), 0);
    }

    void fixedRulesLockTheTotalsGridsOf212() {
        auto* page = showSection(4, 4); // 2.1.2 "Итоговые строки"
        ui::SectionTableModel* m = page->totalsModel();
        // Model columns 2 and 5 correspond to GR4 and GR7.
        QCOMPARE(m->rowCount(), 8);
        // Row 05: "X" in GR4, GR5; the total in GR6.
        QCOMPARE(m->index(4, 2).data().toString(), QStringLiteral("X"));
        QCOMPARE(m->index(4, 3).data().toString(), QStringLiteral("X"));
        QCOMPARE(m->index(4, 4).data().toString(), QStringLiteral("0"));
        QVERIFY(!(m->flags(m->index(4, 4)) & Qt::ItemIsEditable));
        // Row 06 takes GR4 and refuses GR7.
        QVERIFY(m->flags(m->index(5, 2)) & Qt::ItemIsEditable);
        QVERIFY(!(m->flags(m->index(5, 5)) & Qt::ItemIsEditable));
        QVERIFY(m->setData(m->index(5, 2), QStringLiteral("3"), Qt::EditRole));
        QVERIFY(!m->setData(m->index(5, 5), QStringLiteral("3"), Qt::EditRole));
        // The accepted 3 reaches row 6, column GR4.
        QCOMPARE(stored("ID_VO=1 AND ID_SECTION=4 AND ID_ROW=6 AND DIC_VAL=0"), 3.0);
    }

    void typedTextIsCheckedWithItsMessages() {
        w->sections()->setCurrentIndex(5); // 2.2, whole numbers
        auto* page = qobject_cast<ui::BuiltSectionPage*>(w->page(6));
        ui::SectionTableModel* m = page->mainModel();
        QVERIFY(m->setData(m->index(0, 2), QStringLiteral("2,5"), Qt::EditRole));
        // Section 2.2 takes whole numbers, so "2,5" is accepted and stored rounded to 3.
        QCOMPARE(stored("ID_VO=1 AND ID_SECTION=6 AND ID_ROW=1 AND DIC_VAL=0", "GR3"), 3.0);
        // Eleven digits are refused as too long and "1,2,3" as not a number. Both return false and
        // leave the stored 3.
        QVERIFY(!m->setData(m->index(0, 2), QStringLiteral("12345678901"), Qt::EditRole));
        QVERIFY(!m->setData(m->index(0, 2), QStringLiteral("1,2,3"), Qt::EditRole));
        // Told once the grid has settled, in the order they came.
        QTRY_COMPARE(shown.size(), std::size_t(2));
        QCOMPARE(shown[0].text, std::string(kValueTooLong));
        QCOMPARE(shown[1].text, std::string(kBadNumber));
        QCOMPARE(shown[1].caption, std::string("Ошибка"));
        QCOMPARE(m->index(0, 2).data().toString(), QStringLiteral("3"));
        // An empty text is accepted and stores 0.
        QVERIFY(m->setData(m->index(0, 2), QString(), Qt::EditRole));
        QCOMPARE(stored("ID_VO=1 AND ID_SECTION=6 AND ID_ROW=1 AND DIC_VAL=0", "GR3"), 0.0);
    }

    void keysAreFilteredInTheBuiltGrids() {
        w->sections()->setCurrentIndex(0); // 1.1: yes/no answers
        auto* yesNo = qobject_cast<ui::BuiltSectionPage*>(w->page(1));
        ui::SectionGrid* grid = yesNo->mainGrid();
        grid->setFocus();
        grid->setCurrentIndex(yesNo->mainModel()->index(0, 2));
        // In the yes/no grid, "5" is filtered out and opens no editor, while "1" is accepted and
        // stored in GR3 with ID_VO 0.
        QTest::keyClicks(grid, QStringLiteral("5"));
        QVERIFY(!editor(grid));
        typeAndConfirm(grid, QStringLiteral("1"));
        QCOMPARE(stored("ID_VO=0 AND ID_SECTION=1 AND ID_ROW=1 AND DIC_VAL=0", "GR3"), 1.0);

        w->sections()->setCurrentIndex(5); // 2.2: no sign can be typed
        auto* built = qobject_cast<ui::BuiltSectionPage*>(w->page(6));
        grid = built->mainGrid();
        grid->setFocus();
        grid->setCurrentIndex(built->mainModel()->index(0, 2));
        // A minus sign is filtered out in 2.2, but a digit opens the editor.
        QTest::keyClicks(grid, QStringLiteral("-"));
        QVERIFY(!editor(grid));
        // The keypad's decimal key types the decimal separator.
        QTest::keyClicks(grid, QStringLiteral("7"));
        QVERIFY(editor(grid));
        QTest::keyClick(editor(grid), Qt::Key_Period, Qt::KeypadModifier);
        QTest::keyClicks(editor(grid), QStringLiteral("6"));
        // The keypad's period key types a comma.
        QCOMPARE(qobject_cast<QLineEdit*>(editor(grid))->text(), QStringLiteral("7,6"));
        QTest::keyClick(editor(grid), Qt::Key_Return);
        // "7,6" is rounded to the whole number 8 when stored.
        QCOMPARE(stored("ID_VO=1 AND ID_SECTION=6 AND ID_ROW=1 AND DIC_VAL=0", "GR3"), 8.0);
    }
};

LUN7_UI_TEST(ClassifierSectionsTest)

#include "ClassifierSectionsTest.moc"
