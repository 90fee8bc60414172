#pragma once

#include "Document.h"

#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPrinter;
class QToolButton;

namespace lun7::ui {

class ReportPreview;

// The modal preview of a printed document: page list, zoom (fit width, fit page, percentages,
// Ctrl+wheel), page navigation (PgUp/PgDn, Home/End), "Печать" (the system print dialog with a
// page range), "Сохранить в PDF" (a file dialog; vector text, fonts embedded), "Закрыть".
void showPrintPreview(QWidget* parent, reports::Document document, const QString& title);

// The window showPrintPreview opens; the window tests build it themselves.
class PrintPreviewDialog : public QDialog {
    Q_OBJECT
public:
    PrintPreviewDialog(reports::Document document, const QString& title, QWidget* parent = nullptr);

    ReportPreview* preview() const { return preview_; }
    QListWidget* pageList() const { return pageList_; }
    QComboBox* zoomBox() const { return zoomBox_; }
    QLabel* pageLabel() const { return pageLabel_; }

    // Prints the sheets of the printer's range (all, a page range, or the
    // sheet on screen); false when the printer cannot be painted on.
    bool printTo(QPrinter& printer) const;
    // Writes the document as PDF; false when the file cannot be written.
    bool savePdf(const QString& path) const;

    // "Печать": the system print dialog, then printTo; a failure is told.
    void printClick();
    // "Сохранить в PDF": asks for the file, then savePdf; a failure is told.
    void savePdfClick();

    // The window tests answer the print dialog instead of the user: the sink
    // sets up the printer (file, range) and returns whether to print.
    using PrintDialogSink = std::function<bool(QPrinter&)>;
    static PrintDialogSink setPrintDialogSink(PrintDialogSink sink);

private:
    void showCurrentPage(int page);
    void zoomChosen(int index);
    void zoomTyped();
    void showZoom();

    reports::Document document_; // also in the preview; kept for printing
    QString title_;
    ReportPreview* preview_ = nullptr;
    QListWidget* pageList_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QToolButton* first_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* last_ = nullptr;
};

} // namespace lun7::ui
