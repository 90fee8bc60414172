#pragma once

#include "HeaderLayout.h"

#include <QHeaderView>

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void measure();

    HeaderLayout layout_;
    std::vector<int> rowHeights_;
};

} // namespace lun7::ui
