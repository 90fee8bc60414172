/*
 * Draws a horizontal grid header whose column titles are stacked in levels, with merged cells and
 * each title wrapped to its cell's width. rebuild reads the model's header titles, lays them out
 * with layoutHeader, clears the wrapped-line cache and measures. measure either copies a leader
 * header's row heights or computes its own from the wrapped lines, and emits rowHeightsChanged
 * only when they change. lines caches each cell's wrapped lines by width, so a resize rewraps only
 * cells whose width moved. paintEvent draws each visible cell's frame through the style, then its
 * lines centred vertically, narrowed into the part not covered on the left when they still fit
 * there whole.
 */
#include "MultiLevelHeaderView.h"

#include "TitleWrap.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>
#include <cmath>

namespace lun7::ui {

namespace {

TextMeasure measureIn(const QFont& font) {
    // The lambda captures its own copy of the font metrics, so the measure stays usable after the
    // font argument is gone.
    return [metrics = QFontMetricsF(font)](const std::string& s) {
        return metrics.horizontalAdvance(QString::fromStdString(s));
    };
}

std::vector<std::string> wrap(const std::string& text, int width, const QFont& font) {
    // The width is clamped to at least 1, so a column dragged to zero or a room narrower than the
    // padding still gives wrapTitle a positive width.
    return wrapTitle(text, std::max(1, width), measureIn(font));
}

// The part of a cell its title is laid out in.
QRect titleRoom(const QRect& cell) {
    constexpr int x = MultiLevelHeaderView::kTitlePaddingX;
    constexpr int y = MultiLevelHeaderView::kTitlePaddingY;
    // The padding is split between both sides, with any odd pixel going right or down: x = 2 gives
    // 1 and 1, and y = 6 gives 3 above and 3 below.
    return cell.adjusted(x / 2, y / 2, -(x - x / 2), -(y - y / 2));
}

} // namespace

int MultiLevelHeaderView::minimumCellWidth(const QString& text, const QFont& font) {
    // The fractional title width is rounded up so rounding never cuts a line, then the sideways
    // padding that titleRoom takes off is added back.
    return static_cast<int>(std::ceil(minimumTitleWidth(text.toStdString(), measureIn(font)))) +
           kTitlePaddingX;
}

MultiLevelHeaderView::MultiLevelHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // The header only shows titles, so clicks and highlighting are off. Any section resize changes
    // how titles wrap, so it remeasures the rows and repaints.
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    connect(this, &QHeaderView::sectionResized, this, [this] {
        measure();
        viewport()->update();
    });
}

void MultiLevelHeaderView::setModel(QAbstractItemModel* m) {
    // Every connection from the old model to this header is dropped first, so a replaced model no
    // longer triggers rebuild. rebuild still runs for a null model, giving an empty layout.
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
    // Without a model the title list is empty and so is the layout.
    layout_ = layoutHeader(titles);
    // The cache is reset to width -1 for every cell, so each one rewraps. Its size must match
    // layout_.cells, because lines indexes it by cell index.
    wrapped_.assign(layout_.cells.size(), {});
    measure();
    updateGeometry();
    viewport()->update();
}

void MultiLevelHeaderView::measure() {
    const std::vector<int> before = rowHeights_;
    if (leader_) {
        rowHeights_ = leader_->rowHeights_;
        // Rows the leader lacks get one line's height, and leader rows beyond this layout's count
        // are dropped.
        rowHeights_.resize(static_cast<std::size_t>(layout_.rows),
                           fontMetrics().height() + kTitlePaddingY);
    } else {
        measureOwn();
    }
    // Emitting only on a real change keeps followers from remeasuring and repainting on every
    // resize that leaves the heights as they are.
    if (rowHeights_ != before)
        emit rowHeightsChanged();
}

// Each header row is as high as its tallest wrapped title; a title spanning
// several rows shares its height out over them.
void MultiLevelHeaderView::measureOwn() {
    const int line = fontMetrics().height() + kTitlePaddingY;
    const qreal lineHeight = QFontMetricsF(font()).height();
    // Every row starts at one line plus padding, even when no title in it needs that much.
    rowHeights_.assign(static_cast<std::size_t>(layout_.rows), line);
    auto need = [&](std::size_t cell) {
        if (cellWidth(layout_.cells[cell]) == 0) // hidden columns only: nothing is shown
            return 0;
        const auto count = static_cast<qreal>(lines(cell).size());
        // A count of 3 lines at a line height of 15.2 gives ceil(45.6) = 46, plus 6 of padding, so
        // 52.
        return static_cast<int>(std::ceil(count * lineHeight)) + kTitlePaddingY;
    };
    auto height = [this](int row) -> int& { return rowHeights_[static_cast<std::size_t>(row)]; };
    // A cell of one row sets that row's height ...
    for (std::size_t i = 0; i < layout_.cells.size(); ++i)
        if (const auto& c = layout_.cells[i]; c.rowSpan == 1)
            height(c.row) = std::max(height(c.row), need(i));
    // ... a cell over several rows adds what it still lacks to the lowest of them.
    for (std::size_t i = 0; i < layout_.cells.size(); ++i) {
        const auto& c = layout_.cells[i];
        if (c.rowSpan == 1)
            continue;
        int have = 0;
        for (int r = c.row; r < c.row + c.rowSpan; ++r)
            have += height(r);
        // Single-row cells have already been applied, so a spanning cell only tops up its lowest
        // row. For example, rows of 21 and 21 under a cell that needs 60 have 42, so the lower row
        // grows by 18 to 39. If the rows already suffice, max(0, …) leaves them unchanged.
        height(c.row + c.rowSpan - 1) += std::max(0, need(i) - have);
    }
}

