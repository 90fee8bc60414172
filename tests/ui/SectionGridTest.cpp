// The section grid, offscreen: frozen columns, Tab order, editing, leaving
// the grid, tooltips of cut texts.
#include "entry/SectionGrid.h"

#include "UiTests.h"
#include "entry/MultiLevelHeaderView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using lun7::ui::MultiLevelHeaderView;
using lun7::ui::SectionGrid;

namespace {

const QString kLongName = QStringLiteral(
    "Численность студентов, обучающихся по программам высшего профессионального образования");
constexpr int kRows = 30;
constexpr int kColumns = 16; // two frozen, two grouped, twelve values

// A page of one grid: row name and row number frozen, then a group title over
// two columns and twelve value columns; a line edit elsewhere on the page.
struct Page {
    QWidget window;
    SectionGrid* grid;
    QLineEdit* other;
    QStandardItemModel* model;

    Page() {
        auto* box = new QVBoxLayout(&window);
        grid = new SectionGrid(&window);
        other = new QLineEdit(&window);
        box->addWidget(grid);
        box->addWidget(other);
        model = new QStandardItemModel(&window);
        fill(kRows);
        grid->setModel(model);
        grid->setColumnWidths({150, 45});
        for (int c = 2; c < kColumns; ++c)
            grid->setColumnWidth(c, 80);
        grid->setFrozenColumnCount(2);
        window.resize(600, 400);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    void fill(int rows) {
        model->clear();
        QStringList titles{QStringLiteral("Наименование показателей|1"),
                           QStringLiteral("№ строки|2"),
                           QStringLiteral("Численность по формам обучения, человек|a|3"),
                           QStringLiteral("Численность по формам обучения, человек|b|4")};
        for (int c = 5; c <= kColumns; ++c)
            titles << QStringLiteral("Графа %1|%1").arg(c);
        model->setColumnCount(kColumns);
        model->setHorizontalHeaderLabels(titles);
        for (int r = 0; r < rows; ++r) {
            QList<QStandardItem*> items;
            items << new QStandardItem(r == 0 ? kLongName : QStringLiteral("Всего"))
                  << new QStandardItem(QStringLiteral("%1").arg(r + 1, 2, 10, QLatin1Char('0')));
            items[0]->setEditable(false); // the row number is left editable: the grid refuses
            for (int c = 2; c < kColumns; ++c)
                items << new QStandardItem;
            model->appendRow(items);
        }
    }

    QModelIndex cell(int row, int column) const { return model->index(row, column); }

    // The overlay stands on the left of the viewport, as high as header and
    // viewport, its header exactly as high as the grid's.
    void checkOverlay() const {
        QTableView* frozen = grid->frozenView();
        QVERIFY(frozen);
        QCOMPARE(frozen->horizontalHeader()->height(), grid->horizontalHeader()->height());
        // Row for row: the frozen titles line up with the titles beside them.
        auto* frozenHeader = qobject_cast<MultiLevelHeaderView*>(frozen->horizontalHeader());
        QVERIFY(frozenHeader);
        QCOMPARE(frozenHeader->rowHeights(),
                 qobject_cast<MultiLevelHeaderView*>(grid->horizontalHeader())->rowHeights());
        const QRect vp = grid->viewport()->geometry();
        QCOMPARE(frozen->geometry(), QRect(vp.x(), vp.y() - grid->horizontalHeader()->height(),
                                           grid->columnWidth(0) + grid->columnWidth(1),
                                           vp.height() + grid->horizontalHeader()->height()));
        for (int c = 0; c < kColumns; ++c) {
            QCOMPARE(frozen->isColumnHidden(c), c >= 2);
            if (c < 2)
                QCOMPARE(frozen->columnWidth(c), grid->columnWidth(c));
        }
        QCOMPARE(frozen->visualRect(cell(0, 0)).left(), 0);
    }
};

// QToolTip::hideText() lets the tip fade out later; the next check needs it gone.
void hideToolTipNow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label"))
            w->hide();
    QVERIFY(!QToolTip::isVisible());
}

QLineEdit* openEditor() {
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

} // namespace

class SectionGridTest : public QObject {
    Q_OBJECT

private slots:
    void frozenColumnsStayWhileTheGridScrollsSideways() {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        SectionGrid* grid = page.grid;
        page.checkOverlay();
        // Three header levels; the group title wraps over its 160 pixels.
        QVERIFY(grid->horizontalHeader()->height() > 3 * grid->fontMetrics().height());

        QScrollBar* bar = grid->horizontalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(bar->value() > 0);
        page.checkOverlay();
        QCOMPARE(grid->frozenView()->horizontalScrollBar()->value(), 0);

        // Rows scroll together.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QVERIFY(grid->verticalScrollBar()->value() > 0);
        QCOMPARE(grid->frozenView()->verticalScrollBar()->value(),
                 grid->verticalScrollBar()->value());

        // A cell scrolled in from the left is not hidden under the frozen columns.
        grid->setCurrentIndex(page.cell(kRows - 1, 2));
        QCOMPARE(grid->visualRect(page.cell(kRows - 1, 2)).left(), grid->frozenWidth());
        // A frozen cell made current scrolls the rows only.
        bar->setValue(bar->maximum());
        grid->setCurrentIndex(page.cell(0, 0));
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        QCOMPARE(grid->frozenView()->verticalScrollBar()->value(), 0);
    }

