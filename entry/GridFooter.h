#pragma once

#include <QPointer>
#include <QWidget>

namespace lun7::ui {

class SectionGrid;
class SectionTableModel;

// The footer line under a classifier sub-page grid: "Итого" under the entry
// column, "X" under a crossed column and the column's sum under every other
// value column, bold on pale green. It follows the grid's columns as they
// scroll and resize, the frozen ones included, and stays in view whatever row
// the grid shows.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    GridFooter(SectionGrid* grid, SectionTableModel* model, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The text under a grid column.
    QString text(int column) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<SectionGrid> grid_;
    SectionTableModel* model_;
};

} // namespace lun7::ui
