#include "ColumnFit.h"

#include "MultiLevelHeaderView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace lun7::ui {

namespace {

constexpr int kValueCharacters = 10;
// A column a little too narrow for a word of its caption is widened rather
// than the word hyphenated: up to this share of its described width.
constexpr double kWidenForWholeWord = 1.25;

// The widest word of a caption level, with the header's padding.
int widestWord(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return static_cast<int>(std::ceil(widest)) + MultiLevelHeaderView::kTitlePaddingX;
}

int valueWidth(const QFont& font, int decimals) {
    const QFontMetricsF metrics(font);
    // Digits are as a rule all equally wide; should they not be, the widest counts.
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    QString shown(kValueCharacters, widest);
    if (decimals > 0)
        shown += QLatin1Char(',') + QString(decimals, widest);
    const qreal text = metrics.horizontalAdvance(shown);
    // QStyledItemDelegate keeps this margin on either side of the text, and
    // QTableView takes one pixel of the column for its grid line.
    const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    return static_cast<int>(std::ceil(text)) + 2 * margin + 1;
}

} // namespace

int fittedColumnWidth(const QString& title, int storedWidth, const QFont& cellFont,
                      const QFont& headerFont, bool valueColumn, int decimals) {
    int width = storedWidth;
    if (valueColumn)
        width = std::max(width, valueWidth(cellFont, decimals));
    const QStringList levels = title.split(QLatin1Char('|'));
    for (qsizetype i = std::max<qsizetype>(0, levels.size() - 2); i < levels.size(); ++i) {
        width = std::max(width, MultiLevelHeaderView::minimumCellWidth(levels[i], headerFont));
        const int whole = widestWord(levels[i], headerFont);
        if (whole > width && whole <= storedWidth * kWidenForWholeWord)
            width = whole;
    }
    return width;
}

} // namespace lun7::ui
