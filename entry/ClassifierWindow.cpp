/*
 * A modal dialog that offers the classifier entries not yet present, as a two-column table of code
 * and name, and adds them one at a time through the add action. ClassifierListModel holds the
 * offered entries and drops each one once the add action accepts it. ClassifierTitleHeader keeps
 * and draws a separate sort order per column; sortByColumn flips that order on a title click,
 * re-sorts the model and finds the current line again. RowIndicatorHeader draws an arrow at the
 * current line and follows every current-row change through the selection model's
 * currentRowChanged signal. A hidden search bar, opened by the Find shortcut, selects the first
 * line whose code or name contains the text; F3 and Shift+F3 step forward and back with
 * wrap-around.
 */
#include "ClassifierWindow.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace lun7::ui {

namespace {

// Column indices of the model; ColumnCount also sizes the title header's markers_ array.
enum Column { ColKod, ColName, ColumnCount };

// Initial dialog size in pixels. The code column keeps kKodWidth while the name column stretches,
// and kIndicatorWidth is the width of the row indicator strip.
constexpr int kWidth = 478;
constexpr int kHeight = 371;
constexpr int kKodWidth = 83;
constexpr int kIndicatorWidth = 12;
// Background of the search line when nothing matches.
constexpr QColor kNoMatch(255, 215, 215);

} // namespace

// The entries of the list, as the window shows them: the code and the name.
class ClassifierListModel : public QAbstractTableModel {
public:
    // Keeps only entries whose id is not in present, so entries already added are not offered. The
    // list is taken by value and its entries are moved into the items. Code and name are turned
    // into QString once here, so matching and sorting need no conversion per call.
    ClassifierListModel(ClassifierList list, const std::set<std::int64_t>& present,
                        QString nameTitle, QObject* parent)
        : QAbstractTableModel(parent), nameTitle_(std::move(nameTitle)) {
        for (auto& entry : list) {
            if (present.count(entry.id))
                continue;
            Item item;
            item.kod = QString::fromStdString(entry.kod);
            item.name = QString::fromStdString(entry.name);
            item.entry = std::move(entry);
            items_.push_back(std::move(item));
        }
    }

    // A flat table: an index with a valid parent has no rows or columns.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ColumnCount;
    }
    // Lines can be selected but not edited.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // A row past the end gives an empty variant rather than reading beyond items_.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Item& item = items_[static_cast<std::size_t>(index.row())];
        // The tooltip repeats the cell text, so a name cut off by the column can still be read
        // whole.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return index.column() == ColKod ? item.kod : item.name;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return QString(); // the row indicator shows no numbers
        // The code title is fixed, while the name title comes from the page description passed at
        // construction.
        return section == ColKod ? QStringLiteral("Код") : nameTitle_;
    }

    // Not range-checked: callers pass the row of a valid index.
    const ClassifierEntry& entry(int row) const {
        return items_[static_cast<std::size_t>(row)].entry;
    }
    // Case-insensitive substring match on the code or the name; find() treats an empty text as
    // found without calling this.
    bool matches(int row, const QString& text) const {
        const Item& item = items_[static_cast<std::size_t>(row)];
        return item.kod.contains(text, Qt::CaseInsensitive) ||
               item.name.contains(text, Qt::CaseInsensitive);
    }
    // Removing through beginRemoveRows and endRemoveRows shifts persistent indexes, including the
    // indicator's current line, to the lines that move up.
    void remove(int row) {
        beginRemoveRows({}, row, row);
        items_.erase(items_.begin() + row);
        endRemoveRows();
    }
    // Sorts by the code or the name text, in Russian alphabetical order;
    // equal texts keep their order.
    void sortBy(int column, Qt::SortOrder order) {
        // Russian collation orders Cyrillic texts alphabetically rather than by character code.
        QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
        auto key = [column](const Item& item) -> const QString& {
            return column == ColKod ? item.kod : item.name;
        };
        // A model reset invalidates the current index and persistent indexes, which is why
        // sortByColumn looks the current line up again by id afterwards.
        beginResetModel();
        std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
            const int c = collator.compare(key(a), key(b));
            // Descending order inverts the comparison instead of reversing the result, so
            // stable_sort keeps equal texts in list order in both directions.
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        endResetModel();
    }
    // A linear search by id; -1 when no listed entry has it.
    int rowOf(std::int64_t id) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].entry.id == id)
                return static_cast<int>(i);
        return -1;
    }

private:
    struct Item {
        ClassifierEntry entry;
        QString kod;
        QString name;
    };
    std::vector<Item> items_;
    QString nameTitle_;
};

