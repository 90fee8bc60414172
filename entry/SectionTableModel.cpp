/*
 * The table model behind a section grid holds the columns and the rows of one SectionKey. It shows
 * values in each column's formats, greys or locks cells through the crossed set and the cell rule,
 * and paints the cells that live-control marks name. Typing (setData), pasting (setTexts) and
 * clearing (clearCells) each build a Step of changes, which write() stores through writeCell or
 * writeCells before updating the rows in place and emitting cellsWritten and valueWritten. Each
 * stored step goes onto the undo list, and undo and redo replay steps through the same write().
 * data, flags and the editors index columns_ and rows_ directly, so their indexes must come from
 * the model's current shape.
 */
#include "SectionTableModel.h"

#include "CellText.h"
#include "core/db/DbError.h"

#include <QBrush>
#include <QColor>

namespace lun7::ui {

namespace {

// Every std::string from the rows, the columns and the formatting helpers is read here as UTF-8.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Light grey of a cell the user cannot fill, with black text.
const QColor kLockedBackground(0xe3, 0xe3, 0xe3);
// A cell a broken ratio reads: light red under dark red figures, over any
// other ground, so that the clerk sees it at once.
const QColor kLiveMarkBackground(0xff, 0xc8, 0xc8);
const QColor kLiveMarkText(0x9c, 0x00, 0x06);

// Undo reaches this many steps back.
constexpr std::size_t kUndoDepth = 500;

// Only these four fields are compared; setRows uses the result to decide whether the undo and redo
// lists survive a reload.
bool sameRows(const SectionKey& a, const SectionKey& b) {
    return a.institution == b.institution && a.form == b.form && a.vo == b.vo &&
           a.section == b.section;
}

} // namespace

SectionTableModel::SectionTableModel(db::Connection& conn, QObject* parent)
    : QAbstractTableModel(parent), conn_(conn) {}

// The reset makes views drop their column indexes; live marks, crossed cells and the cell rule are
// kept as they are.
void SectionTableModel::setColumns(std::vector<GridColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

void SectionTableModel::setRows(const SectionKey& key, std::vector<DataRow> rows) {
    // The edits made so far belong to other rows: they cannot be undone here.
    if (!sameRows(key, key_)) {
        undo_.clear();
        redo_.clear();
    }
    // key_ is replaced even for the same rows, and the marks are dropped because they named cells
    // of the rows being replaced; the crossed cells and the rule stay.
    beginResetModel();
    key_ = key;
    rows_ = std::move(rows);
    marks_.clear();
    endResetModel();
}

// key_ and both history lists are kept, so a later setRows with the same key still lets undo reach
// the edits made before.
void SectionTableModel::clearRows() {
    beginResetModel();
    rows_.clear();
    marks_.clear();
    endResetModel();
}

// Equal marks return early to spare the views a repaint. Otherwise the whole table is announced
// for the four roles a mark affects, since any cell may have gained or lost one.
void SectionTableModel::setLiveMarks(LiveMarks marks) {
    if (marks == marks_)
        return;
    marks_ = std::move(marks);
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole, LiveMarkRole});
}

// Marks are keyed by (idRow, dicVal, gr) and apply only to value columns. For example, a mark (12,
// 0, 3) marks the cell of the row with idRow 12 and dicVal 0 under the value column with gr 3.
bool SectionTableModel::hasLiveMark(const QModelIndex& index) const {
    if (marks_.empty() || !index.isValid())
        return false;
    const GridColumn& col = columns_[std::size_t(index.column())];
    if (col.kind != GridColumn::Kind::Value)
        return false;
    const DataRow& row = rows_[std::size_t(index.row())];
    return marks_.count({row.idRow, row.dicVal, col.gr}) > 0;
}

