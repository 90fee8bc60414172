#pragma once

#include "HeaderLayout.h"

#include <QHeaderView>
#include <QPointer>

namespace lun7::ui {

// Horizontal header of a section grid that looks like the printed form's:
// the "|" levels of each column title are stacked, equal neighbouring titles
// under the same parent are one cell spanning their columns, and the bottom
// row shows the form's column numbers. Columns resize as usual at the
// boundaries; the header grows in height to fit wrapped titles.
class MultiLevelHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit MultiLevelHeaderView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QSize sizeHint() const override;

    const HeaderLayout& layout() const { return layout_; }
    const std::vector<int>& rowHeights() const { return rowHeights_; }

    // Takes the row heights of another header instead of measuring its own:
    // the header over a grid's frozen columns shows only those columns, yet
    // must stand exactly as high, row for row, as the header of the grid.
    void followRowHeights(const MultiLevelHeaderView* leader);

    // The leftmost pixels of the header are covered (by the header of a
    // grid's frozen columns): a merged title scrolled partly under them is
    // centred in the part still in sight.
    void setCoveredLeft(int pixels);

signals:
    void rowHeightsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void measure();
    void measureOwn();

    HeaderLayout layout_;
    std::vector<int> rowHeights_;
    QPointer<const MultiLevelHeaderView> leader_;
    int coveredLeft_ = 0;
};

} // namespace lun7::ui
