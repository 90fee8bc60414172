#pragma once

#include "HeaderLayout.h"

#include <QHeaderView>
#include <QPointer>
#include <QStringList>
#include <string>

namespace lun7::ui {

// Horizontal header of a section grid that looks like the printed form's:
// the "|" levels of each column title are stacked, equal neighbouring titles
// under the same parent are one cell spanning their columns, and the bottom
// row shows the form's column numbers. Columns resize as usual at the
// boundaries; the header grows in height to fit wrapped titles. Titles break
// between words and, in a word wider than its cell, at a syllable (wrapTitle).
class MultiLevelHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // Room kept free around a title inside its cell, both sides together:
    // little sideways, as narrow columns need every pixel.
    static constexpr int kTitlePaddingX = 2;
    static constexpr int kTitlePaddingY = 6;

    // The narrowest cell that shows one level of a title in `font` with no
    // line cut: the width a column needs for the titles it holds alone.
    static int minimumCellWidth(const QString& text, const QFont& font);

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

    // The lines layout().cells[cellIndex] shows at its cell's present width.
    QStringList titleLines(int cellIndex) const;

signals:
    void rowHeightsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void measure();
    void measureOwn();
    int cellWidth(const HeaderCell& cell) const;
    // The wrapped lines of a cell in the width of its columns, kept until
    // the width, the titles or the font change: every column resized
    // measures the whole header again.
    const std::vector<std::string>& lines(std::size_t cellIndex) const;

    struct Wrapped {
        int width = -1;
        std::vector<std::string> lines;
    };

    HeaderLayout layout_;
    mutable std::vector<Wrapped> wrapped_;
    std::vector<int> rowHeights_;
    QPointer<const MultiLevelHeaderView> leader_;
    int coveredLeft_ = 0;
};

} // namespace lun7::ui