// A key is (idRow, one-based column): the pair (12, 3) crosses the third grid column of row 12.
// All rows are repainted because any of them may change.
void SectionTableModel::setCrossedCells(const std::vector<std::pair<int, int>>& cells) {
    crossed_ = std::set<std::pair<int, int>>(cells.begin(), cells.end());
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void SectionTableModel::setCellRule(CellRuleFunction rule) {
    rule_ = std::move(rule);
}

// A crossed cell wins over the rule and is always GreyX and locked. Otherwise the rule decides
// from the row and the column's gr; with no rule, or outside value columns, the default CellRule
// applies.
CellRule SectionTableModel::cellRule(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const GridColumn& col = columns_[std::size_t(index.column())];
    if (col.kind != GridColumn::Kind::Value)
        return {};
    const DataRow& row = rows_[std::size_t(index.row())];
    if (!crossed_.empty() && crossed_.count({row.idRow, index.column() + 1}))
        return {CellPaint::GreyX, true};
    return rule_ ? rule_(row, col.gr) : CellRule{};
}

// footerText uses this to show X instead of a sum. Only the rule is asked, with an empty row;
// crossed_ is not consulted.
bool SectionTableModel::columnCrossed(int column) const {
    const GridColumn& col = columns_[std::size_t(column)];
    if (col.kind != GridColumn::Kind::Value || !rule_)
        return false;
    // The rules of a classifier grid do not depend on the row.
    return rule_(DataRow{}, col.gr).paint == CellPaint::GreyX;
}

// An out-of-range column gives empty text. For a value column, the stored values of all rows are
// summed, empty cells are skipped, and the sum is shown in the display format: 2.5, empty and 4
// give 6.5.
QString SectionTableModel::footerText(int column) const {
    if (column < 0 || column >= columnCount())
        return {};
    const GridColumn& col = columns_[std::size_t(column)];
    switch (col.kind) {
    case GridColumn::Kind::RowName:
        return QStringLiteral("Итого");
    case GridColumn::Kind::RowNumber:
        return {};
    case GridColumn::Kind::Value:
        break;
    }
    if (columnCrossed(column))
        return QStringLiteral("X");
    double sum = 0;
    for (const DataRow& r : rows_)
        if (r.value(col.gr))
            sum += *r.value(col.gr);
    return qs(formatCellValue(sum, col.displayFormat));
}

// Every value column with this gr takes both formats. No change is signalled, so views show the
// new format at their next repaint.
void SectionTableModel::setValueFormat(int gr, const std::string& display,
                                       const std::string& edit) {
    for (auto& c : columns_)
        if (c.kind == GridColumn::Kind::Value && c.gr == gr) {
            c.displayFormat = display;
            c.editFormat = edit;
        }
}

int SectionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SectionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant SectionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const DataRow& row = rows_[std::size_t(index.row())];
    const GridColumn& col = columns_[std::size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (col.kind) {
        case GridColumn::Kind::RowName:
            return qs(row.rowName);
        case GridColumn::Kind::RowNumber:
            return qs(row.rowDisplay);
        case GridColumn::Kind::Value:
            // A GreyX cell shows X but edits as empty text.
            if (cellRule(index).paint == CellPaint::GreyX)
                return role == Qt::DisplayRole ? QStringLiteral("X") : QString();
            return qs(formatCellValue(row.value(col.gr), role == Qt::DisplayRole ? col.displayFormat
                                                                                 : col.editFormat));
        }
        return {};
    case Qt::ToolTipRole:
        // A mark's texts are joined with a blank line between them.
        if (hasLiveMark(index))
            return marks_.at({row.idRow, row.dicVal, col.gr}).join(QStringLiteral("\n\n"));
        return {};
    case LiveMarkRole:
        return hasLiveMark(index);
    case Qt::TextAlignmentRole:
        return cellRule(index).paint == CellPaint::GreyX ? QVariant(Qt::AlignCenter)
                                                         : QVariant(col.alignment);
    case Qt::BackgroundRole:
        // A live mark wins over the locked grey, so a broken ratio stays visible even on a locked
        // cell.
        if (hasLiveMark(index))
            return QBrush(kLiveMarkBackground);
        return cellRule(index).paint != CellPaint::Normal ? QVariant(QBrush(kLockedBackground))
                                                          : QVariant();
    case Qt::ForegroundRole:
        if (hasLiveMark(index))
            return QBrush(kLiveMarkText);
        return cellRule(index).paint != CellPaint::Normal ? QVariant(QBrush(Qt::black))
                                                          : QVariant();
    default:
        return {};
    }
}

