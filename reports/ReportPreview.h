#pragma once

#include "Document.h"

#include <QAbstractScrollArea>
#include <functional>

class QPainter;
class QPrinter;

namespace lun7::ui {

// Measures text with the fonts paintPage draws it in, so that what the
// layout breaks and places fits on every output alike (screen, printer, PDF).
reports::TextMeasure qtTextMeasure();

// Draws one sheet; the painter's unit is one millimetre from the sheet's top
// left corner.
void paintPage(QPainter& painter, const reports::DocumentPage& page);

// Prints the sheets of the printer's page range (all when it has none),
// each sheet on paper of its own size. False when the printer cannot be
// painted on.
bool printDocument(const reports::Document& document, QPrinter& printer);

// Writes the document as a PDF file, replacing an old one only once it is
// complete; false when the file cannot be written.
bool writePdf(const reports::Document& document, const QString& path, const QString& title);

// The preview of a document: its sheets one under the other on a grey
// ground, scrolled by the wheel, the scroll bars and the keys; Ctrl+wheel
// zooms. By default the sheets are as wide as the view but never larger than
// their real size (the protocol panel); the print preview chooses fit width,
// fit page or a percentage of the real size, and moves page by page with
// PgUp/PgDn. A click gives it the keyboard focus.
class ReportPreview : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode {
        FitWidth, // the widest sheet as wide as the view
        FitPage,  // the largest sheet whole in the view
        Percent,  // a percentage of the sheets' real size
    };

    explicit ReportPreview(QWidget* parent = nullptr);

    void setDocument(reports::Document document);
    void clear();
    const reports::Document& document() const { return document_; }

    // Pixels per millimetre the sheets are drawn at.
    double scale() const;
    // A factor over the fitted size (Ctrl+wheel in a fit mode); 1 fits.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);

    ZoomMode zoomMode() const { return mode_; }
    void setZoomMode(ZoomMode mode);
    // The size the sheets are shown at, in percent of their real size.
    double zoomPercent() const;
    // Shows the sheets at that percentage (10 to 800) of their real size.
    void setZoomPercent(double percent);
    // Ctrl+wheel, Ctrl+plus and Ctrl+minus: steps of 25 %, from a fit mode to
    // a percentage when leaveFitOnZoom is set, else as a factor over the fit.
    void zoomBy(double factor);
    void setLeaveFitOnZoom(bool leave) { leaveFitOnZoom_ = leave; }
    // Fit width shows the sheets at most at their real size (the protocol panel).
    void setFitAtMostRealSize(bool atMost);
    // A zoom keeps the place of the sheet on screen in view.
    void setKeepPlaceOnZoom(bool keep) { keepPlaceOnZoom_ = keep; }
    // PgUp/PgDn go to the previous/next sheet, Home/End to the first/last.
    void setPageKeys(bool pageKeys) { pageKeys_ = pageKeys; }

    // The sheet at the top of the view, counted from 0; -1 without sheets.
    int currentPage() const;
    // Scrolls so that the sheet's top stands at the top of the view.
    void showPage(int page);

signals:
    void currentPageChanged(int page);
    void zoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBars();
    void changeZoom(const std::function<void()>& change);
    QSize contentSize() const;      // pixels
    double pageTop(int page) const; // pixels from the content's top

    reports::Document document_;
    double zoom_ = 1;
    ZoomMode mode_ = ZoomMode::FitWidth;
    double percent_ = 100;
    bool leaveFitOnZoom_ = false;
    bool fitAtMostRealSize_ = true;
    bool pageKeys_ = false;
    bool keepPlaceOnZoom_ = false;
    int lastPage_ = -1;
    int askedPage_ = -1; // see currentPage
    int askedValue_ = 0;
};

} // namespace lun7::ui
