#include "ValueDelegate.h"

#include "CellRules.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

namespace lun7::ui {

ValueDelegate::ValueDelegate(int section, bool filtered, QObject* parent)
    : QStyledItemDelegate(parent), section_(section), filtered_(filtered) {}

QWidget* ValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor)
        editor->installEventFilter(const_cast<ValueDelegate*>(this));
    return editor;
}

QString ValueDelegate::translate(const QKeyEvent& key) const {
    const QString text = key.text();
    if (text.size() != 1 || key.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return text;
    QChar c = text.front();
    // Keys without a character of their own (Tab, Enter, Delete, Backspace,
    // Escape) are commands, not typing.
    if (!c.isPrint())
        return text;
    if ((key.modifiers() & Qt::KeypadModifier) && (c == QLatin1Char('.') || c == QLatin1Char(',')))
        c = QLatin1Char(',');
    if (filtered_) {
        const char32_t passed = filterBuiltGridKey(section_, c.unicode());
        if (passed == 0)
            return {};
        c = QChar(static_cast<char16_t>(passed));
    }
    return QString(c);
}

bool ValueDelegate::eventFilter(QObject* watched, QEvent* event) {
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString original = key->text();
        if (!original.isEmpty()) {
            const QString typed = translate(*key);
            if (typed.isEmpty())
                return true; // dropped
            if (typed != original) {
                if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
                    edit->insert(typed);
                    return true;
                }
                if (view) {
                    // The key would start editing: open the editor and type the
                    // translated character into it instead.
                    const QModelIndex current = view->currentIndex();
                    if (current.isValid() && (current.flags() & Qt::ItemIsEditable)) {
                        view->edit(current);
                        if (auto* edit = qobject_cast<QLineEdit*>(view->indexWidget(current)))
                            edit->insert(typed);
                        else if (auto* focused = qobject_cast<QLineEdit*>(view->focusWidget()))
                            focused->insert(typed);
                    }
                    return true;
                }
            }
        }
    }
    // On the grid itself the delegate only translates typed keys: the base
    // class would take the grid for an editor, swallowing Tab and closing
    // "the editor" when the grid loses the focus.
    if (view)
        return false;
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace lun7::ui
