#include "SectionGrid.h"

#include "MultiLevelHeaderView.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace lun7::ui {

namespace {
// Room above and below the text of a row: as compact as a printed form.
constexpr int kRowPadding = 6;
} // namespace

SectionGrid::SectionGrid(QWidget* parent)
    : QTableView(parent), header_(new MultiLevelHeaderView(this)) {
    setHorizontalHeader(header_);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(true);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setEditTriggers(AnyKeyPressed | DoubleClicked | EditKeyPressed | SelectedClicked);
    setTabKeyNavigation(true);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    // Pixel scrolling keeps the scrolling columns sliding under the frozen
    // ones instead of jumping a whole column at a time.
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    applyRowHeight();

    connect(header_, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (!frozen_ || column >= frozenCount_)
            return;
        if (size > 0 && frozen_->columnWidth(column) != size)
            frozen_->setColumnWidth(column, size);
        syncFrozenGeometry();
    });
    connect(header_, &QHeaderView::sectionCountChanged, this, &SectionGrid::syncFrozenColumns);
    connect(header_, &MultiLevelHeaderView::rowHeightsChanged, this, [this] {
        // Not while the model is being replaced: the view lays itself out then.
        if (header_->model() == model())
            fitHeaderHeight();
    });
    connect(qApp, &QApplication::focusChanged, this, &SectionGrid::onFocusChanged);
}

void SectionGrid::setModel(QAbstractItemModel* m) {
    for (const auto& c : modelConnections_)
        disconnect(c);
    modelConnections_.clear();
    QTableView::setModel(m);
    if (frozen_) {
        frozen_->setModel(m);
        if (selectionModel())
            frozen_->setSelectionModel(selectionModel());
    }
    if (m) {
        // Column counts that change are also seen through the headers; a reset
        // keeping the count is seen here.
        modelConnections_.push_back(
            connect(m, &QAbstractItemModel::modelReset, this, &SectionGrid::syncFrozenColumns));
        modelConnections_.push_back(
            connect(m, &QAbstractItemModel::layoutChanged, this, &SectionGrid::syncFrozenColumns));
    }
    syncFrozenColumns();
}

void SectionGrid::setSelectionModel(QItemSelectionModel* selectionModel) {
    QTableView::setSelectionModel(selectionModel);
    // While the model is being replaced, the overlay gets the new selection
    // model once it has the new model too (setModel).
    if (frozen_ && selectionModel && selectionModel->model() == frozen_->model())
        frozen_->setSelectionModel(selectionModel);
}

// ---- frozen columns --------------------------------------------------------

void SectionGrid::setFrozenColumnCount(int n) {
    n = std::max(0, n);
    if (n == frozenCount_)
        return;
    frozenCount_ = n;
    if (n == 0) {
        delete frozen_;
        frozen_ = nullptr;
        syncFrozenGeometry();
        return;
    }
    if (!frozen_)
        createFrozenView();
    syncFrozenColumns();
    // The current cell may now lie under the overlay.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void SectionGrid::createFrozenView() {
    frozen_ = new QTableView(this);
    auto* header = new MultiLevelHeaderView(frozen_);
    frozen_->setHorizontalHeader(header);
    header->followRowHeights(header_);
    header->setSectionResizeMode(QHeaderView::Interactive);
    frozen_->verticalHeader()->hide();
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setEditTriggers(NoEditTriggers);
    frozen_->setTabKeyNavigation(false);
    frozen_->setSelectionMode(selectionMode());
    frozen_->setSelectionBehavior(selectionBehavior());
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setHorizontalScrollMode(ScrollPerPixel);
    frozen_->setVerticalScrollMode(ScrollPerPixel);
    frozen_->setTextElideMode(textElideMode());
    frozen_->setWordWrap(wordWrap());
    frozen_->setShowGrid(showGrid());
    frozen_->setGridStyle(gridStyle());
    shareDelegate();
    frozen_->setModel(model());
    if (selectionModel())
        frozen_->setSelectionModel(selectionModel());
    frozen_->viewport()->installEventFilter(this);
    applyRowHeight();
    viewport()->stackUnder(frozen_);

    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // A frozen column resized in the overlay's header resizes the grid's column.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column < frozenCount_ && size > 0 && columnWidth(column) != size)
            setColumnWidth(column, size);
    });
    connect(header, &QHeaderView::sectionCountChanged, this, &SectionGrid::syncFrozenColumns);
    frozen_->show();
}

// The overlay paints its cells with the grid's delegate. It never edits, so
// the delegate's editor signals, which would reach every view using it, are
// for the grid alone.
void SectionGrid::shareDelegate() {
    QAbstractItemDelegate* delegate = itemDelegate();
    if (frozen_->itemDelegate() == delegate)
        return;
    frozen_->setItemDelegate(delegate);
    if (delegate) {
        disconnect(delegate, &QAbstractItemDelegate::commitData, frozen_, nullptr);
        disconnect(delegate, &QAbstractItemDelegate::closeEditor, frozen_, nullptr);
    }
}

