#include "PrintPreviewDialog.h"

#include "ReportPreview.h"

#include <QDialog>
#include <QVBoxLayout>

namespace lun7::ui {

void showPrintPreview(QWidget* parent, reports::Document document, const QString& title) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* preview = new ReportPreview(&dialog);
    preview->setDocument(std::move(document));
    layout->addWidget(preview);
    dialog.resize(1000, 700);
    dialog.exec();
}

} // namespace lun7::ui
