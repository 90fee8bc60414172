#include "SectionGrid.h"

#include "CellBlock.h"
#include "MultiLevelHeaderView.h"
#include "SectionTableModel.h"
#include "core/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <utility>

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
    // One rectangle of cells: what is copied, pasted over or cleared.
    setSelectionMode(ContiguousSelection);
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
    QTableView::setModel(m);
    if (frozen_) {
        frozen_->setModel(m);
        if (selectionModel())
            frozen_->setSelectionModel(selectionModel());
    }
    connectModel();
    syncFrozenColumns();
}

// Made after the grid and its overlay have connected to the model themselves
// (and again when the overlay comes later): both reset the shared selection
// at a model reset, and the cursor is put back only after that.
void SectionGrid::connectModel() {
    for (const auto& c : modelConnections_)
        disconnect(c);
    modelConnections_.clear();
    QAbstractItemModel* m = model();
    if (!m)
        return;
    // Column counts that change are also seen through the headers; a reset
    // keeping the count is seen here.
    modelConnections_.push_back(
        connect(m, &QAbstractItemModel::modelReset, this, &SectionGrid::syncFrozenColumns));
    modelConnections_.push_back(
        connect(m, &QAbstractItemModel::layoutChanged, this, &SectionGrid::syncFrozenColumns));
    // The rows are read anew at every return to the page: the cursor stays in
    // the cell where the clerk left it.
    modelConnections_.push_back(connect(m, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = currentIndex();
        keptCell_ =
            current.isValid() ? std::pair(current.row(), current.column()) : std::pair(-1, -1);
    }));
    modelConnections_.push_back(connect(m, &QAbstractItemModel::modelReset, this, [this] {
        const auto [row, column] = keptCell_;
        if (row >= 0 && row < model()->rowCount(rootIndex()) &&
            column < model()->columnCount(rootIndex()))
            selectionModel()->setCurrentIndex(model()->index(row, column, rootIndex()),
                                              QItemSelectionModel::ClearAndSelect);
    }));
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
        removeFrozenView();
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

SectionGrid::~SectionGrid() {
    // The overlay and an editor would otherwise send their last events to the
    // filter of a grid that is no longer one.
    if (editor_)
        editor_->removeEventFilter(this);
    // Signals emitted while the base classes tear the children down must not
    // reach this class's handlers.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(header_, nullptr, this, nullptr);
    for (const auto& c : modelConnections_)
        disconnect(c);
    removeFrozenView();
}

// The pointer goes first: while the overlay is being destroyed its viewport
// still has events for the filter, which must no longer take it for the overlay's.
void SectionGrid::removeFrozenView() {
    QTableView* old = std::exchange(frozen_, nullptr);
    if (!old)
        return;
    old->viewport()->removeEventFilter(this);
    delete old;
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
    connectModel();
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
    // Closed by a click elsewhere or the focus leaving: the refusal is told
    // once that has settled.
    if (!refusals_.empty() && ownOperation_ == 0)
        QTimer::singleShot(0, this, &SectionGrid::flushRefusal);
}

bool SectionGrid::commitPendingEdit() {
    QWidget* editor = editor_;
    if (!editor && state() == EditingState)
        editor = indexWidget(currentIndex());
    if (!editor) {
        if (ownOperation_ == 0)
            flushRefusal();
        return false;
    }
    ++ownOperation_;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    // An operation of the grid's own reports the refusal when it ends.
    if (--ownOperation_ == 0)
        flushRefusal();
    return true;
}

void SectionGrid::noteRefusal(const QModelIndex& index, const QString& message) {
    refusals_.push_back({QPersistentModelIndex(index), message});
    if (ownOperation_ == 0 && !editor_)
        QTimer::singleShot(0, this, &SectionGrid::flushRefusal);
}

