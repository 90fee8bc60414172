/*
 * Shows the control protocol as a laid-out preview and makes its printed entries selectable.
 * showProtocol or showProtocolOfAll fetch the records, showRows lays them out with the layout
 * file, and mapEntries matches each record to the placed lines of its band, giving areas_ in sheet
 * millimetres. areaInViewport turns those areas into viewport pixels for clicks, scrolling and the
 * EntryHighlight overlay, which reads current_ and areas_ directly. Mouse and key events reach the
 * panel through its event filter on the preview and its viewport. Double-click or Enter emits
 * entryActivated; the tool bar's print and export actions are enabled only while a document is
 * shown.
 */
#include "ProtocolPanel.h"

#include "core/Message.h"
#include "core/MessageBox.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Value.h"
#include "reports/Document.h"
#include "reports/Layout.h"
#include "reports/ReportPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace lun7::ui {

namespace {
// Used as the print job name and as the PDF title.
const QString kTitle = QStringLiteral("Отчет об ошибках");

// The line that opens an entry's band in the protocol's layout.
constexpr std::string_view kFormulaLine = "Формула контроля: ";
constexpr std::string_view kErrorLine = "Ошибка: ";

// Pixels around the sheets of the preview, as ReportPreview lays them out.
constexpr int kSheetGap = 12;

// Strips spaces only, not tabs or line breaks, so placed lines compare with the record texts
// regardless of the padding the layout adds.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

// The frame around the current entry, drawn over the preview's sheets.
class EntryHighlight : public QWidget {
public:
    // Mouse events pass through the overlay to the viewport, so the panel's event filter still
    // sees the clicks that choose entries.
    EntryHighlight(ProtocolPanel* panel, QWidget* viewport) : QWidget(viewport), panel_(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // An entry that runs over a page break has one area per sheet, so every area of the current
    // entry gets a translucent fill (alpha 40 of the highlight colour) and a frame. The rectangle
    // is shrunk by one pixel so the pen stays inside it.
    void paintEvent(QPaintEvent*) override {
        if (panel_->current_ < 0)
            return;
        QPainter painter(this);
        const QColor colour = palette().color(QPalette::Highlight);
        QColor fill = colour;
        fill.setAlpha(40);
        for (const auto& area : panel_->areas_)
            if (area.entry == panel_->current_) {
                const QRect r = panel_->areaInViewport(area);
                painter.fillRect(r, fill);
                painter.setPen(colour);
                painter.drawRect(r.adjusted(0, 0, -1, -1));
            }
    }

private:
    ProtocolPanel* panel_;
};

// The preview and its viewport are both filtered: the viewport for resizes and mouse presses, the
// preview itself for keys.
ProtocolPanel::ProtocolPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Panel_ReportVerification"));

    toolBar_ = new QToolBar(this);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setIconSize(QSize(16, 16));
    const auto icon = [this](const char* theme, QStyle::StandardPixmap fallback) {
        return QIcon::fromTheme(QString::fromLatin1(theme), style()->standardIcon(fallback));
    };
    print_ = toolBar_->addAction(icon("document-print", QStyle::SP_FileIcon),
                                 QStringLiteral("Печать"), this, &ProtocolPanel::printClick);
    exportText_ = toolBar_->addAction(icon("text-x-generic", QStyle::SP_FileIcon),
                                      QStringLiteral("Экспорт в текст"), this,
                                      &ProtocolPanel::exportTextClick);
    exportPdf_ =
        toolBar_->addAction(icon("document-save-as", QStyle::SP_DialogSaveButton),
                            QStringLiteral("Экспорт в PDF"), this, &ProtocolPanel::exportPdfClick);
    toolBar_->addSeparator();
    close_ = toolBar_->addAction(icon("window-close", QStyle::SP_DialogCloseButton),
                                 QStringLiteral("Закрыть"), this, &ProtocolPanel::closeClick);

