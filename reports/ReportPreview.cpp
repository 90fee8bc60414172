#include "ReportPreview.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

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

// The fonts and metrics of the styles a document uses (a layout has only a
// few), and the widths of the texts measured, which a table repeats a lot.
class MetricsCache {
public:
    struct Entry {
        TextStyle style;
        QFont font;
        QFontMetricsF metrics;
        std::unordered_map<std::string, double> widths; // in kUnitsPerMm
    };

    Entry& of(const TextStyle& style) {
        if (last_ && last_->style == style)
            return *last_;
        for (auto& e : entries_)
            if (e->style == style)
                return *(last_ = e.get());
        const QFont font = fontOf(style);
        entries_.push_back(std::make_unique<Entry>(Entry{style, font, QFontMetricsF(font), {}}));
        return *(last_ = entries_.back().get());
    }

    double width(std::string_view text, const TextStyle& style) {
        Entry& e = of(style);
        const auto it = e.widths.find(std::string(text));
        if (it != e.widths.end())
            return it->second;
        const double w = e.metrics.horizontalAdvance(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        e.widths.emplace(std::string(text), w);
        return w;
    }

private:
    std::vector<std::unique_ptr<Entry>> entries_;
    Entry* last_ = nullptr;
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
        return cache->width(text, style) / kUnitsPerMm;
    };
    m.lineHeight = [cache](const TextStyle& style) {
        return cache->of(style).metrics.lineSpacing() / kUnitsPerMm;
    };
    return m;
}