// Column titles, each with its own sort marker: an arrow at the right that
// points up while the column is ascending (as both are when the list opens)
// and down while it is descending. The header view itself marks one column
// only, with the platform's arrow direction, and cuts long titles to one
// line; here long titles wrap and the header grows to hold them.
class ClassifierTitleHeader : public QHeaderView {
public:
    // Clicks on titles reach the window as sectionClicked; highlighting is off so that no title is
    // emphasised for the current cell.
    explicit ClassifierTitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        setDefaultAlignment(Qt::AlignCenter);
        setSectionsClickable(true);
        setHighlightSections(false);
    }

    // A column outside the table reads as ascending instead of indexing past markers_.
    Qt::SortOrder marker(int column) const {
        return column >= 0 && column < ColumnCount ? markers_[column] : Qt::AscendingOrder;
    }
    // Not range-checked: sortByColumn passes only ColKod or ColName. The viewport update redraws
    // the arrow at once.
    void setMarker(int column, Qt::SortOrder order) {
        markers_[column] = order;
        viewport()->update();
    }

    // Raises the height to fit the tallest wrapped title. Each title is measured in its section
    // width, less the margins and arrow room, at a height of up to 1000, then the margins on both
    // sides and 2 pixels are added.
    QSize sizeHint() const override {
        QSize hint = QHeaderView::sizeHint();
        if (!model())
            return hint;
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        for (int i = 0; i < count(); ++i) {
            if (isSectionHidden(i))
                continue;
            const QRect text = fontMetrics().boundingRect(
                textRect(QRect(0, 0, sectionSize(i), 1000)), kTextFlags, title(i));
            hint.setHeight(std::max(hint.height(), text.height() + 2 * margin + 2));
        }
        return hint;
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid())
            return;
        // The style draws the section background with its own sort indicator switched off; the
        // wrapped title and this class's arrow are drawn over it.
        QStyleOptionHeader option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = rect;
        option.sortIndicator = QStyleOptionHeader::None;
        painter->save();
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        painter->restore();

        painter->save();
        painter->setClipRect(rect);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(textRect(rect), kTextFlags, title(logicalIndex));
        painter->setRenderHint(QPainter::Antialiasing);
        QColor colour = option.palette.color(QPalette::ButtonText);
        colour.setAlpha(170);
        // The arrow sits in the middle of the kArrowSpace strip at the right edge, halfway down
        // the section.
        const QPointF centre(rect.right() - kArrowSpace / 2.0, QRectF(rect).center().y());
        // dy decides the direction. For ascending, dy is -2, so the 7-pixel base lies at y+2 and
        // the tip at y-2, pointing up on screen.
        const qreal dy = markers_[logicalIndex] == Qt::AscendingOrder ? -2 : 2;
        QPainterPath arrow;
        arrow.moveTo(centre.x() - 3.5, centre.y() - dy);
        arrow.lineTo(centre.x() + 3.5, centre.y() - dy);
        arrow.lineTo(centre.x(), centre.y() + dy);
        arrow.closeSubpath();
        painter->fillPath(arrow, colour);
        painter->restore();
    }

private:
    // Titles are centred and wrap at word breaks.
    static constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
    // Room for the arrow, kept on both sides so that the title stays centred.
    static constexpr int kArrowSpace = 14;

    QString title(int logicalIndex) const {
        return model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    }
    // The section less the style's header margin on every side and kArrowSpace more on the left
    // and right.
    QRect textRect(const QRect& section) const {
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        return section.adjusted(margin + kArrowSpace, margin, -margin - kArrowSpace, -margin);
    }

    // One order per column, both ascending when the window opens, kept apart from the header
    // view's own sort indicator.
    Qt::SortOrder markers_[ColumnCount] = {Qt::AscendingOrder, Qt::AscendingOrder};
};

// The row indicator at the left of the grid: a narrow strip that points at
// the current line.
class RowIndicatorHeader : public QHeaderView {
public:
    // Not clickable, so a click on the strip does not select its line.
    explicit RowIndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
        setSectionsClickable(false);
        setHighlightSections(false);
        // Each line as high as its wrapped name.
        setSectionResizeMode(QHeaderView::ResizeToContents);
    }

    // Held as a model index: a line removed above it (an entry just added)
    // moves the mark along with the line, as it moves the highlight.
    void setCurrentRow(const QModelIndex& current) {
        current_ = current;
        viewport()->update();
    }

    // Fixed width; the height is left to the base header.
    QSize sizeHint() const override {
        return QSize(kIndicatorWidth, QHeaderView::sizeHint().height());
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // The style may leave a clip behind that hides whatever is drawn next.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        // Only the current line gets the arrow; an invalid index (no current line, or one removed)
        // draws none.
        if (!current_.isValid() || logicalIndex != current_.row())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect).center();
        // Half the arrow's height, at most 4. For the 12-pixel strip this is 12 / 2 - 2 = 4; a
        // narrower strip gets a smaller arrow.
        const qreal half = std::min<qreal>(4, rect.width() / 2.0 - 2);
        QPainterPath arrow;
        // A triangle pointing right: the two left corners at x - half/2, the tip one pixel beyond
        // x + half/2.
        arrow.moveTo(centre.x() - half / 2, centre.y() - half);
        arrow.lineTo(centre.x() + half / 2 + 1, centre.y());
        arrow.lineTo(centre.x() - half / 2, centre.y() + half);
        arrow.closeSubpath();
        painter->fillPath(arrow, palette().color(QPalette::WindowText));
        painter->restore();
    }