// The overlay shows the frozen columns only, as wide as in the grid.
void SectionGrid::syncFrozenColumns() {
    if (!frozen_)
        return;
    if (frozen_->model() != model()) // between the two halves of setModel
        return;
    shareDelegate();
    const int columns = model() ? model()->columnCount(rootIndex()) : 0;
    for (int c = 0; c < columns; ++c) {
        const bool hide = c >= frozenCount_ || isColumnHidden(c);
        if (frozen_->isColumnHidden(c) != hide)
            frozen_->setColumnHidden(c, hide);
        if (!hide && frozen_->columnWidth(c) != columnWidth(c))
            frozen_->setColumnWidth(c, columnWidth(c));
    }
    syncFrozenGeometry();
}

int SectionGrid::frozenWidth() const {
    const int columns = model() ? model()->columnCount(rootIndex()) : 0;
    int width = 0;
    for (int c = 0; c < std::min(frozenCount_, columns); ++c)
        if (!isColumnHidden(c))
            width += columnWidth(c);
    return width;
}

// The overlay covers the frozen columns of the header and of the viewport,
// with a header exactly as high as the grid's.
void SectionGrid::syncFrozenGeometry() {
    if (!frozen_) {
        header_->setCoveredLeft(0);
        return;
    }
    shareDelegate(); // a delegate the page sets later reaches the overlay here
    const int headerHeight = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    if (frozen_->horizontalHeader()->height() != headerHeight ||
        frozen_->horizontalHeader()->minimumHeight() != headerHeight) {
        frozen_->horizontalHeader()->setFixedHeight(headerHeight);
    }
    const QRect vp = viewport()->geometry();
    const int width = std::min(frozenWidth(), vp.width());
    frozen_->setGeometry(vp.x(), vp.y() - headerHeight, width, vp.height() + headerHeight);
    frozen_->setVisible(width > 0);
    header_->setCoveredLeft(width);
    QMetaObject::invokeMethod(frozen_, "updateGeometries");
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void SectionGrid::updateGeometries() {
    QTableView::updateGeometries();
    syncFrozenGeometry();
}

void SectionGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    syncFrozenGeometry();
}

void SectionGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid())
        return;
    if (index.column() >= frozenCount_) {
        QTableView::scrollTo(index, hint);
        // Keep the cell clear of the frozen columns drawn over the left.
        const int left = visualRect(index).left();
        const int frozen = frozenWidth();
        if (frozenCount_ > 0 && left < frozen)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (frozen - left));
        return;
    }
    // A frozen cell is always in sight sideways: scroll the rows only.
    const int top = rowViewportPosition(index.row());
    const int height = rowHeight(index.row());
    const int room = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(bar->value() + top);
        break;
    case PositionAtBottom:
        bar->setValue(bar->value() + top + height - room);
        break;
    case PositionAtCenter:
        bar->setValue(bar->value() + top + height / 2 - room / 2);
        break;
    case EnsureVisible:
        if (top < 0)
            bar->setValue(bar->value() + top);
        else if (top + height > room)
            bar->setValue(bar->value() + top + height - room);
        break;
    }
}

// ---- editing and moving ----------------------------------------------------

bool SectionGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // The frozen columns describe the rows; an editor there would lie under
    // the overlay.
    if (index.isValid() && index.column() < frozenCount_)
        return false;
    if (!QTableView::edit(index, trigger, event))
        return false;
    QWidget* editor = index.isValid() ? indexWidget(model()->buddy(index)) : nullptr;
    if (editor && editor != editor_) {
        editor_ = editor;
        // Installed after the delegate's filter, so it sees the keys first.
        editor->installEventFilter(this);
    }
    return true;
}

void SectionGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (editor && editor == editor_) {
        editor->removeEventFilter(this);
        editor_ = nullptr;
    }
    QTableView::closeEditor(editor, hint);
}

bool SectionGrid::commitPendingEdit() {
    QWidget* editor = editor_;
    if (!editor && state() == EditingState)
        editor = indexWidget(currentIndex());
    if (!editor)
        return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

QModelIndex SectionGrid::nextCell(const QModelIndex& from, bool forward) const {
    const QAbstractItemModel* m = model();
    if (!m)
        return {};
    const int rows = m->rowCount(rootIndex());
    const int columns = m->columnCount(rootIndex());
    const int firstEntry = std::min(frozenCount_, columns);
    auto firstInRow = [&] {
        for (int c = firstEntry; c < columns; ++c)
            if (!isColumnHidden(c))
                return c;
        return -1;
    };
    auto lastInRow = [&] {
        for (int c = columns - 1; c >= firstEntry; --c)
            if (!isColumnHidden(c))
                return c;
        return -1;
    };
    if (!from.isValid()) {
        const int c = firstInRow();
        for (int r = 0; c >= 0 && r < rows; ++r)
            if (!isRowHidden(r))
                return m->index(r, c, rootIndex());
        return {};
    }
    const int row = from.row();
    if (forward) {
        for (int c = from.column() + 1; c < columns; ++c)
            if (!isColumnHidden(c))
                return m->index(row, c, rootIndex());
        const int c = firstInRow();
        for (int r = row + 1; c >= 0 && r < rows; ++r)
            if (!isRowHidden(r))
                return m->index(r, c, rootIndex());
    } else {
        const int lowest = from.column() >= firstEntry ? firstEntry : 0;
        for (int c = from.column() - 1; c >= lowest; --c)
            if (!isColumnHidden(c))
                return m->index(row, c, rootIndex());
        const int c = lastInRow();
        for (int r = row - 1; c >= 0 && r >= 0; --r)
            if (!isRowHidden(r))
                return m->index(r, c, rootIndex());
    }
    return from;
}

void SectionGrid::moveTo(const QModelIndex& index) {
    if (index.isValid() && index != currentIndex())
        setCurrentIndex(index);
}

QModelIndex SectionGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    if (cursorAction == MoveNext || cursorAction == MovePrevious)
        return nextCell(currentIndex(), cursorAction == MoveNext);
    return QTableView::moveCursor(cursorAction, modifiers);
}