namespace {

// Frames are thin lines, as a printed form draws them.
constexpr double kFrameWidth = 0.2; // millimetres

QRectF unitsRect(double x, double y, double width, double height) {
    return {x * kUnitsPerMm, y * kUnitsPerMm, width * kUnitsPerMm, height * kUnitsPerMm};
}

// The dark modules as one path of squares (runs of a row joined), filled at
// once: no seams between modules at any resolution, and a small PDF.
void paintBarcode(QPainter& painter, const reports::PlacedBarcode& barcode) {
    const reports::QrSymbol& qr = *barcode.symbol;
    const double module = barcode.size / (qr.size + 2 * reports::kQrQuietZone);
    const double left = barcode.x + reports::kQrQuietZone * module;
    const double top = barcode.y + reports::kQrQuietZone * module;
    painter.fillRect(unitsRect(barcode.x, barcode.y, barcode.size, barcode.size), Qt::white);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int r = 0; r < qr.size; ++r) {
        for (int c = 0; c < qr.size;) {
            if (!qr.dark(r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end < qr.size && qr.dark(r, end))
                ++end;
            path.addRect(
                unitsRect(left + c * module, top + r * module, (end - c) * module, module));
            c = end;
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(path, Qt::black);
    painter.restore();
}

} // namespace

void paintPage(QPainter& painter, const DocumentPage& page) {
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(1 / kUnitsPerMm, 1 / kUnitsPerMm);
    // Grey grounds first, so that no ground covers a neighbour's frame.
    for (const auto& r : page.rects)
        if (r.shade) {
            const int grey = qBound(0, qRound(*r.shade * 255), 255);
            painter.fillRect(unitsRect(r.x, r.y, r.width, r.height), QColor(grey, grey, grey));
        }
    QPen frame(Qt::black, kFrameWidth * kUnitsPerMm);
    frame.setJoinStyle(Qt::MiterJoin);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    for (const auto& r : page.rects)
        if (r.frame)
            painter.drawRect(unitsRect(r.x, r.y, r.width, r.height));
    painter.setPen(Qt::black);
    MetricsCache metrics;
    for (const auto& t : page.texts) {
        const MetricsCache::Entry& e = metrics.of(t.style);
        painter.setFont(e.font);
        const double baseline = t.y * kUnitsPerMm + e.metrics.leading() / 2 + e.metrics.ascent();
        painter.drawText(QPointF(t.x * kUnitsPerMm, baseline), QString::fromStdString(t.text));
    }
    for (const auto& b : page.barcodes)
        if (b.symbol && b.symbol->size > 0)
            paintBarcode(painter, b);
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
constexpr double kMinPercent = 10;
constexpr double kMaxPercent = 800;
} // namespace

ReportPreview::ReportPreview(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
}

void ReportPreview::setDocument(Document document) {
    document_ = std::move(document);
    askedPage_ = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    lastPage_ = -2; // tell the page even when it is the first again
    scrollContentsBy(0, 0);
}

void ReportPreview::clear() {
    setDocument({});
}

double ReportPreview::scale() const {
    const double real = logicalDpiX() / 25.4;
    if (mode_ == ZoomMode::Percent)
        return real * percent_ / 100;
    double widest = 0, tallest = 0;
    for (const auto& page : document_.pages) {
        widest = std::max(widest, page.width);
        tallest = std::max(tallest, page.height);
    }
    if (widest <= 0)
        return 1;
    double fit = (viewport()->width() - 2 * kGap) / widest;
    if (mode_ == ZoomMode::FitPage)
        fit = std::min(fit, (viewport()->height() - 2 * kGap) / tallest);
    // On a wide screen the protocol reads like the printed page, not in poster type.
    else if (fitAtMostRealSize_)
        fit = std::min(fit, real);
    return std::max(kMinScale, fit * zoom_);
}

void ReportPreview::setZoom(double zoom) {
    changeZoom([&] { zoom_ = std::clamp(zoom, 0.25, 5.0); });
}

void ReportPreview::setZoomMode(ZoomMode mode) {
    changeZoom([&] {
        mode_ = mode;
        zoom_ = 1;
    });
}

double ReportPreview::zoomPercent() const {
    return scale() / (logicalDpiX() / 25.4) * 100;
}

void ReportPreview::setZoomPercent(double percent) {
    changeZoom([&] {
        mode_ = ZoomMode::Percent;
        percent_ = std::clamp(percent, kMinPercent, kMaxPercent);
        zoom_ = 1;
    });
}

void ReportPreview::zoomBy(double factor) {
    if (mode_ == ZoomMode::Percent || leaveFitOnZoom_)
        setZoomPercent(zoomPercent() * factor);
    else
        setZoom(zoom_ * factor);
}

void ReportPreview::setFitAtMostRealSize(bool atMost) {
    changeZoom([&] { fitAtMostRealSize_ = atMost; });
}

// Applies a change of the zoom; with keepPlaceOnZoom the view stays on the
// same place of the sheet it shows, else the scroll bar keeps its value.
void ReportPreview::changeZoom(const std::function<void()>& change) {
    const int page = keepPlaceOnZoom_ ? currentPage() : -1;
    double fraction = 0; // of the sheet's height above the view's top
    if (page >= 0)
        fraction = (verticalScrollBar()->value() - pageTop(page)) /
                   (document_.pages[static_cast<std::size_t>(page)].height * scale());
    change();
    updateScrollBars();
    if (page >= 0)
        verticalScrollBar()->setValue(
            qRound(pageTop(page) +
                   fraction * document_.pages[static_cast<std::size_t>(page)].height * scale()));
    viewport()->update();
    emit zoomChanged();
}

double ReportPreview::pageTop(int page) const {
    const double s = scale();
    double top = kGap;
    for (int i = 0; i < page; ++i)
        top += document_.pages[static_cast<std::size_t>(i)].height * s + kGap;
    return top - kGap;
}

int ReportPreview::currentPage() const {
    if (document_.empty())
        return -1;
    // A sheet asked for that the scroll range could not bring to the top
    // (the last ones) stays the current one while the view stays put.
    if (askedPage_ >= 0 && verticalScrollBar()->value() == askedValue_)
        return askedPage_;
    const double s = scale();
    // The sheet whose area holds a point a little below the view's top.
    const double probe = verticalScrollBar()->value() + std::min(viewport()->height() / 3, 40);
    double bottom = kGap;
    for (std::size_t i = 0; i < document_.pages.size(); ++i) {
        bottom += document_.pages[i].height * s + kGap;
        if (probe < bottom)
            return static_cast<int>(i);
    }
    return static_cast<int>(document_.pages.size()) - 1;
}

void ReportPreview::showPage(int page) {
    if (document_.empty())
        return;
    page = std::clamp(page, 0, static_cast<int>(document_.pages.size()) - 1);
    askedPage_ = -1;
    verticalScrollBar()->setValue(static_cast<int>(pageTop(page)));
    if (currentPage() != page) {
        askedPage_ = page;
        askedValue_ = verticalScrollBar()->value();
        lastPage_ = page;
        emit currentPageChanged(page);
    }
}

void ReportPreview::scrollContentsBy(int dx, int dy) {
    QAbstractScrollArea::scrollContentsBy(dx, dy);
    const int page = currentPage();
    if (page != lastPage_) {
        lastPage_ = page;
        emit currentPageChanged(page);
    }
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
            zoomBy(std::pow(kZoomStep, notches));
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
    const int last = static_cast<int>(document_.pages.size()) - 1;
    if (pageKeys_ && event->modifiers() == Qt::NoModifier && last >= 0) {
        switch (event->key()) {
        case Qt::Key_PageDown:
            showPage(std::min(last, currentPage() + 1));
            return;
        case Qt::Key_PageUp:
            // Within a tall sheet the first PgUp goes to its top.
            showPage(verticalScrollBar()->value() > pageTop(currentPage()) + 1
                         ? currentPage()
                         : std::max(0, currentPage() - 1));
            return;
        case Qt::Key_Home:
            showPage(0);
            return;
        case Qt::Key_End:
            showPage(last);
            return;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
    } else if (event->key() == Qt::Key_End) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

} // namespace lun7::ui