int MultiLevelHeaderView::cellWidth(const HeaderCell& cell) const {
    int width = 0;
    // The sizes of all spanned columns are summed, so a cell whose columns are all hidden comes to
    // 0.
    for (int i = cell.column; i < cell.column + cell.columnSpan; ++i)
        width += sectionSize(i);
    return width;
}

const std::vector<std::string>& MultiLevelHeaderView::lines(std::size_t cellIndex) const {
    const HeaderCell& cell = layout_.cells[cellIndex];
    Wrapped& w = wrapped_[cellIndex];
    // The cache key is the room left after padding, i.e. the cell width minus kTitlePaddingX.
    // wrapped_ is mutable so this const method can fill it.
    const int width = titleRoom(QRect(0, 0, cellWidth(cell), 0)).width();
    if (w.width != width) {
        w.width = width;
        w.lines = wrap(cell.text, width, font());
    }
    return w.lines;
}

QStringList MultiLevelHeaderView::titleLines(int cellIndex) const {
    QStringList out;
    for (const auto& l : lines(static_cast<std::size_t>(cellIndex)))
        out << QString::fromStdString(l);
    return out;
}

void MultiLevelHeaderView::changeEvent(QEvent* event) {
    QHeaderView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The cache is keyed by width alone, so a font change must discard every wrapped line
        // before the heights are measured again.
        wrapped_.assign(layout_.cells.size(), {});
        measure();
        updateGeometry();
    }
}

void MultiLevelHeaderView::followRowHeights(const MultiLevelHeaderView* leader) {
    // The previous leader's signals are dropped before following the new one. Passing nullptr
    // returns to measuring its own heights, as does a leader destroyed later, since the QPointer
    // then reads as null.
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
    // An unchanged value skips the repaint.
    if (pixels == coveredLeft_)
        return;
    coveredLeft_ = pixels;
    viewport()->update();
}

QSize MultiLevelHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (leader_) {
        // A follower reports the leader's height, so both headers stand equally high. Otherwise
        // the height is the sum of the rows, but never below the base hint.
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
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    // top[r] is the y of row r and top[rows] is the total height: heights 20 and 30 give 0, 20 and
    // 50.
    std::vector<int> top(rowHeights_.size() + 1, 0);
    for (std::size_t r = 0; r < rowHeights_.size(); ++r)
        top[r + 1] = top[r] + rowHeights_[r];

    for (std::size_t i = 0; i < layout_.cells.size(); ++i) {
        const HeaderCell& c = layout_.cells[i];
        // Hidden columns narrow the cell; a cell of hidden columns only is not drawn.
        // A cell scrolled partly out on the left starts at a negative position.
        bool shown = false;
        int left = 0, right = 0;
        // The cell's extent runs from the leftmost to the rightmost visible section.
        // sectionViewportPosition includes the scroll, so left can be negative.
        for (int s = c.column; s < c.column + c.columnSpan; ++s) {
            if (isSectionHidden(s) || sectionSize(s) == 0)
                continue;
            const int x = sectionViewportPosition(s);
            left = shown ? std::min(left, x) : x;
            right = shown ? std::max(right, x + sectionSize(s)) : x + sectionSize(s);
            shown = true;
        }
        // Cells wholly left of the viewport, or starting past its right edge, are skipped.
        if (!shown || right <= 0 || left > viewport()->width())
            continue;
        const QRect rect(left, top[static_cast<std::size_t>(c.row)], right - left,
                         top[static_cast<std::size_t>(c.row + c.rowSpan)] -
                             top[static_cast<std::size_t>(c.row)]);
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = c.column;
        // The style gets the cell's first column as its section, and every cell is drawn as a
        // middle section so merged cells look like inner ones.
        opt.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &painter, this);

        QRect room = titleRoom(rect);
        std::vector<std::string> text = lines(i);
        // This applies only when the cell starts under the covered strip and more than the padding
        // of it stays in sight.
        if (left < coveredLeft_ && right - coveredLeft_ > kTitlePaddingX) {
            // Only where the title keeps its lines, none of them cut: a
            // narrow strip of a column left in sight is better shown cut
            // than broken up.
            QRect inSight = room;
            inSight.setLeft(coveredLeft_ + kTitlePaddingX / 2);
            auto narrow = wrap(c.text, inSight.width(), font());
            const bool whole = std::all_of(narrow.begin(), narrow.end(), [&](const auto& l) {
                return metrics.horizontalAdvance(QString::fromStdString(l)) <= inSight.width();
            });
            // The narrowed title is taken only when no line is wider than the visible part and it
            // needs no more lines than the row height was measured for.
            if (whole && narrow.size() <= text.size()) {
                room = inSight;
                text = std::move(narrow);
            }
        }
        // Saving and restoring the painter keeps this cell's clip and pen from reaching the next
        // cell.
        painter.save();
        painter.setClipRect(rect);
        painter.setPen(palette().color(QPalette::ButtonText));
        const qreal lineHeight = metrics.height();
        // The block of lines is centred vertically: a room 40 high holding 2 lines of 15 starts 5
        // below its top.
        qreal y = room.top() + (room.height() - lineHeight * static_cast<qreal>(text.size())) / 2;
        for (const auto& line : text) {
            // A line wider than the cell (a column too narrow for a word) is
            // centred and cut at both sides by the cell's clip.
            painter.drawText(QRectF(room.left(), y, room.width(), lineHeight),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                             QString::fromStdString(line));
            y += lineHeight;
        }
        painter.restore();
    }
}

} // namespace lun7::ui
