/*
 * Shows a reports::Document in a ReportPreview beside a list of its sheets, with a command bar for
 * printing, saving to PDF, moving between sheets and zooming. The preview holds the current sheet
 * and the zoom. Its currentPageChanged and zoomChanged signals drive showCurrentPage and showZoom,
 * which update the label, the buttons, the list and the zoom box under signal blockers so the
 * updates do not loop back. Printing goes through a QPrintDialog unless a sink installed with
 * setPrintDialogSink sets up the printer and decides whether to print. printTo and savePdf hand
 * the dialog's own copy of the document to printDocument and writePdf.
 */
#include "PrintPreviewDialog.h"

#include "ReportPreview.h"
#include "core/FileDialogs.h"
#include "core/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace lun7::ui {

namespace {

// One sink shared by every dialog for the whole run of the program, built on first use; while it
// is empty, printClick shows the real print dialog.
PrintPreviewDialog::PrintDialogSink& printSink() {
    static PrintPreviewDialog::PrintDialogSink sink;
    return sink;
}

// The zoom box's fixed choices: the two fits, then percentages.
const QString kFitWidth = QStringLiteral("По ширине");
// These texts must match the alternatives in the zoom box's validator pattern, and zoomChosen and
// showZoom compare against them to tell a fit from a percentage.
const QString kFitPage = QStringLiteral("Страница целиком");
// Each becomes an item such as "125%"; zoomChosen reads the number back by dropping the last
// character.
constexpr int kPercents[] = {50, 75, 100, 125, 150, 200, 300, 400};

// The folder a PDF was last saved to, offered again while the program runs.
QString& lastPdfFolder() {
    // Starts at the home folder and changes only after a PDF has been written successfully.
    static QString folder = QDir::homePath();
    return folder;
}

// A file name from the document's title: what a file system refuses becomes "_".
QString fileNameOf(const QString& title) {
    QString name = title.trimmed();
    // Backslash, slash, colon, asterisk, question mark, quote, angle brackets, pipe and control
    // characters 0–31 all become "_"; for example "Акт 1/2: итог" gives "Акт 1_2_ итог.pdf".
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")),
                 QStringLiteral("_"));
    // A title that is empty or only spaces still gives a usable name, "document.pdf".
    if (name.isEmpty())
        name = QStringLiteral("document");
    return name + QStringLiteral(".pdf");
}

