#pragma once

#include <QStyledItemDelegate>

class QKeyEvent;

namespace lun7::ui {

// Editing of the value cells of a section grid. Clerks type on the numeric
// keypad, whose decimal key gives "." in many keyboard layouts: it is taken as
// the decimal separator ",". In the grids built from the form description
// the key filter applies as well (no signs; only 0 and 1 in section 1.1).
// Installed on the grid too, so the key that starts editing is filtered alike.
class ValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ValueDelegate(int section, bool filtered, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    // What a typed key becomes: its text, another text, or empty when it is dropped.
    // Keys without text (moves, Delete, Backspace handled by the editor) pass as they are.
    QString translate(const QKeyEvent& key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int section_;
    bool filtered_;
};

} // namespace lun7::ui
