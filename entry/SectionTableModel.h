#pragma once

#include "CellRules.h"
#include "SectionData.h"
#include "control/LiveControl.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <map>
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

    // Whether a value cell is read by a ratio its values break (bool).
    static constexpr int LiveMarkRole = Qt::UserRole + 1;

    // The cells of the rows on screen that broken ratios read, each with the
    // texts of those ratios ("Формула контроля: " Name, "Ошибка: " ERR, as the
    // protocol prints them): red, with the texts as their tooltip. Cells of
    // other rows are passed over.
    using LiveMarks = std::map<control::PageCell, QStringList>;
    void setLiveMarks(LiveMarks marks);
    bool hasLiveMark(const QModelIndex& index) const;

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

    // Texts for several cells at once (a paste): each is converted and checked
    // as if typed; a cell that takes no typing is passed over when its text is
    // empty or "X" (what a copied crossed cell holds) and refuses the block
    // otherwise. The first refusal refuses the whole block, with a message
    // naming its cell, and nothing is written; otherwise every value is
    // written in one transaction and makes one undo step. Cells that are not
    // value cells (row names and numbers) are passed over.
    bool setTexts(const std::vector<std::pair<QModelIndex, QString>>& texts);
    // Sets the editable value cells among the given ones to 0 in one
    // transaction and one undo step; locked cells are left as they are.
    // Returns the number of cells set.
    int clearCells(const QModelIndexList& cells);
    // How many of the given cells clearCells would set.
    int clearableCount(const QModelIndexList& cells) const;

    // Edits of this grid's rows (typed, pasted, cleared) since its data were
    // last opened for another institution, form of study or section, undone
    // and redone by writing the values back like any edit.
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool undo();
    bool redo();

    // The cell in the user's words: "строка 03, графа 5"; a classifier row
    // is named by its classifier entry.
    QString cellName(const QModelIndex& index) const;

signals:
    // A typed text was not taken (the stored value stays), or the database
    // refused the write; the window tells the user and puts the cursor back
    // on index.
    void inputRefused(const QModelIndex& index, const QString& message);
    // A confirmed value reached the database.
    void valueWritten();
    // The values written (typed, pasted, cleared, undone or redone), of the
    // rows of key(): the control names a fitting value for them.
    void cellsWritten(const std::vector<CellWrite>& cells);

private:
    // One changed value of a row, before and after.
    struct Change {
        int idRow = 0;
        std::int64_t dicVal = 0;
        int gr = 0;
        std::optional<double> before;
        std::optional<double> after;
    };
    using Step = std::vector<Change>;
    // Writes the values (after or, undoing, before) in one transaction and
    // shows them in the rows on screen; false with the message sent when the
    // database refused.
    bool write(const Step& step, bool undoing, const QModelIndex& reportAt);
    void record(Step step);
    bool replay(std::vector<Step>& from, std::vector<Step>& to, bool undoing);

    db::Connection& conn_;
    SectionKey key_;
    std::vector<GridColumn> columns_;
    std::vector<DataRow> rows_;
    std::set<std::pair<int, int>> crossed_;
    CellRuleFunction rule_;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    LiveMarks marks_;
};

} // namespace lun7::ui