// Tab and Enter move to the next cell; they never take the focus out of the
// grid (the clerk leaves it with the mouse).
void SectionGrid::keyPressEvent(QKeyEvent* event) {
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Tab:
            moveTo(nextCell(currentIndex(), !shift));
            event->accept();
            return;
        case Qt::Key_Backtab:
            moveTo(nextCell(currentIndex(), false));
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            moveTo(nextCell(currentIndex(), true));
            event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

bool SectionGrid::eventFilter(QObject* watched, QEvent* event) {
    if (frozen_ && watched == frozen_->viewport()) {
        // A click there needs nothing of ours: the overlay takes no focus, so
        // the grid, its parent, takes it, and the overlay sets the clicked
        // cell current in the shared selection model.
        return event->type() == QEvent::ToolTip &&
               showElidedToolTip(frozen_, static_cast<QHelpEvent*>(event));
    }
    if (editor_ && watched == editor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        QModelIndex target;
        switch (key->key()) {
        case Qt::Key_Tab:
            target = nextCell(currentIndex(), !shift);
            break;
        case Qt::Key_Backtab:
            target = nextCell(currentIndex(), false);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            target = nextCell(currentIndex(), true);
            break;
        case Qt::Key_Up:
            target = QTableView::moveCursor(MoveUp, Qt::NoModifier);
            break;
        case Qt::Key_Down:
            target = QTableView::moveCursor(MoveDown, Qt::NoModifier);
            break;
        default:
            return false;
        }
        commitPendingEdit();
        moveTo(target);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// ---- focus -----------------------------------------------------------------

// Inside: the grid, the overlay, editors, and popups opened from them.
bool SectionGrid::contains(const QWidget* widget) const {
    for (; widget; widget = widget->parentWidget()) {
        if (widget == this)
            return true;
        if (widget->isWindow() && widget->windowType() != Qt::Popup)
            return false;
    }
    return false;
}

// Only a move within the same window counts as leaving: a dialog or message
// box shown over the window does not take the grid's place.
void SectionGrid::onFocusChanged(QWidget* old, QWidget* now) {
    if (!now || !contains(old) || contains(now) || now->window() != window())
        return;
    commitPendingEdit();
    emit left();
}

// ---- look ------------------------------------------------------------------

void SectionGrid::applyRowHeight() {
    const int height = fontMetrics().height() + kRowPadding;
    for (QHeaderView* rows : {verticalHeader(), frozen_ ? frozen_->verticalHeader()
                                                        : static_cast<QHeaderView*>(nullptr)}) {
        if (!rows)
            continue;
        rows->setMinimumSectionSize(height);
        rows->setDefaultSectionSize(height);
    }
}

void SectionGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyRowHeight();
}

void SectionGrid::fitHeaderHeight() {
    updateGeometries();
}

void SectionGrid::setColumnWidths(const std::vector<int>& widths) {
    for (std::size_t c = 0; c < widths.size(); ++c)
        setColumnWidth(static_cast<int>(c), widths[c]);
}

QString SectionGrid::elidedToolTip(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const QVariant value = index.data(Qt::DisplayRole);
    QString text = value.toString();
    if (auto* delegate = qobject_cast<QStyledItemDelegate*>(itemDelegateForIndex(index)))
        text = delegate->displayText(value, locale());
    if (text.isEmpty())
        return {};
    QFont font = this->font();
    if (const QVariant f = index.data(Qt::FontRole); f.canConvert<QFont>())
        font = f.value<QFont>();
    // The delegate keeps a margin on either side of the text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = columnWidth(index.column()) - 2 * margin;
    return QFontMetrics(font).horizontalAdvance(text) > room ? text : QString();
}

// A tooltip the model gives itself is shown by the view as usual.
bool SectionGrid::showElidedToolTip(QTableView* view, QHelpEvent* event) {
    const QModelIndex index = view->indexAt(event->pos());
    if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty())
        return false;
    const QString text = elidedToolTip(index);
    if (text.isEmpty())
        return false;
    QToolTip::showText(event->globalPos(), text, view->viewport(), view->visualRect(index));
    return true;
}

bool SectionGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip &&
        showElidedToolTip(this, static_cast<QHelpEvent*>(event)))
        return true;
    return QTableView::viewportEvent(event);
}

} // namespace lun7::ui