// The cursor goes back to the refused cell, the window tells why, and the
// focus comes back to the grid so that the next digits land in that cell.
bool SectionGrid::flushRefusal() {
    if (refusals_.empty())
        return false;
    const std::vector<Refusal> refusals = std::move(refusals_);
    refusals_.clear();
    const QModelIndex index = refusals.front().index;
    const bool back = index.isValid() && index.model() == model();
    if (back) {
        setCurrentIndex(index);
        scrollTo(index);
    }
    for (const Refusal& r : refusals)
        emit refused(r.message);
    if (back && isVisible() && isEnabled()) {
        if (QWidget* w = window(); !w->isActiveWindow())
            w->activateWindow();
        setFocus(Qt::OtherFocusReason);
        setCurrentIndex(index);
    }
    return true;
}

QModelIndex SectionGrid::nextCell(const QModelIndex& from, bool forward) const {
    const QAbstractItemModel* m = model();
    if (!m)
        return {};
    const int rows = m->rowCount(rootIndex());
    const int columns = m->columnCount(rootIndex());
    const int firstEntry = std::min(frozenCount_, columns);
    auto takes = [&](int r, int c) {
        return !isRowHidden(r) && !isColumnHidden(c) &&
               (m->flags(m->index(r, c, rootIndex())) & Qt::ItemIsEditable);
    };
    if (forward || !from.isValid()) {
        int r = from.isValid() ? from.row() : 0;
        int c = from.isValid() ? std::max(from.column() + 1, firstEntry) : firstEntry;
        for (; r < rows; ++r, c = firstEntry)
            for (; c < columns; ++c)
                if (takes(r, c))
                    return m->index(r, c, rootIndex());
    } else {
        int r = from.row();
        int c = from.column() - 1;
        for (; r >= 0; --r, c = columns - 1)
            for (; c >= firstEntry; --c)
                if (takes(r, c))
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
// grid (the clerk leaves it with the mouse or a section shortcut).
void SectionGrid::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copySelection();
    } else if (event == QKeySequence::Paste) {
        pasteClipboard();
    } else if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo ||
               (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier)) {
        redo();
    } else if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Tab:
            moveTo(nextCell(currentIndex(), !shift));
            break;
        case Qt::Key_Backtab:
            moveTo(nextCell(currentIndex(), false));
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            moveTo(nextCell(currentIndex(), !shift));
            break;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            clearSelectedCells();
            break;
        default:
            QTableView::keyPressEvent(event);
            return;
        }
    } else {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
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
            target = nextCell(currentIndex(), !shift);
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
        const QPersistentModelIndex to(target);
        ++ownOperation_;
        commitPendingEdit();
        --ownOperation_;
        // A refused value keeps the cursor in its cell.
        if (!flushRefusal())
            moveTo(to);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// ---- clipboard, clearing, undo ----------------------------------------------

// The selected cells, or the current one when nothing is selected.
QModelIndexList SectionGrid::selectedCells() const {
    QModelIndexList cells =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (cells.isEmpty() && currentIndex().isValid())
        cells.push_back(currentIndex());
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    return cells;
}

void SectionGrid::copySelection() {
    const QModelIndexList cells = selectedCells();
    if (cells.isEmpty())
        return;
    int top = cells.front().row(), bottom = top, left = cells.front().column(), right = left;
    for (const QModelIndex& i : cells) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        left = std::min(left, i.column());
        right = std::max(right, i.column());
    }
    lun7::CellBlock block;
    for (int r = top; r <= bottom; ++r) {
        if (isRowHidden(r))
            continue;
        std::vector<std::string> row;
        for (int c = left; c <= right; ++c)
            if (!isColumnHidden(c))
                row.push_back(model()
                                  ->index(r, c, rootIndex())
                                  .data(Qt::DisplayRole)
                                  .toString()
                                  .toStdString());
        block.push_back(std::move(row));
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(lun7::cellBlockText(block)));
}

