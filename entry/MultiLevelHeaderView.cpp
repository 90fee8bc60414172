#include "MultiLevelHeaderView.h"

#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>

namespace lun7::ui {

namespace {
constexpr int kPadding = 6;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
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

// Each header row is as high as its tallest wrapped title; a title spanning
// several rows shares its height out over them.
void MultiLevelHeaderView::measure() {
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height() + kPadding;
    rowHeights_.assign(static_cast<std::size_t>(layout_.rows), line);
    auto need = [&](const HeaderCell& c) {
        int width = 0;
        for (int i = c.column; i < c.column + c.columnSpan; ++i)
            width += sectionSize(i);
        const QRect room(0, 0, std::max(1, width - kPadding), 10000);
        return fm.boundingRect(room, kTextFlags, QString::fromStdString(c.text)).height() +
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

QSize MultiLevelHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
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
        int left = -1, right = -1;
        for (int i = c.column; i < c.column + c.columnSpan; ++i) {
            if (isSectionHidden(i) || sectionSize(i) == 0)
                continue;
            const int x = sectionViewportPosition(i);
            if (left < 0 || x < left)
                left = x;
            right = std::max(right, x + sectionSize(i));
        }
        if (left < 0 || left > viewport()->width())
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
        painter.drawText(rect.adjusted(kPadding / 2, kPadding / 2, -kPadding / 2, -kPadding / 2),
                         kTextFlags, QString::fromStdString(c.text));
    }
}

} // namespace lun7::ui
