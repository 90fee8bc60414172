#include "ReportPreview.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <memory>

namespace lun7::ui {

using reports::Document;
using reports::DocumentPage;
using reports::TextStyle;

namespace {

// Text is drawn and measured in hundredths of a millimetre with fonts sized
// in those units: the measure then holds for any device and any zoom, and
// hinting, which would bend the widths to a screen's pixels, stays off.
constexpr double kUnitsPerMm = 100;

QFont fontOf(const TextStyle& style) {
    QFont font(QString::fromStdString(style.family));
    font.setPixelSize(std::max(1, qRound(style.size * 25.4 / 72 * kUnitsPerMm)));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The metrics of the styles a document uses; a layout has only a few.
class MetricsCache {
public:
    const QFontMetricsF& of(const TextStyle& style) {
        for (const auto& [s, m] : entries_)
            if (s == style)
                return m;
        entries_.emplace_back(style, QFontMetricsF(fontOf(style)));
        return entries_.back().second;
    }

private:
    std::vector<std::pair<TextStyle, QFontMetricsF>> entries_;
};

QPageLayout pageLayoutOf(const DocumentPage& page) {
    const QSizeF portrait(std::min(page.width, page.height), std::max(page.width, page.height));
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       page.width > page.height ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Paints the sheets first..last (counted from 0) on a paged device whose
// origin is the paper's corner, each on paper of its own size.
bool paintSheets(const Document& document, QPagedPaintDevice& device, int first, int last) {
    device.setPageLayout(pageLayoutOf(document.pages[static_cast<std::size_t>(first)]));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (int i = first; i <= last; ++i) {
        const DocumentPage& page = document.pages[static_cast<std::size_t>(i)];
        if (i > first) {
            device.setPageLayout(pageLayoutOf(page));
            device.newPage();
        }
        painter.save();
        const double pixelsPerMm = device.logicalDpiX() / 25.4;
        painter.scale(pixelsPerMm, device.logicalDpiY() / 25.4);
        paintPage(painter, page);
        painter.restore();
    }
    return painter.end();
}

} // namespace

reports::TextMeasure qtTextMeasure() {
    auto cache = std::make_shared<MetricsCache>();
    reports::TextMeasure m;
    m.width = [cache](std::string_view text, const TextStyle& style) {
        const auto utf8 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return cache->of(style).horizontalAdvance(utf8) / kUnitsPerMm;
    };
    m.lineHeight = [cache](const TextStyle& style) {
        return cache->of(style).lineSpacing() / kUnitsPerMm;
    };
    return m;
}

void paintPage(QPainter& painter, const DocumentPage& page) {
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(1 / kUnitsPerMm, 1 / kUnitsPerMm);
    painter.setPen(Qt::black);
    MetricsCache metrics;
    for (const auto& t : page.texts) {
        painter.setFont(fontOf(t.style));
        const QFontMetricsF& m = metrics.of(t.style);
        const double baseline = t.y * kUnitsPerMm + m.leading() / 2 + m.ascent();
        painter.drawText(QPointF(t.x * kUnitsPerMm, baseline), QString::fromStdString(t.text));
    }
    painter.restore();
}

bool printDocument(const Document& document, QPrinter& printer) {
    if (document.empty())
        return true;
    const int count = static_cast<int>(document.pages.size());
    int first = 0, last = count - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::min(printer.fromPage(), count) - 1;
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() : count, first + 1, count) - 1;
    }
    printer.setFullPage(true);
    return paintSheets(document, printer, first, last);
}

bool writePdf(const Document& document, const QString& path, const QString& title) {
    if (document.empty())
        return false;
    // Written beside the old file and renamed over it only when complete, so
    // a failure leaves the old PDF (or none), never a part of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("ЛУН-7"));
        if (!paintSheets(document, writer, 0, static_cast<int>(document.pages.size()) - 1)) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

// ---- ReportPreview ------------------------------------------------------------

namespace {
constexpr int kGap = 12;           // pixels between and around the sheets
constexpr double kMinScale = 0.5;  // pixels per millimetre, however narrow the view
constexpr double kZoomStep = 1.25; // one notch of Ctrl+wheel
} // namespace

ReportPreview::ReportPreview(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
}

void ReportPreview::setDocument(Document document) {
    document_ = std::move(document);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

void ReportPreview::clear() {
    setDocument({});
}

double ReportPreview::scale() const {
    double widest = 0;
    for (const auto& page : document_.pages)
        widest = std::max(widest, page.width);
    if (widest <= 0)
        return 1;
    // As wide as the view, but never larger than the sheet's real size: on a
    // wide screen the protocol reads like the printed page, not in poster type.
    const double real = logicalDpiX() / 25.4;
    const double fit = std::min((viewport()->width() - 2 * kGap) / widest, real);
    return std::max(kMinScale, fit * zoom_);
}

void ReportPreview::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, 0.25, 5.0);
    updateScrollBars();
    viewport()->update();
}

QSize ReportPreview::contentSize() const {
    const double s = scale();
    double width = 0, height = kGap;
    for (const auto& page : document_.pages) {
        width = std::max(width, page.width * s);
        height += page.height * s + kGap;
    }
    return {qCeil(width) + 2 * kGap, qCeil(height)};
}

void ReportPreview::updateScrollBars() {
    const QSize content = contentSize();
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(std::max(1, view.height() / 10));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(std::max(1, view.width() / 10));
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
}

void ReportPreview::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (document_.empty())
        return;
    const double s = scale();
    const QSize content = contentSize();
    const double left =
        std::max(0, (viewport()->width() - content.width()) / 2) - horizontalScrollBar()->value();
    double top = kGap - verticalScrollBar()->value();
    for (const auto& page : document_.pages) {
        const QRectF sheet(left + (content.width() - page.width * s) / 2, top, page.width * s,
                           page.height * s);
        top += sheet.height() + kGap;
        if (!sheet.intersects(QRectF(viewport()->rect())))
            continue;
        painter.fillRect(sheet.translated(3, 3), palette().shadow());
        painter.fillRect(sheet, Qt::white);
        painter.save();
        painter.setClipRect(sheet);
        painter.translate(sheet.topLeft());
        painter.scale(s, s);
        paintPage(painter, page);
        painter.restore();
    }
}

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportPreview::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const int notches = event->angleDelta().y() / 120;
        if (notches != 0)
            setZoom(zoom_ * std::pow(kZoomStep, notches));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ReportPreview::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QAbstractScrollArea::mousePressEvent(event);
}

void ReportPreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
    } else if (event->key() == Qt::Key_End) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

} // namespace lun7::ui