void SectionGrid::pasteClipboard() {
    auto* m = qobject_cast<SectionTableModel*>(model());
    const QModelIndexList cells = selectedCells();
    if (!m || cells.isEmpty())
        return;
    commitPendingEdit();
    const std::string clipboard = QGuiApplication::clipboard()->text().toStdString();
    // Measured before it is read: a block that cannot fit is refused without
    // its cells ever held (millions of them would take gigabytes).
    const lun7::CellBlockSize size = lun7::measureCellBlock(clipboard);
    const QModelIndex anchor = cells.front();
    const bool single = size.rows == 1 && size.columns == 1;
    if (!single && (anchor.row() + qsizetype(size.rows) > m->rowCount() ||
                    anchor.column() + qsizetype(size.columns) > m->columnCount())) {
        noteRefusal(anchor, QStringLiteral("Значения не вставлены.\nСкопированный блок (строк: %1, "
                                           "граф: %2) не помещается в таблицу, начиная с выбранной "
                                           "ячейки.")
                                .arg(size.rows)
                                .arg(size.columns));
        flushRefusal();
        return;
    }
    const lun7::CellBlock block = lun7::parseCellBlock(clipboard);
    if (block.empty())
        return;
    std::vector<std::pair<QModelIndex, QString>> texts;
    if (block.size() == 1 && block[0].size() == 1 && cells.size() > 1) {
        // One value over a selection fills it, as in a spreadsheet.
        for (const QModelIndex& i : cells)
            texts.emplace_back(i, QString::fromStdString(block[0][0]));
    } else {
        std::size_t width = 0;
        for (const auto& row : block)
            width = std::max(width, row.size());
        const int rows = static_cast<int>(block.size());
        const int columns = static_cast<int>(width);
        if (anchor.row() + rows > m->rowCount() || anchor.column() + columns > m->columnCount()) {
            noteRefusal(anchor,
                        QStringLiteral("Значения не вставлены.\nСкопированный блок (строк: %1, "
                                       "граф: %2) не помещается в таблицу, начиная с выбранной "
                                       "ячейки.")
                            .arg(rows)
                            .arg(columns));
            flushRefusal();
            return;
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < static_cast<int>(block[std::size_t(r)].size()); ++c)
                texts.emplace_back(m->index(anchor.row() + r, anchor.column() + c),
                                   QString::fromStdString(block[std::size_t(r)][std::size_t(c)]));
    }
    bool pasted = false;
    runOwn([&] { pasted = m->setTexts(texts); });
    if (!pasted)
        return;
    // The pasted cells stay selected, the cursor on the first.
    QItemSelection pastedArea;
    for (const auto& t : texts)
        pastedArea.select(t.first, t.first);
    selectionModel()->setCurrentIndex(anchor, QItemSelectionModel::NoUpdate);
    selectionModel()->select(pastedArea, QItemSelectionModel::ClearAndSelect);
}

void SectionGrid::clearSelectedCells() {
    auto* m = qobject_cast<SectionTableModel*>(model());
    if (!m)
        return;
    const QModelIndexList cells = selectedCells();
    const int count = m->clearableCount(cells);
    if (count == 0)
        return;
    if (count > 1 &&
        !askOkCancel(this, {Message::Icon::Information, "Сообщение",
                            "Обнулить значения выделенных ячеек (" + std::to_string(count) + ")?"}))
        return;
    runOwn([&] { m->clearCells(cells); });
}

void SectionGrid::undo() {
    if (auto* m = qobject_cast<SectionTableModel*>(model())) {
        commitPendingEdit();
        runOwn([m] { m->undo(); });
    }
}

void SectionGrid::redo() {
    if (auto* m = qobject_cast<SectionTableModel*>(model())) {
        commitPendingEdit();
        runOwn([m] { m->redo(); });
    }
}

void SectionGrid::runOwn(const std::function<void()>& operation) {
    ++ownOperation_;
    operation();
    --ownOperation_;
    flushRefusal();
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

int SectionGrid::heightForAllRows() const {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    return horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize() +
           2 * frameWidth() + horizontalScrollBar()->sizeHint().height() + 2;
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
