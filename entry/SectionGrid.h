#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <vector>

class QHelpEvent;

namespace lun7::ui {

class MultiLevelHeaderView;

// The grid of a section page, made to be filled in like the printed form and
// worked like a spreadsheet from the keyboard: the printed form's stacked
// header; typing starts editing; Tab and Enter move to the next cell that
// takes typing, along the row and on to the next row (Shift+Tab back), with or
// without an open editor, passing over locked and crossed cells; the
// descriptive columns on the left (row name, row number) stay in place when
// the grid scrolls sideways. Over a SectionTableModel: Delete clears the
// selected cells to 0, Ctrl+C copies the selection as tab-separated text,
// Ctrl+V pastes a block from a spreadsheet, Ctrl+Z / Ctrl+Y undo and redo.
//
// A refused value (a typed text that is no number, a paste with a bad cell)
// is reported once the editor is closed: the cursor goes back to the cell,
// the window shows the message (refused), and the focus returns to the grid,
// so the next keys the clerk types land in that cell.
//
// The frozen columns are an overlay table drawn over the left of the grid; it
// shares the grid's model and selection model, never takes the focus and
// never edits (those columns are read-only descriptions of the rows).
class SectionGrid : public QTableView {
    Q_OBJECT
public:
    explicit SectionGrid(QWidget* parent = nullptr);
    ~SectionGrid() override;

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    using QTableView::edit;

    // The first n columns stay in place when the grid scrolls sideways; 0
    // removes the overlay.
    void setFrozenColumnCount(int n);
    int frozenColumnCount() const { return frozenCount_; }
    // The overlay showing the frozen columns, or null.
    QTableView* frozenView() const { return frozen_; }
    // Width of the frozen part: the grid's cells left of it are covered.
    int frozenWidth() const;

    void setColumnWidths(const std::vector<int>& widths);

    // Writes the text of an open editor into the model and closes the editor;
    // false when no editor was open. Called before every command and on close,
    // so that a typed but not yet confirmed value is never lost.
    bool commitPendingEdit();
    bool isEditing() const { return state() == EditingState; }

    // The cell after (forward) or before the given one in Tab order: the next
    // cell that takes typing along the row, then in the following rows
    // (backwards: the previous ones), never a frozen column. The cell itself
    // when there is none.
    QModelIndex nextCell(const QModelIndex& from, bool forward) const;

    // The model refused a value for index (the model's signal comes here):
    // the cursor goes back there and the message is sent on once the editor
    // is closed.
    void noteRefusal(const QModelIndex& index, const QString& message);

    // The keyboard commands of the grid, also for menus and tests.
    void copySelection();
    void pasteClipboard();
    void clearSelectedCells();
    void undo();
    void redo();

    // The full text of a cell whose text does not fit its column and is shown
    // cut with an ellipsis; empty for a text that fits.
    QString elidedToolTip(const QModelIndex& index) const;

    // Makes the header as tall as its stacked titles need (also done by itself
    // when the titles or the widths change).
    void fitHeaderHeight();
    // The height that shows the header and every row without a vertical
    // scroll bar (with room for the horizontal one).
    int heightForAllRows() const;

signals:
    // The focus went from the grid, its overlay or an editor to another widget
    // of the same window; an open editor has been committed by then.
    void left();
    // A value was refused; the cursor is on its cell. The window shows the
    // message; afterwards the grid takes the focus back.
    void refused(const QString& message);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;

private:
    void createFrozenView();
    void removeFrozenView();
    void connectModel();
    void shareDelegate();
    void syncFrozenColumns();
    void syncFrozenGeometry();
    void applyRowHeight();
    void moveTo(const QModelIndex& index);
    bool showElidedToolTip(QTableView* view, QHelpEvent* event);
    bool contains(const QWidget* widget) const;
    void onFocusChanged(QWidget* old, QWidget* now);
    bool flushRefusal();
    // Runs an edit of the grid's own and then reports what it refused.
    void runOwn(const std::function<void()>& operation);
    QModelIndexList selectedCells() const;

    MultiLevelHeaderView* header_;
    QTableView* frozen_ = nullptr;
    int frozenCount_ = 0;
    QPointer<QWidget> editor_;
    std::vector<QMetaObject::Connection> modelConnections_;
    struct Refusal {
        QPersistentModelIndex index;
        QString message;
    };
    std::vector<Refusal> refusals_;        // in the order they came
    std::pair<int, int> keptCell_{-1, -1}; // the current cell while the rows are read anew
    // Inside an operation of the grid's own that reports refusals when it ends.
    int ownOperation_ = 0;
};

} // namespace lun7::ui