    void overlayFollowsWidthsTitlesResetsAndSize() {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        SectionGrid* grid = page.grid;

        grid->setColumnWidth(0, 60); // the row name wraps onto more lines
        QCoreApplication::processEvents();
        page.checkOverlay();

        page.model->setHeaderData(1, Qt::Horizontal,
                                  QStringLiteral("Номер строки по порядку в разделе формы|2"));
        grid->fitHeaderHeight();
        page.checkOverlay();

        page.fill(5); // model reset
        grid->setColumnWidth(0, 150);
        QCoreApplication::processEvents();
        page.checkOverlay();

        page.window.resize(400, 250);
        QCoreApplication::processEvents();
        page.checkOverlay();

        // A width dragged in the overlay's header is the grid's width.
        grid->frozenView()->setColumnWidth(1, 70);
        QCOMPARE(grid->columnWidth(1), 70);
        page.checkOverlay();

        // Another model: the overlay shows it and shares its selection.
        page.model = new QStandardItemModel(&page.window);
        page.fill(3);
        grid->setModel(page.model);
        grid->setColumnWidths({150, 45});
        QCOMPARE(grid->frozenView()->model(), page.model);
        QCOMPARE(grid->frozenView()->selectionModel(), grid->selectionModel());
        page.checkOverlay();

        grid->setFrozenColumnCount(0);
        QVERIFY(!grid->frozenView());
        QCOMPARE(grid->frozenWidth(), 0);
    }

