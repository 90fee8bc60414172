#pragma once

#include "Document.h"

#include <QString>

class QWidget;

namespace lun7::ui {

// The modal preview of a printed document: page list, zoom (fit width, fit page, percentages,
// Ctrl+wheel), page navigation (PgUp/PgDn, Home/End), "Печать" (the system print dialog with a
// page range), "Сохранить в PDF" (a file dialog; vector text, fonts embedded), "Закрыть".
void showPrintPreview(QWidget* parent, reports::Document document, const QString& title);

} // namespace lun7::ui
