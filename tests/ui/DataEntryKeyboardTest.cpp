// Typing a section in the main window from the keyboard, as a clerk does,
// offscreen: the Tab and Enter walk past locked and crossed cells, typing on
// after a message, clearing, copying, pasting a block, undo and redo, the
// section shortcuts, and the Russian texts of Qt's own dialogs.
#include "GridKeys.h"
#include "MainWindowFixture.h"
#include "UiTests.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/Statement.h"
#include "entry/CellRules.h"
#include "entry/ClassifierWindow.h"
#include "entry/MainWindow.h"
#include "entry/SectionGrid.h"
#include "entry/SectionPage.h"
#include "entry/SectionTableModel.h"
#include "institution/Installation.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace lun7;
using lun7::test::TempFolder;

namespace {
constexpr int k22 = 6;  // 2.2: 17 rows, GR3..GR6 at grid columns 2..5
constexpr int k26 = 10; // 2.6: GR3..GR11 at columns 2..10, GR9..GR11 crossed in rows 02-12
} // namespace

class DataEntryKeyboardTest : public QObject, lun7::test::MainWindowFixture {
    Q_OBJECT

    double stored(int section, int row, int gr, int vo = 1) {
        db::Statement st(installation->connection(),
                         "SELECT GR" + std::to_string(gr) +
                             " FROM T_DATA WHERE ID=1 AND ID_FORM=21 AND DIC_VAL=0 AND ID_VO=" +
                             std::to_string(vo) + " AND ID_SECTION=" + std::to_string(section) +
                             " AND ID_ROW=" + std::to_string(row));
        return st.step() ? st.getDouble(0) : -1;
    }
    ui::SectionGrid* showBuilt(int section) {
        w->sections()->setCurrentIndex(section - 1);
        auto* page = qobject_cast<ui::BuiltSectionPage*>(w->page(section));
        page->mainGrid()->setFocus();
        return page->mainGrid();
    }
    static QLineEdit* editor(ui::SectionGrid* grid) { return lun7::test::cellEditor(grid); }
    static void type(ui::SectionGrid* grid, const QString& text) {
        lun7::test::typeInto(grid, text);
    }
    static void press(ui::SectionGrid* grid, Qt::Key key, Qt::KeyboardModifiers m = {}) {
        lun7::test::pressIn(grid, key, m);
    }
    static QModelIndex cell(ui::SectionGrid* grid, int row, int column) {
        return grid->model()->index(row, column);
    }
    // 2.1.1 "Бакалавриат" with n classifier rows.
    ui::SectionGrid* classifierGridWithRows(int n) {
        w->sections()->setCurrentIndex(2);
        auto* page = qobject_cast<ui::ClassifierSectionPage*>(w->page(3));
        page->subPages()->setCurrentIndex(0);
        addEntries(n);
        return page->classifierGrid(0);
    }

private slots:
    void init() {
        open(true);
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    void cleanup() { close(); }

    // Tab, Shift+Tab and Enter go to the next cell that takes typing, with the
    // editor open or not, past crossed (2.6) and locked (2.1.2 totals) cells.
    void tabAndEnterWalkPastCellsThatTakeNoTyping() {
        struct Step {
            const char* name;
            int section, subPage; // subPage -1: a built section
            int row, column;      // start
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* typed; // typed first, so the key closes an editor
            int toRow, toColumn;
        };
        const Step steps[] = {
            {"2.6 row 01 has no crossed cell", k26, -1, 0, 7, Qt::Key_Tab, {}, "", 0, 8},
            {"2.6 row 02: past GR9-GR11", k26, -1, 1, 7, Qt::Key_Tab, {}, "", 2, 2},
            {"the same with the editor open", k26, -1, 1, 7, Qt::Key_Tab, {}, "4", 2, 2},
            {"Enter acts as Tab", k26, -1, 1, 7, Qt::Key_Return, {}, "", 2, 2},
            {"Enter from the editor", k26, -1, 1, 7, Qt::Key_Enter, Qt::KeypadModifier, "6", 2, 2},
            {"Shift+Tab back over them", k26, -1, 2, 2, Qt::Key_Backtab, Qt::ShiftModifier, "", 1,
             7},
            {"from a row name to the first value", k26, -1, 3, 0, Qt::Key_Tab, {}, "", 3, 2},
            {"last row's last cell stays", k26, -1, 19, 10, Qt::Key_Tab, {}, "", 19, 10},
            {"2.1.2 totals: locked rows 04-05 passed", 4, 4, 3, 2, Qt::Key_Tab, {}, "", 5, 2},
            {"2.1.2 totals: row 06 past locked GR7-GR9", 4, 4, 5, 4, Qt::Key_Tab, {}, "", 6, 2},
            {"2.1.2 totals: back into row 06", 4, 4, 6, 2, Qt::Key_Backtab, Qt::ShiftModifier, "",
             5, 4},
        };
        for (const Step& s : steps) {
            const char* name = s.name;
            ui::SectionGrid* grid = nullptr;
            if (s.subPage < 0) {
                grid = showBuilt(s.section);
            } else {
                w->sections()->setCurrentIndex(s.section - 1);
                auto* page = qobject_cast<ui::ClassifierSectionPage*>(w->page(s.section));
                page->subPages()->setCurrentIndex(s.subPage);
                grid = page->grids()[std::size_t(s.subPage)];
                grid->setFocus();
            }
            grid->setCurrentIndex(cell(grid, s.row, s.column));
            type(grid, QString::fromUtf8(s.typed));
            QVERIFY2(*s.typed == 0 || editor(grid), name);
            press(grid, s.key, s.modifiers);
            QVERIFY2(!editor(grid), name);
            QVERIFY2(grid->currentIndex() == cell(grid, s.toRow, s.toColumn), name);
            QVERIFY2(grid->hasFocus(), name);
        }
        // The typed values were stored on the way.
        QCOMPARE(stored(k26, 2, 8), 6.0);

        // A classifier grid: its entry column (not frozen in 2.1.1) takes no typing.
        ui::SectionGrid* grid = classifierGridWithRows(2);
        const int last = grid->model()->columnCount() - 1;
        grid->setCurrentIndex(cell(grid, 0, last));
        press(grid, Qt::Key_Tab);
        QCOMPARE(grid->currentIndex(), cell(grid, 1, 1));
    }

    // After the message of a refused text the cursor is back in that cell
    // with the stored value, and what the clerk types next lands there.
    void typingAfterAMessageLandsInTheCell() {
        struct Case {
            const char* typed;
            const char* message;
        };
        const Case cases[] = {
            {"1,2,3", kBadNumber},
            {"12345678901", kValueTooLong},
            {"abc", kBadNumber},
        };
        ui::SectionGrid* grid = showBuilt(k22);
        int row = 0;
        for (const Case& c : cases) {
            shown.clear();
            const QModelIndex target = cell(grid, row, 3);
            grid->setCurrentIndex(target);
            type(grid, QString::fromUtf8(c.typed));
            press(grid, Qt::Key_Return);
            QCOMPARE(shown.size(), std::size_t(1));
            QCOMPARE(shown[0].text, std::string(c.message));
            QCOMPARE(grid->currentIndex(), target);
            // The window is active again once the message has gone.
            QTRY_VERIFY(grid->hasFocus());
            QCOMPARE(target.data().toString(), QStringLiteral("0"));
            type(grid, QStringLiteral("77"));
            press(grid, Qt::Key_Tab);
            QCOMPARE(stored(k22, row + 1, 4), 77.0);
            ++row;
        }
        // The same when the refused value is left by a click on another cell.
        shown.clear();
        grid->setCurrentIndex(cell(grid, 5, 3));
        type(grid, QStringLiteral("x"));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(cell(grid, 8, 4)).center());
        QTRY_COMPARE(shown.size(), std::size_t(1));
        QCOMPARE(grid->currentIndex(), cell(grid, 5, 3));
        QTRY_VERIFY(grid->hasFocus());

        // A whole-number column refuses "." with its own message; a classifier
        // grid takes whole numbers.
        shown.clear();
        ui::SectionGrid* classifier = classifierGridWithRows(1);
        classifier->setFocus();
        const QModelIndex first = cell(classifier, 0, 1);
        classifier->setCurrentIndex(first);
        type(classifier, QStringLiteral("2.5"));
        press(classifier, Qt::Key_Return);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string(kWholeNumbersOnly));
        QCOMPARE(classifier->currentIndex(), first);
        type(classifier, QStringLiteral("3"));
        press(classifier, Qt::Key_Return);
        QCOMPARE(first.data().toString(), QStringLiteral("3"));
    }

    // A block from a spreadsheet goes in whole, in one transaction, or not at
    // all; one Ctrl+Z takes it back.
    void pasteOfABlockIsWholeOrRefusedAndUndoneAtOnce() {
        ui::SectionGrid* grid = showBuilt(k22);
        grid->setCurrentIndex(cell(grid, 2, 2));
        QApplication::clipboard()->setText(
            QStringLiteral("1\t2\t3\t4\r\n5\t6\t7\t8\r\n9\tx\t11\t12\r\n"));
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY2(
            QString::fromStdString(shown[0].text).contains(QStringLiteral("Строка 05, графа 4")),
            shown[0].text.c_str());
        QCOMPARE(grid->currentIndex(), cell(grid, 4, 3));
        for (int row = 3; row <= 5; ++row)
            for (int gr = 3; gr <= 6; ++gr)
                QCOMPARE(stored(k22, row, gr), 0.0);

        shown.clear();
        grid->setCurrentIndex(cell(grid, 2, 2));
        QApplication::clipboard()->setText(
            QStringLiteral("1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11,4\t12\n"));
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(shown.empty());
        QCOMPARE(stored(k22, 3, 3), 1.0);
        QCOMPARE(stored(k22, 4, 6), 8.0);
        QCOMPARE(stored(k22, 5, 5), 11.0); // through the column's format, as typed
        QCOMPARE(grid->selectionModel()->selectedIndexes().size(), 12);

        // Too big for the place: refused with a message, nothing written.
        grid->setCurrentIndex(cell(grid, 16, 4));
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(stored(k22, 17, 5), 0.0);

        // One step back takes the whole paste back.
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        for (int row = 3; row <= 5; ++row)
            for (int gr = 3; gr <= 6; ++gr)
                QCOMPARE(stored(k22, row, gr), 0.0);
        QCOMPARE(cell(grid, 3, 5).data().toString(), QStringLiteral("0"));
        QTest::keyClick(grid, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(stored(k22, 5, 6), 12.0);

        // Crossed cells of 2.6 take a copied "X" or nothing, never a number.
        grid = showBuilt(k26);
        grid->setCurrentIndex(cell(grid, 1, 7));
        QApplication::clipboard()->setText(QStringLiteral("5\tX\t\t\n"));
        shown.clear();
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(shown.empty());
        QCOMPARE(stored(k26, 2, 8), 5.0);
        QApplication::clipboard()->setText(QStringLiteral("6\t7\n"));
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(stored(k26, 2, 8), 5.0);
    }

    // Typed values are undone and redone one by one, in the database too.
    void undoRestoresTheStoredValue() {
        ui::SectionGrid* grid = showBuilt(k22);
        grid->setCurrentIndex(cell(grid, 0, 2));
        type(grid, QStringLiteral("5"));
        press(grid, Qt::Key_Tab);
        type(grid, QStringLiteral("7"));
        press(grid, Qt::Key_Tab);
        QCOMPARE(stored(k22, 1, 4), 7.0);
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stored(k22, 1, 4), 0.0);
        QCOMPARE(stored(k22, 1, 3), 5.0);
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stored(k22, 1, 3), 0.0);
        QCOMPARE(cell(grid, 0, 2).data().toString(), QStringLiteral("0"));
        QTest::keyClick(grid, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(stored(k22, 1, 3), 5.0);
        QTest::keyClick(grid, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(stored(k22, 1, 4), 7.0);
        // Undo is for the rows on screen: another form of study starts afresh.
        ui::RadioGroup* studyForm = w->page(k22)->radioGroup();
        studyForm->setItemIndex(2);
        emit studyForm->itemClicked(2);
        QCOMPARE(w->currentVo(), 5);
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stored(k22, 1, 4, 1), 7.0);
    }

    // Delete sets the editable cells of the selection to 0: one cell at once,
    // several after one question; crossed cells keep what they have.
    void deleteClearsTheSelectionAfterOneQuestionForMany() {
        ui::SectionGrid* grid = showBuilt(k26);
        grid->setCurrentIndex(cell(grid, 1, 6));
        type(grid, QStringLiteral("3"));
        press(grid, Qt::Key_Tab);
        type(grid, QStringLiteral("4"));
        press(grid, Qt::Key_Return);

        grid->setCurrentIndex(cell(grid, 1, 6));
        press(grid, Qt::Key_Delete);
        QVERIFY(asked.empty());
        QCOMPARE(stored(k26, 2, 7), 0.0);

        grid->setCurrentIndex(cell(grid, 1, 6));
        grid->selectionModel()->select(QItemSelection(cell(grid, 0, 6), cell(grid, 1, 9)),
                                       QItemSelectionModel::ClearAndSelect);
        answer = false;
        press(grid, Qt::Key_Delete);
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0], std::string("Обнулить значения выделенных ячеек (6)?"));
        QCOMPARE(stored(k26, 2, 8), 4.0);
        answer = true;
        press(grid, Qt::Key_Backspace);
        QCOMPARE(asked.size(), std::size_t(2));
        QCOMPARE(stored(k26, 2, 8), 0.0);
        QCOMPARE(cell(grid, 1, 8).data().toString(), QStringLiteral("X"));
    }

    // Ctrl+C gives the selection as a spreadsheet reads it.
    void copyGivesTheSelectionAsTabSeparatedText() {
        ui::SectionGrid* grid = showBuilt(k26);
        grid->setCurrentIndex(cell(grid, 0, 7));
        type(grid, QStringLiteral("12"));
        press(grid, Qt::Key_Return);
        grid->selectionModel()->select(QItemSelection(cell(grid, 0, 1), cell(grid, 1, 8)),
                                       QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("01\t0\t0\t0\t0\t0\t12\t0\n02\t0\t0\t0\t0\t0\t0\tX\n"));
    }

    // Sections change by Ctrl+Tab / Ctrl+PgDn and back, also from a
    // classifier section with sub-pages of its own, and the new section's
    // grid takes the keys at once.
    void sectionShortcutsChangeTheSection() {
        ui::SectionGrid* grid = showBuilt(k22);
        QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->currentSection(), k22 + 1);
        auto* focused = qobject_cast<ui::SectionGrid*>(QApplication::focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused, w->currentPage()->grids()[0]);
        QVERIFY(focused->currentIndex().isValid());
        QTest::keyClick(focused, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(w->currentSection(), k22);

        w->sections()->setCurrentIndex(2); // 2.1.1 and its sub-pages
        w->page(3)->grids()[0]->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->currentSection(), 4);
        QCOMPARE(qobject_cast<ui::ClassifierSectionPage*>(w->page(3))->subPages()->currentIndex(),
                 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w->currentSection(), 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w->currentSection(), 4);
        QCOMPARE(QApplication::focusWidget(), w->currentPage()->grids()[0]);
    }

    // After "Добавить" the cursor waits on the new row's first value cell;
    // the classifier grid's menu opens where the pointer is.
    void classifierGridCommandsLeaveTheCursorWhereTheClerkWorks() {
        ui::SectionGrid* grid = classifierGridWithRows(1);
        QCOMPARE(grid->currentIndex(), cell(grid, 0, 1));
        QTRY_VERIFY(grid->hasFocus());
        const auto* model = qobject_cast<ui::SectionTableModel*>(grid->model());
        const std::int64_t firstEntry = model->rows()[0].dicVal;
        addEntries(1);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(grid->currentIndex().column(), 1);
        QVERIFY(model->rows()[std::size_t(grid->currentIndex().row())].dicVal != firstEntry);
        type(grid, QStringLiteral("8"));
        press(grid, Qt::Key_Return);
        QCOMPARE(grid->model()->index(grid->currentIndex().row(), 1).data().toString(),
                 QStringLiteral("8"));

        auto* page = qobject_cast<ui::ClassifierSectionPage*>(w->page(3));
        const QPoint at = grid->visualRect(cell(grid, 0, 1)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &click);
        QTRY_VERIFY(page->rowMenu()->isVisible());
        QCOMPARE(page->rowMenu()->pos(), grid->viewport()->mapToGlobal(at));
        page->rowMenu()->hide();
    }

    // A ten-digit value shows whole, also with the decimal a staff column
    // adds; back on a page, the cursor is where the clerk left it.
    void tenDigitsShowWholeAndTheCursorStaysInPlace() {
        ui::SectionGrid* grid = showBuilt(16); // 3.1.1, one decimal
        const QModelIndex target = cell(grid, 1, 4);
        grid->setCurrentIndex(target);
        type(grid, QStringLiteral("1234567890"));
        press(grid, Qt::Key_Return);
        const QString shown = target.data().toString();
        QCOMPARE(shown, QStringLiteral("1234567890,0"));
        QVERIFY(grid->elidedToolTip(target).isEmpty()); // nothing cut off
        QCOMPARE(grid->currentIndex(), cell(grid, 1, 5));

        showBuilt(k22);
        w->sections()->setCurrentIndex(15);
        QCOMPARE(grid->currentIndex(), cell(grid, 1, 5));
    }

    // Qt's own buttons and dialogs speak Russian.
    void standardDialogsAreInRussian() {
        QMessageBox question(QMessageBox::Information, QStringLiteral("Сообщение"),
                             QStringLiteral("Удалить запись?"),
                             QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(question.button(QMessageBox::Ok)->text(), QStringLiteral("ОК"));
        QCOMPARE(question.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
        QFileDialog files(w);
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        QStringList buttons;
        for (auto* b : files.findChildren<QPushButton*>())
            buttons << b->text();
        QVERIFY2(buttons.contains(QStringLiteral("&Сохранить")), qPrintable(buttons.join(u',')));
        QVERIFY(buttons.contains(QStringLiteral("Отмена")));
    }

    // The scroll bar's thumb is the dark part: a long thumb on a short groove
    // must not read as a bar running backwards.
    void scrollBarThumbStandsOutDark() {
        QScrollBar bar(Qt::Horizontal);
        bar.setRange(0, 100);
        bar.setPageStep(400);
        bar.resize(600, 16);
        const QImage image = bar.grab().toImage();
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.pageStep = 400;
        option.sliderPosition = option.sliderValue = 0;
        const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                        QStyle::SC_ScrollBarSlider, &bar);
        const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                         QStyle::SC_ScrollBarGroove, &bar);
        QVERIFY(thumb.right() < groove.right() - 20);
        const int dpr = int(image.devicePixelRatio());
        auto lightness = [&](QPoint p) { return image.pixelColor(p * dpr).lightness(); };
        const QPoint inThumb = thumb.center();
        const QPoint inGroove((thumb.right() + groove.right()) / 2, groove.center().y());
        QVERIFY2(lightness(inThumb) + 30 < lightness(inGroove),
                 qPrintable(QStringLiteral("thumb %1, groove %2")
                                .arg(lightness(inThumb))
                                .arg(lightness(inGroove))));
    }
};

LUN7_UI_TEST(DataEntryKeyboardTest)

#include "DataEntryKeyboardTest.moc"
