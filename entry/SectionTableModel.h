#pragma once

#include "CellRules.h"
#include "SectionData.h"

#include <QAbstractTableModel>
#include <functional>
#include <set>

namespace lun7::db {
class Connection;
}

namespace lun7::ui {

// One column of a section grid.
struct GridColumn {
    enum class Kind {
        RowName,   // the row's name (ordinary rows) or classifier entry (classifier rows)
        RowNumber, // the row number as the form shows it ("01")
        Value      // a value field GRk
    };
    Kind kind = Kind::Value;
    int gr = 0; // Value: k of GRk
    QString title;
    int width = 80;
    Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter;
    std::string displayFormat;
    std::string editFormat;
};

// The rows of one grid of a section page (ordinary, appendix or classifier
// rows) over plain DataRows. A value confirmed in a cell is written to the
// database at once, one statement keyed by its row; the grid never inserts or
// deletes rows.
class SectionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    SectionTableModel(db::Connection& conn, QObject* parent = nullptr);

    void setColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn>& columns() const { return columns_; }
    // The data of the page on screen; key says whose rows they are.
    void setRows(const SectionKey& key, std::vector<DataRow> rows);
    void clearRows();
    const std::vector<DataRow>& rows() const { return rows_; }
    const SectionKey& key() const { return key_; }

    // Cells that do not apply: (row ID, 1-based grid column). They show a grey
    // "X" and take no typing.
    void setCrossedCells(const std::vector<std::pair<int, int>>& cells);
    // The fixed rule of a value cell (row, GRk) of a classifier section's grid.
    using CellRuleFunction = std::function<CellRule(const DataRow& row, int gr)>;
    void setCellRule(CellRuleFunction rule);
    // How the cell is painted and whether it takes typing.
    CellRule cellRule(const QModelIndex& index) const;

    // The footer line of a classifier grid: "Итого" under the entry column,
    // "X" under a crossed column, the column's sum under the other values.
    QString footerText(int column) const;
    // Whether the column is crossed for every row (its footer shows "X").
    bool columnCrossed(int column) const;

    // Display and edit format of a value column (GRk).
    void setValueFormat(int gr, const std::string& display, const std::string& edit);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // A typed text was not taken (the stored value stays), or the database
    // refused the write; the window tells the user.
    void inputRefused(const QString& message);
    // A confirmed value reached the database.
    void valueWritten();

private:
    db::Connection& conn_;
    SectionKey key_;
    std::vector<GridColumn> columns_;
    std::vector<DataRow> rows_;
    std::set<std::pair<int, int>> crossed_;
    CellRuleFunction rule_;
};

} // namespace lun7::ui
