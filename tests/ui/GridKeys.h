#pragma once

// Keys as a clerk types them into a section grid: the first key opens the
// current cell's editor, the following ones go to that editor.
#include "entry/SectionGrid.h"

#include <QLineEdit>
#include <QtTest>

namespace lun7::test {

// The open cell editor of the grid, or null.
inline QLineEdit* cellEditor(ui::SectionGrid* grid) {
    for (auto* e : grid->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// Types the text character by character where the keys would go.
inline void typeInto(ui::SectionGrid* grid, const QString& text) {
    for (QChar c : text) {
        QWidget* e = cellEditor(grid);
        QTest::keyClicks(e ? static_cast<QWidget*>(e) : grid, QString(c));
    }
}

// Presses a key in the editor when one is open, else in the grid.
inline void pressIn(ui::SectionGrid* grid, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* e = cellEditor(grid);
    QTest::keyClick(e ? static_cast<QWidget*>(e) : grid, key, modifiers);
}

} // namespace lun7::test
