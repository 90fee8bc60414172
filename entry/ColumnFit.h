#pragma once

#include <QString>

class QFont;

namespace lun7::ui {

// The width a column of a section grid needs, at least `storedWidth`: the
// widths kept with the form's description were chosen for another font, and
// a value cut off or a title word cut in two is worse than a wider grid.
// - A value column shows a ten-digit value (the most a cell takes when
//   typed) whole in `cellFont`, with the `decimals` its display format adds
//   after a ",", inside the margins the cell delegate keeps and the grid line.
// - The levels of `title` ("|"-separated) that stand in this column alone,
//   its lowest title and its number, show in `headerFont` without a line
//   cut, as MultiLevelHeaderView lays them out. The titles above them span
//   several columns as a rule and have their room.
int fittedColumnWidth(const QString& title, int storedWidth, const QFont& cellFont,
                      const QFont& headerFont, bool valueColumn, int decimals = 0);

} // namespace lun7::ui