    void tabAndEnterMoveAlongTheRowThenToTheNextRow() {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        SectionGrid* grid = page.grid;
        grid->setFocus();
        grid->setCurrentIndex(page.cell(0, kColumns - 2));
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int row, column;
        };
        const Step steps[] = {
            {Qt::Key_Tab, Qt::NoModifier, 0, kColumns - 1},
            {Qt::Key_Tab, Qt::NoModifier, 1, 2}, // past the frozen columns
            {Qt::Key_Tab, Qt::ShiftModifier, 0, kColumns - 1},
            {Qt::Key_Return, Qt::NoModifier, 1, 2},
            {Qt::Key_Enter, Qt::KeypadModifier, 1, 3},
            {Qt::Key_Left, Qt::NoModifier, 1, 2},
            {Qt::Key_Left, Qt::NoModifier, 1, 1}, // arrows reach the frozen cells
            {Qt::Key_Tab, Qt::NoModifier, 1, 2},
            {Qt::Key_Down, Qt::NoModifier, 2, 2},
        };
        for (const Step& s : steps) {
            QTest::keyClick(grid, s.key, s.modifiers);
            QCOMPARE(grid->currentIndex(), page.cell(s.row, s.column));
            QVERIFY(grid->hasFocus());
        }
        // The last cell of the grid keeps the focus.
        grid->setCurrentIndex(page.cell(kRows - 1, kColumns - 1));
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->currentIndex(), page.cell(kRows - 1, kColumns - 1));
        QVERIFY(grid->hasFocus());
    }

    void typedValueIsCommittedByTheMovingKeys() {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        SectionGrid* grid = page.grid;
        grid->setFocus();
        struct Case {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int row, column; // where the cursor goes from (1, 4)
        };
        const Case cases[] = {
            {Qt::Key_Return, Qt::NoModifier, 1, 5}, {Qt::Key_Tab, Qt::NoModifier, 1, 5},
            {Qt::Key_Tab, Qt::ShiftModifier, 1, 3}, {Qt::Key_Up, Qt::NoModifier, 0, 4},
            {Qt::Key_Down, Qt::NoModifier, 2, 4},
        };
        int typed = 1;
        for (const Case& c : cases) {
            grid->setCurrentIndex(page.cell(1, 4));
            const auto digit = static_cast<Qt::Key>(Qt::Key_0 + typed % 10);
            QTest::keyClick(grid, digit);
            QVERIFY(grid->isEditing());
            QLineEdit* editor = openEditor();
            QVERIFY(editor);
            QCOMPARE(editor->text(), QString::number(typed % 10));
            QTest::keyClick(editor, c.key, c.modifiers);
            QCOMPARE(page.model->data(page.cell(1, 4)).toString(), QString::number(typed % 10));
            QVERIFY(!grid->isEditing());
            QCOMPARE(grid->currentIndex(), page.cell(c.row, c.column));
            QVERIFY(grid->hasFocus());
            ++typed;
        }

        // The frozen columns describe the rows: typing there edits nothing.
        grid->setCurrentIndex(page.cell(1, 1));
        QTest::keyClick(grid, Qt::Key_7);
        QVERIFY(!grid->isEditing());
        QCOMPARE(page.model->data(page.cell(1, 1)).toString(), QStringLiteral("02"));
    }

    void pendingEditIsCommittedOnRequest() {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        SectionGrid* grid = page.grid;
        grid->setFocus();
        QVERIFY(!grid->commitPendingEdit());
        grid->setCurrentIndex(page.cell(2, 6));
        QTest::keyClick(grid, Qt::Key_1);
        QVERIFY(openEditor());
        QTest::keyClick(openEditor(), Qt::Key_2);
        QVERIFY(grid->commitPendingEdit());
        QCOMPARE(page.model->data(page.cell(2, 6)).toString(), QStringLiteral("12"));
        QVERIFY(!grid->isEditing());
        QCOMPARE(grid->currentIndex(), page.cell(2, 6));
        QVERIFY(!grid->commitPendingEdit());
    }

    void leavingIsSignalledOnlyForAnotherWidget() {
        Page page;
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        SectionGrid* grid = page.grid;
        QSignalSpy left(grid, &SectionGrid::left);
        grid->setFocus();
        grid->setCurrentIndex(page.cell(3, 5));
        QTest::keyClick(grid, Qt::Key_3);
        QVERIFY(openEditor());
        QTest::keyClick(openEditor(), Qt::Key_Tab);
        QTest::keyClick(grid, Qt::Key_4);
        QVERIFY(openEditor());
        QCOMPARE(left.count(), 0);

        // Leaving with an editor open: the value is in the model when the page hears of it.
        QString valueWhenLeft;
        connect(grid, &SectionGrid::left, grid,
                [&] { valueWhenLeft = page.model->data(page.cell(3, 6)).toString(); });
        page.other->setFocus();
        QCOMPARE(left.count(), 1);
        QCOMPARE(valueWhenLeft, QStringLiteral("4"));

        // A click on a frozen cell brings the focus back to the grid itself and
        // selects the cell.
        QTableView* frozen = grid->frozenView();
        QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {},
                          frozen->visualRect(page.cell(1, 0)).center());
        QVERIFY(grid->hasFocus());
        QCOMPARE(grid->currentIndex(), page.cell(1, 0));
        QVERIFY(grid->selectionModel()->isSelected(page.cell(1, 0)));
        QCOMPARE(left.count(), 1);
    }

    void toolTipShowsOnlyACutText() {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        SectionGrid* grid = page.grid;
        QCOMPARE(grid->elidedToolTip(page.cell(0, 0)), kLongName);
        QCOMPARE(grid->elidedToolTip(page.cell(1, 0)), QString());
        QCOMPARE(grid->elidedToolTip(page.cell(1, 5)), QString()); // empty cell

        // The row names lie in the overlay: its viewport shows the tooltip.
        QTableView* frozen = grid->frozenView();
        auto showAt = [&](const QModelIndex& index) {
            hideToolTipNow();
            const QPoint pos = frozen->visualRect(index).center();
            QHelpEvent event(QEvent::ToolTip, pos, frozen->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(frozen->viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(showAt(page.cell(0, 0)), kLongName);
        QCOMPARE(showAt(page.cell(1, 0)), QString());
        // A tooltip of the model's own is not replaced.
        page.model->setData(page.cell(0, 0), QStringLiteral("Подсказка"), Qt::ToolTipRole);
        QCOMPARE(showAt(page.cell(0, 0)), QStringLiteral("Подсказка"));
        hideToolTipNow();
    }
};

LUN7_UI_TEST(SectionGridTest)

#include "SectionGridTest.moc"