// Shows the wait cursor while something slow runs.
class WaitCursor {
public:
    // Qt stacks override cursors, so each construction is paired with exactly one restore; copying
    // is deleted so no copy can restore a second time.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QToolButton* toolButton(QWidget* parent, const QString& text, const QString& name,
                        const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    // With tab focus only, clicking the button leaves keyboard focus where it was, for example on
    // the preview.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

// Returns the sink it replaced so a caller can put it back later; passing an empty function brings
// back the real print dialog.
PrintPreviewDialog::PrintDialogSink PrintPreviewDialog::setPrintDialogSink(PrintDialogSink sink) {
    PrintDialogSink previous = std::move(printSink());
    printSink() = std::move(sink);
    return previous;
}

PrintPreviewDialog::PrintPreviewDialog(reports::Document document, const QString& title,
                                       QWidget* parent)
    : QDialog(parent), document_(std::move(document)), title_(title) {
    setObjectName(QStringLiteral("PrintPreviewDialog"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Предварительный просмотр")
                                   : QStringLiteral("Предварительный просмотр — ") + title);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    // The command bar: print and save, page navigation, zoom, close.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    auto* print = toolButton(this, QStringLiteral("Печать"), QStringLiteral("printButton"),
                             QStringLiteral("Напечатать документ (Ctrl+P)"));
    auto* pdf = toolButton(this, QStringLiteral("Сохранить в PDF"), QStringLiteral("pdfButton"),
                           QStringLiteral("Сохранить документ в файл PDF (Ctrl+S)"));
    first_ = toolButton(this, QStringLiteral("|◀"), QStringLiteral("firstPage"),
                        QStringLiteral("Первый лист (Home)"));
    previous_ = toolButton(this, QStringLiteral("◀"), QStringLiteral("previousPage"),
                           QStringLiteral("Предыдущий лист (PgUp)"));
    pageLabel_ = new QLabel(this);
    pageLabel_->setObjectName(QStringLiteral("pageLabel"));
    pageLabel_->setAlignment(Qt::AlignCenter);
    // Wide enough for three-digit sheet numbers, so the bar does not shift as the label changes.
    pageLabel_->setMinimumWidth(
        pageLabel_->fontMetrics().horizontalAdvance(QStringLiteral("Лист 000 из 000")) + 8);
    next_ = toolButton(this, QStringLiteral("▶"), QStringLiteral("nextPage"),
                       QStringLiteral("Следующий лист (PgDn)"));
    last_ = toolButton(this, QStringLiteral("▶|"), QStringLiteral("lastPage"),
                       QStringLiteral("Последний лист (End)"));
    auto* zoomOut = toolButton(this, QStringLiteral("−"), QStringLiteral("zoomOut"),
                               QStringLiteral("Уменьшить (Ctrl+минус)"));
    zoomBox_ = new QComboBox(this);
    zoomBox_->setObjectName(QStringLiteral("zoomBox"));
    zoomBox_->setEditable(true);
    // Typed values are never added to the list, so findText can only match the fixed choices.
    zoomBox_->setInsertPolicy(QComboBox::NoInsert);
    zoomBox_->setToolTip(QStringLiteral("Масштаб (Ctrl+колесо мыши)"));
    zoomBox_->addItem(kFitWidth);
    zoomBox_->addItem(kFitPage);
    for (int p : kPercents)
        zoomBox_->addItem(QString::number(p) + QLatin1Char('%'));
    // Accepts a fit's name, or one to three digits optionally followed by spaces and a percent
    // sign, such as "80 %".
    zoomBox_->lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("По ширине|Страница целиком|\\d{1,3}\\s*%?")), zoomBox_));
    zoomBox_->setMinimumContentsLength(16);
    auto* zoomIn = toolButton(this, QStringLiteral("+"), QStringLiteral("zoomIn"),
                              QStringLiteral("Увеличить (Ctrl+плюс)"));
    auto* close = toolButton(this, QStringLiteral("Закрыть"), QStringLiteral("closeButton"),
                             QStringLiteral("Закрыть просмотр (Esc)"));
    bar->addWidget(print);
    bar->addWidget(pdf);
    bar->addSpacing(16);
    bar->addWidget(first_);
    bar->addWidget(previous_);
    bar->addWidget(pageLabel_);
    bar->addWidget(next_);
    bar->addWidget(last_);
    bar->addSpacing(16);
    bar->addWidget(zoomOut);
    bar->addWidget(zoomBox_);
    bar->addWidget(zoomIn);
    bar->addStretch(1);
    bar->addWidget(close);

    pageList_ = new QListWidget(this);
    pageList_->setObjectName(QStringLiteral("pageList"));
    pageList_->setToolTip(QStringLiteral("Листы документа"));
    // One list row per sheet, so a row index equals the preview's 0-based page index.
    const int count = static_cast<int>(document_.pages.size());
    for (int i = 0; i < count; ++i)
        pageList_->addItem(QStringLiteral("Лист %1").arg(i + 1));
    pageList_->setFixedWidth(
        pageList_->fontMetrics().horizontalAdvance(QStringLiteral("Лист 0000")) + 40);

    preview_ = new ReportPreview(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFitAtMostRealSize(false);
    preview_->setLeaveFitOnZoom(true);
    preview_->setPageKeys(true);
    preview_->setKeepPlaceOnZoom(true);
    // The dialog keeps its own document_ for printing and saving, and for counting sheets.
    preview_->setDocument(document_);

    auto* body = new QHBoxLayout;
    body->addWidget(pageList_);
    body->addWidget(preview_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(body, 1);

    // With no sheets, printing, saving and the list are disabled; showCurrentPage(-1) below
    // disables the navigation buttons.
    const bool any = count > 0;
    for (QWidget* w : {static_cast<QWidget*>(print), static_cast<QWidget*>(pdf),
                       static_cast<QWidget*>(pageList_)})
        w->setEnabled(any);

    connect(print, &QToolButton::clicked, this, &PrintPreviewDialog::printClick);
    connect(pdf, &QToolButton::clicked, this, &PrintPreviewDialog::savePdfClick);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(first_, &QToolButton::clicked, this, [this] { preview_->showPage(0); });
    connect(previous_, &QToolButton::clicked, this,
            [this] { preview_->showPage(preview_->currentPage() - 1); });
    connect(next_, &QToolButton::clicked, this,
            [this] { preview_->showPage(preview_->currentPage() + 1); });
    connect(last_, &QToolButton::clicked, this, [this] {
        // The last sheet's index is the count minus one.
        preview_->showPage(static_cast<int>(preview_->document().pages.size()) - 1);
    });
    connect(zoomIn, &QToolButton::clicked, this, [this] { preview_->zoomBy(1.25); });
    // Dividing by the same factor undoes one step in: 100% goes to 125% and back to 100%.
    connect(zoomOut, &QToolButton::clicked, this, [this] { preview_->zoomBy(1 / 1.25); });
    connect(zoomBox_, &QComboBox::activated, this, &PrintPreviewDialog::zoomChosen);
    connect(zoomBox_->lineEdit(), &QLineEdit::returnPressed, this, &PrintPreviewDialog::zoomTyped);
    connect(preview_, &ReportPreview::zoomChanged, this, &PrintPreviewDialog::showZoom);
    connect(preview_, &ReportPreview::currentPageChanged, this,
            &PrintPreviewDialog::showCurrentPage);
    // The row is -1 when nothing is selected. Comparing with the current page skips asking the
    // preview again for the sheet it already shows.
    connect(pageList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != preview_->currentPage())
            preview_->showPage(row);
    });

    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        // Window context makes the keys work whichever child of the dialog has focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    shortcut(QKeySequence::Print, [this] { printClick(); });
    shortcut(QKeySequence::Save, [this] { savePdfClick(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { preview_->zoomBy(1.25); });
    // The plus sign shares a key with "=" on common keyboard layouts, so Ctrl+= zooms in as well.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { preview_->zoomBy(1.25); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { preview_->zoomBy(1 / 1.25); });

    // Most of the screen: a landscape sheet of the form reads at its width.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Nine tenths of the free screen area: 1920×1040 gives 1728×936.
        resize(area.width() * 9 / 10, area.height() * 9 / 10);
    } else {
        // Used when there is neither a parent's screen nor a primary screen.
        resize(1100, 750);
    }
    // Page -1 shows "Нет листов" and disables all four navigation buttons.
    showCurrentPage(count > 0 ? 0 : -1);
    showZoom();
    preview_->setFocus();
}