// Only the horizontal display text comes from the column titles; every other request goes to the
// base class.
QVariant SectionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnCount())
        return columns_[std::size_t(section)].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Row-name and row-number cells can only be selected; a value cell is editable unless its rule
// locks it.
Qt::ItemFlags SectionTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (columns_[std::size_t(index.column())].kind == GridColumn::Kind::Value &&
        !cellRule(index).locked)
        f |= Qt::ItemIsEditable;
    return f;
}

// The text is parsed with the column's edit format. An unchanged value returns true without
// writing, so it never enters the undo list.
bool SectionTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const DataRow& row = rows_[std::size_t(index.row())];
    const GridColumn& col = columns_[std::size_t(index.column())];
    const TypedValue typed = convertTypedText(value.toString().toStdString(), col.editFormat);
    if (!typed.value) {
        // The cell shows its stored value again.
        emit dataChanged(index, index);
        emit inputRefused(index, qs(typed.error));
        return false;
    }
    if (row.value(col.gr) == typed.value)
        return true;
    // The change holds both the old and the new value, so undo and redo can each write the one
    // they need.
    Step step{{row.idRow, row.dicVal, col.gr, row.value(col.gr), typed.value}};
    if (!write(step, false, index))
        return false;
    record(std::move(step));
    return true;
}

// A paste is all or nothing: the first refused cell returns before anything is written. Cells of
// another model and non-value cells are skipped without notice. A locked cell accepts only empty
// text or X, in the Latin or the Cyrillic letter, as copied from crossed cells.
bool SectionTableModel::setTexts(const std::vector<std::pair<QModelIndex, QString>>& texts) {
    Step step;
    QModelIndex first;
    for (const auto& [index, text] : texts) {
        if (!index.isValid() || index.model() != this)
            continue;
        const GridColumn& col = columns_[std::size_t(index.column())];
        if (col.kind != GridColumn::Kind::Value)
            continue;
        auto refuse = [&](const QString& why) {
            emit inputRefused(index, QStringLiteral("Значения не вставлены.\n%1: «%2» — %3")
                                         .arg(cellName(index), text.trimmed(), why));
            return false;
        };
        if (!(flags(index) & Qt::ItemIsEditable)) {
            const QString t = text.trimmed();
            if (t.isEmpty() || t == QStringLiteral("X") || t == QStringLiteral("Х"))
                continue;
            return refuse(QStringLiteral("эта ячейка заполняется не вручную"));
        }
        const TypedValue typed = convertTypedText(text.toStdString(), col.editFormat);
        if (!typed.value)
            return refuse(qs(typed.error));
        const DataRow& row = rows_[std::size_t(index.row())];
        if (row.value(col.gr) != typed.value)
            step.push_back({row.idRow, row.dicVal, col.gr, row.value(col.gr), typed.value});
        // The first accepted cell, changed or not, is where a database error is reported.
        if (!first.isValid())
            first = index;
    }
    if (step.empty())
        return true;
    if (!write(step, false, first))
        return false;
    record(std::move(step));
    return true;
}

// The test matches the one in clearCells, so a caller learns beforehand how many cells a clear
// would reach.
int SectionTableModel::clearableCount(const QModelIndexList& cells) const {
    int count = 0;
    for (const QModelIndex& index : cells)
        if (index.isValid() && index.model() == this && (flags(index) & Qt::ItemIsEditable))
            ++count;
    return count;
}

