#pragma once

#include <QStyledItemDelegate>

namespace lun7::ui {

// The classifier column of a classifier sub-page: the entry's text with a
// small "…" button at the right of every cell, always visible; a click on it
// asks for the popup of the row commands ("Добавить запись", "Удалить запись").
class EntryButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the button lies in a cell.
    static QRect buttonRect(const QRect& cell);

signals:
    // The button of that row was clicked.
    void buttonClicked(const QModelIndex& index);
};

} // namespace lun7::ui