void PrintPreviewDialog::showCurrentPage(int page) {
    const int count = static_cast<int>(document_.pages.size());
    pageLabel_->setText(count == 0 ? QStringLiteral("Нет листов")
                                   : QStringLiteral("Лист %1 из %2").arg(page + 1).arg(count));
    first_->setEnabled(page > 0);
    previous_->setEnabled(page > 0);
    // With 3 sheets on index 2, 2 + 1 < 3 fails, so Next and Last are disabled.
    next_->setEnabled(page >= 0 && page + 1 < count);
    last_->setEnabled(page >= 0 && page + 1 < count);
    if (page >= 0 && pageList_->currentRow() != page) {
        // Without the blocker, setCurrentRow would emit currentRowChanged and send the page back
        // to the preview.
        const QSignalBlocker block(pageList_);
        pageList_->setCurrentRow(page);
    }
}

void PrintPreviewDialog::zoomChosen(int index) {
    const QString text = zoomBox_->itemText(index);
    if (text == kFitWidth)
        preview_->setZoomMode(ReportPreview::ZoomMode::FitWidth);
    else if (text == kFitPage)
        preview_->setZoomMode(ReportPreview::ZoomMode::FitPage);
    else
        preview_->setZoomPercent(QStringView(text).chopped(1).toDouble());
    // Focus goes back to the preview so its page keys work again after using the box.
    preview_->setFocus();
}

