#pragma once

#include <QPointer>
#include <QTableView>
#include <vector>

class QHelpEvent;

namespace lun7::ui {

class MultiLevelHeaderView;

// The grid of a section page, made to be filled in like the printed form:
// the printed form's stacked header, one cell selected at a time, typing
// starts editing, Tab and Enter move to the next cell of the row and on to the
// first value cell of the next row, and the descriptive columns on the left
// (row name, row number) stay in place when the grid scrolls sideways.
//
// The frozen columns are an overlay table drawn over the left of the grid; it
// shares the grid's model and selection model, never takes the focus and
// never edits (those columns are read-only descriptions of the rows).
class SectionGrid : public QTableView {
    Q_OBJECT
public:
    explicit SectionGrid(QWidget* parent = nullptr);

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

    // The cell after (forward) or before the given one in Tab order: along the
    // row, then on to the first column after the frozen ones of the next row
    // (backwards: the last column of the previous row). The cell itself at
    // either end of the grid.
    QModelIndex nextCell(const QModelIndex& from, bool forward) const;

    // The full text of a cell whose text does not fit its column and is shown
    // cut with an ellipsis; empty for a text that fits.
    QString elidedToolTip(const QModelIndex& index) const;

    // Makes the header as tall as its stacked titles need (also done by itself
    // when the titles or the widths change).
    void fitHeaderHeight();

signals:
    // The focus went from the grid, its overlay or an editor to another widget
    // of the same window; an open editor has been committed by then.
    void left();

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
    void shareDelegate();
    void syncFrozenColumns();
    void syncFrozenGeometry();
    void applyRowHeight();
    void moveTo(const QModelIndex& index);
    bool showElidedToolTip(QTableView* view, QHelpEvent* event);
    bool contains(const QWidget* widget) const;
    void onFocusChanged(QWidget* old, QWidget* now);

    MultiLevelHeaderView* header_;
    QTableView* frozen_ = nullptr;
    int frozenCount_ = 0;
    QPointer<QWidget> editor_;
    std::vector<QMetaObject::Connection> modelConnections_;
};

} // namespace lun7::ui