private:
    // A persistent index, which the model moves when rows above it are removed and invalidates
    // when the model is reset.
    QPersistentModelIndex current_;
};

ClassifierWindow::ClassifierWindow(const ClassifierPage& page, ClassifierList list,
                                   std::set<std::int64_t> present, AddAction add, QWidget* parent)
    : QDialog(parent), add_(std::move(add)) {
    setObjectName(QStringLiteral("frmClassifier"));
    setWindowTitle(QString::fromUtf8(page.windowCaption));
    setModal(true);

    // Parented to the dialog, which therefore deletes it.
    model_ =
        new ClassifierListModel(std::move(list), present, QString::fromUtf8(page.nameTitle), this);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("DBGrid_Classifier"));
    // The custom headers replace the view's defaults before the model is set.
    titles_ = new ClassifierTitleHeader(grid_);
    indicator_ = new RowIndicatorHeader(grid_);
    grid_->setHorizontalHeader(titles_);
    grid_->setVerticalHeader(indicator_);
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setWordWrap(true);
    grid_->setCornerButtonEnabled(false);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-pixel scrolling because wrapped names give the lines different heights.
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    titles_->setSectionResizeMode(ColKod, QHeaderView::Fixed);
    titles_->resizeSection(ColKod, kKodWidth);
    titles_->setSectionResizeMode(ColName, QHeaderView::Stretch);
    // The chosen line stays marked while the focus is on the buttons or the search line.
    QPalette palette = grid_->palette();
    // The active highlight colours are copied into the inactive group.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    grid_->setPalette(palette);
    // The view creates its selection model only in setModel, so this connection must come after
    // it.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { indicator_->setCurrentRow(current); });
    connect(titles_, &QHeaderView::sectionClicked, this, &ClassifierWindow::sortByColumn);
    // A double click makes the clicked line current and then adds it like the Add button.
    connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        makeCurrent(index.row());
        addCurrentEntry();
    });

    findEdit_ = new QLineEdit(this);
    findEdit_->setObjectName(QStringLiteral("findEdit"));
    findEdit_->setPlaceholderText(QStringLiteral("Код или часть наименования"));
    findEdit_->setClearButtonEnabled(true);
    // Lets eventFilter handle Enter, Escape and the paging keys before the search line does.
    findEdit_->installEventFilter(this);
    // Every edit searches again from the first line without wrapping, so the first match in list
    // order becomes current.
    connect(findEdit_, &QLineEdit::textChanged, this, [this] { find(0, 1, false); });
    findBar_ = new QWidget(this);
    auto* findLayout = new QHBoxLayout(findBar_);
    findLayout->setContentsMargins(0, 0, 0, 0);
    findLayout->addWidget(new QLabel(QStringLiteral("Найти:"), findBar_));
    findLayout->addWidget(findEdit_, 1);
    findBar_->hide();

    auto* hint =
        new QLabel(QStringLiteral("Для поиска записи в таблице нажмите [Ctrl]+[F] "), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);
    // Beside the buttons the hint needs two lines: it breaks before "нажмите",
    // not inside "[Ctrl]+[F]".
    hint->setFixedWidth(hint->fontMetrics().horizontalAdvance(
                            QStringLiteral("Для поиска записи в таблице нажмите")) -
                        1);
    addButton_ = new QPushButton(QStringLiteral("Добавить"), this);
    addButton_->setObjectName(QStringLiteral("btnAddRec"));
    // Add is the default button, so Enter in the grid adds the current line; Close does not become
    // the default when it has focus.
    addButton_->setDefault(true);
    closeButton_ = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton_->setObjectName(QStringLiteral("btnClose"));
    closeButton_->setAutoDefault(false);
    connect(addButton_, &QPushButton::clicked, this, &ClassifierWindow::addCurrentEntry);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* panel = new QHBoxLayout;
    panel->addWidget(hint);
    panel->addStretch(1);
    panel->addWidget(addButton_);
    panel->addWidget(closeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(grid_, 1);
    layout->addWidget(findBar_);
    layout->addLayout(panel);

    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, &ClassifierWindow::showFind);
    auto* nextShortcut = new QShortcut(QKeySequence(Qt::Key_F3), this);
    // With an empty search text F3 opens the search line; otherwise it searches onward from the
    // line after the current one and wraps past the end.
    connect(nextShortcut, &QShortcut::activated, this, [this] {
        if (findEdit_->text().isEmpty())
            showFind();
        else
            find(grid_->currentIndex().row() + 1, 1, true);
    });
    auto* previousShortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    // Shift+F3 searches backward from the line above the current one and wraps to the last line;
    // with an empty text it does nothing.
    connect(previousShortcut, &QShortcut::activated, this, [this] {
        if (!findEdit_->text().isEmpty())
            find(grid_->currentIndex().row() - 1, -1, true);
    });

    resize(kWidth, kHeight);
    // The first line is current when the window opens, unless nothing is offered.
    if (model_->rowCount() > 0)
        makeCurrent(0);
    grid_->setFocus();
}

