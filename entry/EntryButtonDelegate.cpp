/*
 * Draws the cell's text in a rectangle narrowed to leave room for a push button at the right edge,
 * painted by the widget's style. It turns a left-button release inside that button into
 * buttonClicked. Both paint and editorEvent take the button's place from buttonRect, so the drawn
 * button and the clickable area always match.
 */
#include "EntryButtonDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace lun7::ui {

QRect EntryButtonDelegate::buttonRect(const QRect& cell) {
    // The button is square, its side the cell height less 2 but never under 8; a 22 px high cell
    // gets a 20 px button flush with the right edge, one pixel below the top.
    const int side = std::max(8, cell.height() - 2);
    return QRect(cell.right() - side, cell.top() + 1, side, cell.height() - 2);
}

void EntryButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem text = option;
    // Ending the text one pixel left of the button keeps long entries from running under it.
    text.rect.setRight(buttonRect(option.rect).left() - 1);
    QStyledItemDelegate::paint(painter, text, index);

    QStyleOptionButton button;
    button.rect = buttonRect(option.rect);
    button.text = QStringLiteral("…");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.fontMetrics = option.fontMetrics;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

bool EntryButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect button = buttonRect(option.rect);
        // Returning true marks the release handled, so the base delegate never sees a click on the
        // button.
        if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
            emit buttonClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace lun7::ui