    preview_ = new ReportPreview(this);
    preview_->installEventFilter(this);
    preview_->viewport()->installEventFilter(this);
    // The overlay is a child of the viewport; the Resize case of eventFilter keeps it the
    // viewport's size.
    highlight_ = new EntryHighlight(this, preview_->viewport());
    // Areas are recomputed from the scroll positions on each paint, so scrolling only needs a
    // repaint of the frame.
    const auto repaint = [this] { highlight_->update(); };
    connect(preview_->verticalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    connect(preview_->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(preview_, 1);
    updateActions();
}

bool ProtocolPanel::showProtocol(db::Connection& conn, const std::filesystem::path& programDir,
                                 std::int64_t institution, int form) {
    // The form goes to the query as decimal text, as the protocol has always
    // been asked for it; the query compares it as a number.
    db::Statement query = conn.query("Q_Err_Rep");
    query.bind(":ID", institution).bind(":ID_FORM", std::to_string(form));
    const db::RowSet rows = query.fetchAll();
    // The printed protocol entries are read only when the query returned records; an empty result
    // goes straight to showRows, which hides the panel.
    return showRows(rows, programDir,
                    rows.rows.empty() ? control::Protocol()
                                      : control::readPrintedProtocol(conn, institution, form));
}

bool ProtocolPanel::showProtocolOfAll(db::Connection& conn, const std::filesystem::path& programDir,
                                      int form) {
    db::Statement query = conn.query("Q_Err_Rep_All_OU");
    query.bind(":ID_FORM", std::to_string(form));
    const db::RowSet rows = query.fetchAll();
    return showRows(rows, programDir,
                    rows.rows.empty() ? control::Protocol()
                                      : control::readPrintedProtocol(conn, std::nullopt, form));
}

bool ProtocolPanel::showRows(const db::RowSet& rows, const std::filesystem::path& programDir,
                             control::Protocol entries) {
    if (rows.rows.empty()) {
        clear();
        hide();
        return false;
    }
    // The layout is loaded and laid out before any member changes, so if either throws the panel
    // keeps its previous document and entries.
    const reports::Layout layout = reports::loadLayout(programDir / kLayoutFile);
    reports::Document document = reports::layoutDocument(
        layout, {reports::dataSetFromRows(kDataSource, rows)}, qtTextMeasure());
    programDir_ = programDir;
    preview_->setDocument(std::move(document));
    entries_ = std::move(entries);
    // Must follow setDocument, because mapEntries searches the newly laid-out pages.
    mapEntries(rows);
    current_ = -1;
    // The first entry is chosen and scrolled into view whenever there is one.
    setCurrentEntry(entries_.empty() ? -1 : 0);
    updateActions();
    show();
    return true;
}

void ProtocolPanel::clear() {
    preview_->clear();
    entries_.clear();
    areas_.clear();
    current_ = -1;
    highlight_->update();
    updateActions();
}

// Sets areas_ by walking the placed texts of every page in order. A text that is a prefix of the
// next record's formula line opens that record. A text contained in the current record's formula
// or error line, or equal to its code name, continues it; anything else, such as a heading, ends
// it. For example, "Формула контроля: Графа 5" opens record 0, and a wrapped "строка 01 ..." found
// in its formula stays with it.
void ProtocolPanel::mapEntries(const db::RowSet& rows) {
    areas_.clear();
    // The entries must be the printed records, one for one.
    const int nameField = rows.column("err_name");
    const int valueField = rows.column("err_value");
    const int kodField = rows.column("KOD_NAME");
    // When the records lack err_name, differ in count, or differ in any name, entries_ is emptied,
    // so nothing becomes clickable and areas_ stays empty.
    bool same = nameField >= 0 && entries_.size() == rows.rows.size();
    for (std::size_t i = 0; same && i < entries_.size(); ++i)
        same = db::toText(rows.rows[i][std::size_t(nameField)]) == entries_[i].name;
    if (!same) {
        entries_.clear();
        return;
    }
    // Each record's band, as the layout prints it: its formula line opens
    // it, and lines that are part of its texts follow; a heading ends it.
    struct Band {
        std::string formula, error, kod;
    };
    std::vector<Band> bands;
    for (const auto& row : rows.rows)
        bands.push_back({std::string(kFormulaLine) + db::toText(row[std::size_t(nameField)]),
                         std::string(kErrorLine) +
                             (valueField >= 0 ? db::toText(row[std::size_t(valueField)]) : ""),
                         kodField >= 0 ? db::toText(row[std::size_t(kodField)]) : ""});
    const auto& pages = preview_->document().pages;
    std::size_t next = 0;
    int current = -1;
    // area is reset on each page while current carries over, so a band continued on the next sheet
    // starts a second area there.
    for (std::size_t p = 0; p < pages.size(); ++p) {
        EntryArea* area = nullptr;
        for (const auto& text : pages[p].texts) {
            const std::string_view t = trimmed(text.text);
            if (t.empty())
                continue;
            if (next < bands.size() && bands[next].formula.compare(0, t.size(), t) == 0) {
                current = static_cast<int>(next++);
            } else if (current < 0 ||
                       (bands[std::size_t(current)].formula.find(t) == std::string::npos &&
                        bands[std::size_t(current)].error.find(t) == std::string::npos &&
                        bands[std::size_t(current)].kod != t)) {
                // Skips the text and closes the band, so later lines are ignored until the next
                // formula line matches.
                current = -1;
                area = nullptr;
                continue;
            }
            // The width assumes the right margin equals the left: a text at x 20 on a 210 mm sheet
            // gives a 170 mm band.
            if (!area || area->entry != current) {
                // The band spans the text area: the margins are those of its left edge.
                areas_.push_back(
                    {current, static_cast<int>(p), text.x, text.y, pages[p].width - 2 * text.x, 0});
                area = &areas_.back();
            }
            // Grows the band down to the bottom of its latest line.
            area->height = text.y + text.height - area->y;
        }
    }
}

// Worked case: at scale 2, with 210 mm sheets, widest is 420 and contentWidth is 444. In a 600 px
// viewport, left is (600 - 444) / 2 = 78, less the horizontal scroll. Sheet 1 starts at 12 + 2 ×
// height of sheet 0 + 12. kSheetGap has to match ReportPreview's painting, or the frames and
// clicks drift off the text.
QRect ProtocolPanel::areaInViewport(const EntryArea& area) const {
    // The sheets stand one under the other, centred, kSheetGap pixels apart,
    // at preview_->scale() pixels per millimetre, as the preview paints them.
    const auto& pages = preview_->document().pages;
    // An area outside the document's pages maps to an empty rectangle, which contains no point and
    // is not scrolled to.
    if (area.page < 0 || area.page >= static_cast<int>(pages.size()))
        return {};
    const double s = preview_->scale();
    double widest = 0;
    for (const auto& page : pages)
        widest = std::max(widest, page.width * s);
    const int contentWidth = static_cast<int>(std::ceil(widest)) + 2 * kSheetGap;
    const double left = std::max(0, (preview_->viewport()->width() - contentWidth) / 2) -
                        preview_->horizontalScrollBar()->value();
    double top = kSheetGap - preview_->verticalScrollBar()->value();
    for (int i = 0; i < area.page; ++i)
        top += pages[std::size_t(i)].height * s + kSheetGap;
    const auto& page = pages[std::size_t(area.page)];
    const double sheetLeft = left + (contentWidth - page.width * s) / 2;
    return QRectF(sheetLeft + area.x * s, top + area.y * s, area.width * s, area.height * s)
        .toAlignedRect();
}

// Returns the first area that holds the point; bands do not overlap, so this is the entry printed
// there.
int ProtocolPanel::entryAt(const QPoint& viewportPoint) const {
    for (const EntryArea& area : areas_)
        if (areaInViewport(area).contains(viewportPoint))
            return area.entry;
    return -1;
}

QRect ProtocolPanel::entryRect(int index) const {
    for (const EntryArea& area : areas_)
        if (area.entry == index)
            return areaInViewport(area);
    return {};
}

void ProtocolPanel::setCurrentEntry(int index) {
    // Any out-of-range index, -1 included, clears the choice.
    current_ = index >= 0 && index < static_cast<int>(entries_.size()) ? index : -1;
    if (current_ >= 0) {
        // Into view, with a little of what stands around it.
        const QRect r = entryRect(current_);
        const int height = preview_->viewport()->height();
        QScrollBar* bar = preview_->verticalScrollBar();
        // A band above the view is scrolled to sit kSheetGap below the top. A band below is
        // scrolled up by the smaller of its top and its overflow, so a tall band keeps its top
        // visible: in a 400 px view, top 350 and bottom 500 scroll by 112, while top 100 and
        // bottom 700 scroll by only 100.
        if (r.isValid() && r.top() < 0)
            bar->setValue(bar->value() + r.top() - kSheetGap);
        else if (r.isValid() && r.bottom() > height)
            bar->setValue(bar->value() + std::min(r.top(), r.bottom() - height + kSheetGap));
    }
    highlight_->update();
}

void ProtocolPanel::activateEntry(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return;
    setCurrentEntry(index);
    emit entryActivated(entries_[std::size_t(index)]);
}

bool ProtocolPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == preview_->viewport()) {
        switch (event->type()) {
        // Keeps the overlay covering the whole viewport.
        case QEvent::Resize:
            highlight_->setGeometry(preview_->viewport()->rect());
            break;
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A single click only chooses; it is not consumed, so the preview still handles it.
            const int at = entryAt(mouse->position().toPoint());
            if (at >= 0 && mouse->button() == Qt::LeftButton)
                setCurrentEntry(at);
            break;
        }
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int at = entryAt(mouse->position().toPoint());
            // The double click is consumed only when it lands on an entry.
            if (at >= 0 && mouse->button() == Qt::LeftButton) {
                activateEntry(at);
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (watched == preview_ && event->type() == QEvent::KeyPress && !entries_.empty()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Any modifier other than the keypad flag leaves the key to the preview, so shortcuts and
        // Shift-scrolling still work.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with nothing chosen activates the first entry.
            activateEntry(current_ < 0 ? 0 : current_);
            return true;
        case Qt::Key_Down:
            // Clamped at the last entry; with nothing chosen, Up moves to 0 and Down to the first
            // entry, the same place.
            setCurrentEntry(std::min(current_ + 1, static_cast<int>(entries_.size()) - 1));
            return true;
        case Qt::Key_Up:
            setCurrentEntry(std::max(current_ - 1, 0));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ProtocolPanel::hasProtocol() const {
    return !preview_->document().empty();
}

bool ProtocolPanel::exportText(const QString& path) const {
    if (!hasProtocol())
        return false;
    // QSaveFile replaces the target only on commit, so a failed or short write leaves an existing
    // file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string text = reports::documentText(preview_->document());
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size()))
        return false;
    return file.commit();
}

bool ProtocolPanel::exportPdf(const QString& path) const {
    return hasProtocol() && writePdf(preview_->document(), path, kTitle);
}

void ProtocolPanel::printClick() {
    if (!hasProtocol())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(kTitle);
    QPrintDialog dialog(&printer, this);
    // The print dialog offers pages 1 to the number of sheets.
    dialog.setMinMax(1, static_cast<int>(preview_->document().pages.size()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!printDocument(preview_->document(), printer))
        showMessage(this, Message::error("Не удалось напечатать протокол контроля."));
}

void ProtocolPanel::exportTextClick() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Экспорт в текст"), defaultPath("protocol.txt"),
        QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    if (!exportText(path)) {
        showMessage(this, Message::error("Не удалось записать файл " + path.toStdString()));
        return;
    }
    // On success the written file is opened with the system's default application; exportText
    // itself opens nothing.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ProtocolPanel::exportPdfClick() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в PDF"),
                                                      defaultPath("protocol.pdf"),
                                                      QStringLiteral("Файлы PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!exportPdf(path)) {
        showMessage(this, Message::error("Не удалось записать файл " + path.toStdString()));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ProtocolPanel::closeClick() {
    // Hidden and cleared before the signal, so the window's handler finds the panel empty.
    hide();
    clear();
    emit closeRequested();
}

QString ProtocolPanel::defaultPath(const char* name) const {
    // Before any protocol has been shown, programDir_ is empty and the application's folder is
    // offered instead.
    const QString dir = programDir_.empty() ? QCoreApplication::applicationDirPath()
                                            : QString::fromStdString(programDir_.string());
    return QDir(dir).filePath(QString::fromLatin1(name));
}

void ProtocolPanel::updateActions() {
    // The actions follow the document, not entries_, so a protocol whose records could not be
    // matched can still be printed and exported.
    const bool any = hasProtocol();
    print_->setEnabled(any);
    exportText_->setEnabled(any);
    exportPdf_->setEnabled(any);
}

} // namespace lun7::ui
