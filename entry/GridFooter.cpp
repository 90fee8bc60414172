/*
 * Paints one bold footer cell under each visible grid column, with the text the model's footerText
 * gives. It repaints when the model's data, rows or reset change, when a column is resized and
 * when the grid scrolls sideways. Cell positions are worked out in the footer's own coordinates
 * from the grid's geometry and frame, so each cell lines up with its column.
 */
#include "GridFooter.h"

#include "SectionGrid.h"
#include "SectionTableModel.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

namespace lun7::ui {

namespace {
// The pale green of money columns in an accountant's ledger.
const QColor kFooterBackground(192, 220, 192);
} // namespace

GridFooter::GridFooter(SectionGrid* grid, SectionTableModel* model, QWidget* parent)
    : QWidget(parent), grid_(grid), model_(model) {
    setObjectName(grid->objectName() + QStringLiteral("_Footer"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    auto repaint = [this] { update(); };
    connect(model, &QAbstractItemModel::dataChanged, this, repaint);
    connect(model, &QAbstractItemModel::modelReset, this, repaint);
    connect(model, &QAbstractItemModel::rowsRemoved, this, repaint);
    connect(model, &QAbstractItemModel::rowsInserted, this, repaint);
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, repaint);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize GridFooter::sizeHint() const {
    return QSize(100, fontMetrics().height() + 8);
}

QString GridFooter::text(int column) const {
    return model_->footerText(column);
}

void GridFooter::paintEvent(QPaintEvent*) {
    // grid_ turns null once the grid is destroyed, and painting then stops.
    if (!grid_)
        return;
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const int frame = grid_->frameWidth();
    // The x of the grid viewport's left edge, seen from the footer: the offset between the two
    // widgets plus the grid's frame.
    const int left = grid_->geometry().left() - geometry().left() + frame;
    const int frozen = grid_->frozenColumnCount();
    const int frozenRight = left + grid_->frozenWidth();
    const int right = left + grid_->viewport()->width();
    const QColor line = palette().mid().color();
    for (int c = 0; c < model_->columnCount(); ++c) {
        if (grid_->isColumnHidden(c))
            continue;
        int x = left + grid_->columnViewportPosition(c);
        // Frozen columns do not scroll, so their x is the sum of the widths before them; with
        // widths 200 and 80, frozen column 1 starts at left + 200.
        if (c < frozen) {
            x = left;
            for (int i = 0; i < c; ++i)
                x += grid_->columnWidth(i);
        }
        QRect cell(x, 0, grid_->columnWidth(c), height() - 1);
        // A scrolled column passes under the frozen ones and ends at the viewport.
        QRect visible = cell;
        // Clipping a scrolled cell at frozenRight keeps its text from being drawn over the frozen
        // cells.
        if (c >= frozen)
            visible.setLeft(std::max(visible.left(), frozenRight));
        visible.setRight(std::min(visible.right(), right - 1));
        // A column scrolled wholly out of view or under the frozen ones leaves nothing to draw.
        if (visible.width() <= 0)
            continue;
        // save and restore keep this cell's clip from cutting off the next cell.
        p.save();
        p.setClipRect(visible);
        p.fillRect(cell, kFooterBackground);
        p.setPen(line);
        // drawRect covers one pixel more than the width, so the rectangle is shrunk to keep the
        // right border inside the column.
        p.drawRect(cell.adjusted(0, 0, -1, 0));
        p.setPen(palette().text().color());
        const QString t = text(c);
        // Sums sit right, "X" is centred, and the first column's text sits left.
        Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter;
        if (t == QStringLiteral("X"))
            align = Qt::AlignCenter;
        else if (c == 0)
            align = Qt::AlignLeft | Qt::AlignVCenter;
        p.drawText(cell.adjusted(4, 0, -4, 0), align, t);
        p.restore();
    }
}

} // namespace lun7::ui
