#include "SectionTableModel.h"

#include "CellText.h"
#include "app/db/DbError.h"

#include <QBrush>
#include <QColor>

namespace lun7::ui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Light grey of a cell the user cannot fill, with black text.
const QColor kLockedBackground(0xe3, 0xe3, 0xe3);

} // namespace

SectionTableModel::SectionTableModel(db::Connection& conn, QObject* parent)
    : QAbstractTableModel(parent), conn_(conn) {}

void SectionTableModel::setColumns(std::vector<GridColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

void SectionTableModel::setRows(const SectionKey& key, std::vector<DataRow> rows) {
    beginResetModel();
    key_ = key;
    rows_ = std::move(rows);
    endResetModel();
}

void SectionTableModel::clearRows() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void SectionTableModel::setCrossedCells(const std::vector<std::pair<int, int>>& cells) {
    crossed_ = std::set<std::pair<int, int>>(cells.begin(), cells.end());
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void SectionTableModel::setCellRule(CellRuleFunction rule) {
    rule_ = std::move(rule);
}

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

bool SectionTableModel::columnCrossed(int column) const {
    const GridColumn& col = columns_[std::size_t(column)];
    if (col.kind != GridColumn::Kind::Value || !rule_)
        return false;
    // The rules of a classifier grid do not depend on the row.
    return rule_(DataRow{}, col.gr).paint == CellPaint::GreyX;
}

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
            if (cellRule(index).paint == CellPaint::GreyX)
                return role == Qt::DisplayRole ? QStringLiteral("X") : QString();
            return qs(formatCellValue(row.value(col.gr), role == Qt::DisplayRole ? col.displayFormat
                                                                                 : col.editFormat));
        }
        return {};
    case Qt::TextAlignmentRole:
        return cellRule(index).paint == CellPaint::GreyX ? QVariant(Qt::AlignCenter)
                                                         : QVariant(col.alignment);
    case Qt::BackgroundRole:
        return cellRule(index).paint != CellPaint::Normal ? QVariant(QBrush(kLockedBackground))
                                                          : QVariant();
    case Qt::ForegroundRole:
        return cellRule(index).paint != CellPaint::Normal ? QVariant(QBrush(Qt::black))
                                                          : QVariant();
    default:
        return {};
    }
}

QVariant SectionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnCount())
        return columns_[std::size_t(section)].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags SectionTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (columns_[std::size_t(index.column())].kind == GridColumn::Kind::Value &&
        !cellRule(index).locked)
        f |= Qt::ItemIsEditable;
    return f;
}

bool SectionTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    DataRow& row = rows_[std::size_t(index.row())];
    const GridColumn& col = columns_[std::size_t(index.column())];
    const TypedValue typed = convertTypedText(value.toString().toStdString(), col.editFormat);
    if (!typed.value) {
        // The cell shows its stored value again.
        emit dataChanged(index, index);
        emit inputRefused(qs(typed.error));
        return false;
    }
    const std::optional<double> number = typed.value;
    if (row.value(col.gr) == number)
        return true;
    try {
        writeCell(conn_, key_, row.idRow, row.dicVal, col.gr, number);
    } catch (const std::exception& e) {
        emit inputRefused(QString::fromUtf8(e.what()));
        return false;
    }
    row.value(col.gr) = number;
    emit dataChanged(index, index);
    emit valueWritten();
    return true;
}

} // namespace lun7::ui