// Clearing writes 0. Cells already at 0 are left out of the step but still counted, and 0 is
// returned when the database refuses the write.
int SectionTableModel::clearCells(const QModelIndexList& cells) {
    Step step;
    int count = 0;
    for (const QModelIndex& index : cells) {
        if (!index.isValid() || index.model() != this || !(flags(index) & Qt::ItemIsEditable))
            continue;
        ++count;
        const DataRow& row = rows_[std::size_t(index.row())];
        const int gr = columns_[std::size_t(index.column())].gr;
        if (row.value(gr) != 0.0)
            step.push_back({row.idRow, row.dicVal, gr, row.value(gr), 0.0});
    }
    if (step.empty())
        return count;
    // cells is not empty here, because step only fills from its entries.
    if (!write(step, false, cells.front()))
        return 0;
    record(std::move(step));
    return count;
}

bool SectionTableModel::undo() {
    return replay(undo_, redo_, true);
}

bool SectionTableModel::redo() {
    return replay(redo_, undo_, false);
}

// The last step of one list is written back (undoing: its old values) and
// goes over to the other list, unless the database refuses it.
bool SectionTableModel::replay(std::vector<Step>& from, std::vector<Step>& to, bool undoing) {
    if (from.empty() || !write(from.back(), undoing, {}))
        return false;
    to.push_back(std::move(from.back()));
    from.pop_back();
    return true;
}

// A new step empties the redo list, since those steps followed a state that no longer holds. Past
// kUndoDepth, the oldest step is dropped: the 501st push erases the first.
void SectionTableModel::record(Step step) {
    redo_.clear();
    undo_.push_back(std::move(step));
    if (undo_.size() > kUndoDepth)
        undo_.erase(undo_.begin());
}

// One change goes through writeCell and several go through one writeCells call. A thrown exception
// is reported at reportAt, and the rows and history are left untouched.
bool SectionTableModel::write(const Step& step, bool undoing, const QModelIndex& reportAt) {
    std::vector<CellWrite> cells;
    cells.reserve(step.size());
    for (const Change& c : step)
        cells.push_back({c.idRow, c.dicVal, c.gr, undoing ? c.before : c.after});
    try {
        if (cells.size() == 1)
            writeCell(conn_, key_, cells[0].idRow, cells[0].dicVal, cells[0].gr, cells[0].value);
        else
            writeCells(conn_, key_, cells);
    } catch (const std::exception& e) {
        emit inputRefused(reportAt, QString::fromUtf8(e.what()));
        return false;
    }
    // The rows on screen show what is now stored.
    int top = rowCount(), bottom = -1;
    for (const CellWrite& c : cells)
        for (std::size_t r = 0; r < rows_.size(); ++r)
            if (rows_[r].idRow == c.idRow && rows_[r].dicVal == c.dicVal) {
                rows_[r].value(c.gr) = c.value;
                top = std::min(top, static_cast<int>(r));
                bottom = std::max(bottom, static_cast<int>(r));
            }
    if (bottom >= 0)
        emit dataChanged(index(top, 0), index(bottom, columnCount() - 1));
    emit cellsWritten(cells);
    emit valueWritten();
    return true;
}

// The column number is the text after the last '|' of the title, or else the one-based column. The
// row is given by rowDisplay, or by the quoted row name when rowDisplay is empty. For example,
// title "A|5" on row "03" gives "Строка 03, графа 5".
QString SectionTableModel::cellName(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const DataRow& row = rows_[std::size_t(index.row())];
    const QString title = columns_[std::size_t(index.column())].title;
    QString number = title.mid(title.lastIndexOf(QLatin1Char('|')) + 1).trimmed();
    if (number.isEmpty())
        number = QString::number(index.column() + 1);
    const QString rowText =
        row.rowDisplay.empty() ? QStringLiteral("«%1»").arg(qs(row.rowName)) : qs(row.rowDisplay);
    return QStringLiteral("Строка %1, графа %2").arg(rowText, number);
}

} // namespace lun7::ui