void PrintPreviewDialog::zoomTyped() {
    QString text = zoomBox_->currentText().trimmed();
    // An exact match with an item acts as choosing it, so a typed fit name or "150%" takes the
    // same path.
    const int index = zoomBox_->findText(text);
    if (index >= 0) {
        zoomChosen(index);
        return;
    }
    // "80 %" becomes "80 ", then "80" after trimming, giving 80; zero, negative or unreadable
    // input only puts the current zoom back in the box.
    text.remove(QLatin1Char('%'));
    bool ok = false;
    const double percent = text.trimmed().toDouble(&ok);
    if (ok && percent > 0)
        preview_->setZoomPercent(percent);
    else
        showZoom();
    preview_->setFocus();
}

// The zoom box names the fit in use, or the percentage shown.
void PrintPreviewDialog::showZoom() {
    QString text;
    switch (preview_->zoomMode()) {
    case ReportPreview::ZoomMode::FitWidth:
        text = kFitWidth;
        break;
    case ReportPreview::ZoomMode::FitPage:
        text = kFitPage;
        break;
    case ReportPreview::ZoomMode::Percent:
        // The percentage is rounded: 156.25 shows as "156%", which is no item, so it becomes the
        // edit text.
        text = QString::number(std::lround(preview_->zoomPercent())) + QLatin1Char('%');
        break;
    }
    // Blocked so that setting the box's text does not trigger zoomChosen or zoomTyped.
    const QSignalBlocker block(zoomBox_);
    const int index = zoomBox_->findText(text);
    if (index >= 0)
        zoomBox_->setCurrentIndex(index);
    else
        zoomBox_->setEditText(text);
}

bool PrintPreviewDialog::printTo(QPrinter& printer) const {
    // "Current page" becomes a one-sheet range with the 1-based number: the preview on index 4
    // prints from 5 to 5.
    if (printer.printRange() == QPrinter::CurrentPage) {
        // The sheet on screen, as a one-sheet range.
        const int page = preview_->currentPage() + 1;
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(page, page);
    }
    // The cursor is restored when the function returns, even if printing throws.
    const WaitCursor wait;
    return printDocument(document_, printer);
}

bool PrintPreviewDialog::savePdf(const QString& path) const {
    const WaitCursor wait;
    return writePdf(document_, path, title_);
}

void PrintPreviewDialog::printClick() {
    if (document_.empty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title_);
    // From/to 0 means no range is set in advance; setMinMax below limits what the user can enter
    // to 1 through the number of sheets.
    printer.setFromTo(0, 0);
    bool accepted = false;
    // An installed sink gets the printer in place of the dialog, and its result decides whether
    // printing happens.
    if (printSink()) {
        accepted = printSink()(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Печать"));
        dialog.setMinMax(1, static_cast<int>(document_.pages.size()));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;
    // A false result from printTo is reported to the user as the printer being unavailable.
    if (!printTo(printer))
        showMessage(this, Message::error("Не удалось напечатать документ: принтер недоступен."));
}

void PrintPreviewDialog::savePdfClick() {
    if (document_.empty())
        return;
    const auto chosen =
        askFileToSave(this, QStringLiteral("Сохранить в PDF"), lastPdfFolder().toStdString(),
                      fileNameOf(title_), QStringLiteral("Файлы PDF (*.pdf)"));
    if (!chosen)
        return;
    QString path = QString::fromStdString(chosen->string());
    // ".pdf" is added only when the chosen name has no suffix at all; "отчёт.txt" keeps its own.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    if (!savePdf(path)) {
        showMessage(this, Message::error("Не удалось записать файл " + path.toStdString() +
                                         ". Проверьте, что папка существует, доступна для "
                                         "записи и на диске есть место, и что файл не открыт "
                                         "в другой программе."));
        return;
    }
    // Only the folder of a file that was written is remembered for the next save.
    lastPdfFolder() = QFileInfo(path).absolutePath();
}

// Takes the document by value and shows the dialog modally to the whole application, returning
// once it is closed.
void showPrintPreview(QWidget* parent, reports::Document document, const QString& title) {
    PrintPreviewDialog dialog(std::move(document), title, parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
}

} // namespace lun7::ui