int ClassifierWindow::entryCount() const {
    return model_->rowCount();
}

Qt::SortOrder ClassifierWindow::sortMarker(int column) const {
    return titles_->marker(column);
}

// Selects the whole line and scrolls it into view; the indicator follows through the
// currentRowChanged connection.
void ClassifierWindow::makeCurrent(int row) {
    const QModelIndex index = model_->index(row, ColKod);
    grid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    grid_->scrollTo(index);
}

void ClassifierWindow::addCurrentEntry() {
    // With nothing left to offer, Add closes the window the way Close does.
    if (model_->rowCount() == 0) {
        reject();
        return;
    }
    const QModelIndex current = grid_->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    const ClassifierEntry entry = model_->entry(row);
    // When add_ returns false the line stays listed and current.
    if (!add_(entry))
        return;
    // The entry is now a line of the row: it is offered no more, and the next
    // one is ready to be added.
    model_->remove(row);
    // The same row now shows the next line. Removing the last of five lines (row 4) leaves four,
    // and min(4, 3) makes row 3 current.
    if (model_->rowCount() > 0)
        makeCurrent(std::min(row, model_->rowCount() - 1));
}

void ClassifierWindow::sortByColumn(int column) {
    if (column != ColKod && column != ColName)
        return;
    // A column showing ascending (as both do at first) turns descending.
    const Qt::SortOrder order =
        titles_->marker(column) == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    titles_->setMarker(column, order);
    const QModelIndex current = grid_->currentIndex();
    // The id is read before sorting because the model reset invalidates the current index. The 0
    // used when nothing is current is never looked up.
    const std::int64_t id = current.isValid() ? model_->entry(current.row()).id : 0;
    model_->sortBy(column, order);
    // The line the user was on stays current.
    const int row = current.isValid() ? model_->rowOf(id) : -1;
    if (row >= 0)
        makeCurrent(row);
}

void ClassifierWindow::showFind() {
    findBar_->show();
    findEdit_->setFocus();
    findEdit_->selectAll();
}

void ClassifierWindow::hideFind() {
    findBar_->hide();
    // A default palette drops the kNoMatch background a failed search left behind.
    findEdit_->setPalette(QPalette());
    grid_->setFocus();
}

// Tries at most count lines, starting at from and moving by step. With wrap, the row is folded
// into range: with 5 lines, from -1 and step -1 try row ((-1 % 5) + 5) % 5 = 4 first. Without wrap
// the search stops at either end. An empty text counts as found, so only the colour is reset.
void ClassifierWindow::find(int from, int step, bool wrap) {
    const QString text = findEdit_->text().trimmed();
    bool found = text.isEmpty();
    const int count = model_->rowCount();
    for (int i = 0; !found && i < count; ++i) {
        int row = from + i * step;
        if (wrap)
            row = ((row % count) + count) % count;
        else if (row < 0 || row >= count)
            break;
        if (model_->matches(row, text)) {
            makeCurrent(row);
            found = true;
        }
    }
    // A default palette clears an earlier no-match colour; the Base colour is set to kNoMatch only
    // when nothing matched.
    QPalette palette;
    if (!found)
        palette.setColor(QPalette::Base, kNoMatch);
    findEdit_->setPalette(palette);
}

void ClassifierWindow::keyPressEvent(QKeyEvent* event) {
    // Esc first puts the search line away; with no search line it closes the window.
    if (event->key() == Qt::Key_Escape && findBar_->isVisible()) {
        hideFind();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Only key presses in the search line are taken; returning true keeps the line itself from
// handling them.
bool ClassifierWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findEdit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The next match, not the default button.
            find(grid_->currentIndex().row() + 1, 1, true);
            return true;
        case Qt::Key_Escape:
            hideFind();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Move through the list without leaving the search line.
            QCoreApplication::sendEvent(grid_, event);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lun7::ui
