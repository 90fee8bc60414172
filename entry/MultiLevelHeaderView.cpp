#include "MultiLevelHeaderView.h"

#include <QPainter>
#include <QStyleOptionHeader>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace lun7::ui {

namespace {
constexpr int kPadding = 6;  // above and below a title
constexpr int kPaddingX = 2; // left and right of it: narrow columns need the room

// Lays a title out centred in lines of the given width, breaking between
// words, and inside a word only when it is wider than the column (a long word
// over a narrow value column). Returns the height of the lines.
qreal layOutTitle(QTextLayout& layout, int width) {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
} // namespace

MultiLevelHeaderView::MultiLevelHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    connect(this, &QHeaderView::sectionResized, this, [this] {
        measure();
        viewport()->update();
    });
}

void MultiLevelHeaderView::setModel(QAbstractItemModel* m) {
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QHeaderView::setModel(m);
    if (m) {
        connect(m, &QAbstractItemModel::headerDataChanged, this, &MultiLevelHeaderView::rebuild);
        connect(m, &QAbstractItemModel::modelReset, this, &MultiLevelHeaderView::rebuild);
        connect(m, &QAbstractItemModel::columnsInserted, this, &MultiLevelHeaderView::rebuild);
        connect(m, &QAbstractItemModel::columnsRemoved, this, &MultiLevelHeaderView::rebuild);
    }
    rebuild();
}

void MultiLevelHeaderView::rebuild() {
    std::vector<std::string> titles;
    if (model())
        for (int c = 0; c < model()->columnCount(); ++c)
            titles.push_back(model()->headerData(c, Qt::Horizontal).toString().toStdString());
    layout_ = layoutHeader(titles);
    measure();
    updateGeometry();
    viewport()->update();
}

void MultiLevelHeaderView::measure() {
    const std::vector<int> before = rowHeights_;
    if (leader_) {
        rowHeights_ = leader_->rowHeights_;
        rowHeights_.resize(static_cast<std::size_t>(layout_.rows),
                           fontMetrics().height() + kPadding);
    } else {
        measureOwn();
    }
    if (rowHeights_ != before)
        emit rowHeightsChanged();
}

// Each header row is as high as its tallest wrapped title; a title spanning
// several rows shares its height out over them.
void MultiLevelHeaderView::measureOwn() {
    const int line = fontMetrics().height() + kPadding;
    rowHeights_.assign(static_cast<std::size_t>(layout_.rows), line);
    auto need = [&](const HeaderCell& c) {
        int width = 0;
        for (int i = c.column; i < c.column + c.columnSpan; ++i)
            width += sectionSize(i);
        if (width == 0) // hidden columns only: nothing is shown
            return 0;
        QTextLayout title(QString::fromStdString(c.text), font());
        return static_cast<int>(std::ceil(layOutTitle(title, std::max(1, width - kPaddingX)))) +
               kPadding;
    };
    auto height = [this](int row) -> int& { return rowHeights_[static_cast<std::size_t>(row)]; };
    // A cell of one row sets that row's height ...
    for (const auto& c : layout_.cells)
        if (c.rowSpan == 1)
            height(c.row) = std::max(height(c.row), need(c));
    // ... a cell over several rows adds what it still lacks to the lowest of them.
    for (const auto& c : layout_.cells) {
        if (c.rowSpan == 1)
            continue;
        int have = 0;
        for (int r = c.row; r < c.row + c.rowSpan; ++r)
            have += height(r);
        height(c.row + c.rowSpan - 1) += std::max(0, need(c) - have);
    }
}

void MultiLevelHeaderView::followRowHeights(const MultiLevelHeaderView* leader) {
    if (leader_)
        disconnect(leader_, nullptr, this, nullptr);
    leader_ = leader;
    if (leader_)
        connect(leader_, &MultiLevelHeaderView::rowHeightsChanged, this, [this] {
            measure();
            updateGeometry();
            viewport()->update();
        });
    measure();
    updateGeometry();
}

void MultiLevelHeaderView::setCoveredLeft(int pixels) {
    if (pixels == coveredLeft_)
        return;
    coveredLeft_ = pixels;
    viewport()->update();
}

QSize MultiLevelHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (leader_) {
        size.setHeight(leader_->sizeHint().height());
        return size;
    }
    int height = 0;
    for (int h : rowHeights_)
        height += h;
    size.setHeight(std::max(height, size.height()));
    return size;
}

void MultiLevelHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    std::vector<int> top(rowHeights_.size() + 1, 0);
    for (std::size_t r = 0; r < rowHeights_.size(); ++r)
        top[r + 1] = top[r] + rowHeights_[r];

    for (const auto& c : layout_.cells) {
        // Hidden columns narrow the cell; a cell of hidden columns only is not drawn.
        // A cell scrolled partly out on the left starts at a negative position.
        bool shown = false;
        int left = 0, right = 0;
        for (int i = c.column; i < c.column + c.columnSpan; ++i) {
            if (isSectionHidden(i) || sectionSize(i) == 0)
                continue;
            const int x = sectionViewportPosition(i);
            left = shown ? std::min(left, x) : x;
            right = shown ? std::max(right, x + sectionSize(i)) : x + sectionSize(i);
            shown = true;
        }
        if (!shown || right <= 0 || left > viewport()->width())
            continue;
        const QRect rect(left, top[static_cast<std::size_t>(c.row)], right - left,
                         top[static_cast<std::size_t>(c.row + c.rowSpan)] -
                             top[static_cast<std::size_t>(c.row)]);
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = c.column;
        opt.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &painter, this);
        painter.setPen(palette().color(QPalette::ButtonText));
        QTextLayout title(QString::fromStdString(c.text), font());
        const QRect full =
            rect.adjusted(kPaddingX / 2, kPadding / 2, -kPaddingX / 2, -kPadding / 2);
        QRect room = full;
        qreal height = layOutTitle(title, std::max(1, full.width()));
        if (left < coveredLeft_ && right - coveredLeft_ > kPaddingX) {
            // Only where the title keeps its lines: a narrow strip of a
            // column left in sight is better shown cut than broken up.
            QRect inSight = full;
            inSight.setLeft(coveredLeft_ + kPaddingX / 2);
            if (layOutTitle(title, inSight.width()) <= height)
                room = inSight;
            height = layOutTitle(title, std::max(1, room.width()));
        }
        painter.save();
        painter.setClipRect(rect);
        title.draw(&painter, QPointF(room.left(), room.top() + (room.height() - height) / 2));
        painter.restore();
    }
}

} // namespace lun7::ui
