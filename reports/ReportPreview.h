#pragma once

#include "Document.h"

#include <QAbstractScrollArea>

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
// ground, as wide as the view (Ctrl+wheel zooms), scrolled by the wheel,
// the scroll bars and the keys. A click gives it the keyboard focus.
class ReportPreview : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ReportPreview(QWidget* parent = nullptr);

    void setDocument(reports::Document document);
    void clear();
    const reports::Document& document() const { return document_; }

    // Pixels per millimetre the sheets are drawn at.
    double scale() const;
    // 1 fits the widest sheet to the view.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateScrollBars();
    QSize contentSize() const; // pixels

    reports::Document document_;
    double zoom_ = 1;
};

} // namespace lun7::ui
