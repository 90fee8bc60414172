#include "ProtocolPanel.h"

#include "core/Message.h"
#include "core/MessageBox.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "reports/Document.h"
#include "reports/Layout.h"
#include "reports/ReportPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace lun7::ui {

namespace {
const QString kTitle = QStringLiteral("Отчет об ошибках");
}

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
    return showRows(query.fetchAll(), programDir);
}

bool ProtocolPanel::showProtocolOfAll(db::Connection& conn, const std::filesystem::path& programDir,
                                      int form) {
    db::Statement query = conn.query("Q_Err_Rep_All_OU");
    query.bind(":ID_FORM", std::to_string(form));
    return showRows(query.fetchAll(), programDir);
}

bool ProtocolPanel::showRows(const db::RowSet& rows, const std::filesystem::path& programDir) {
    if (rows.rows.empty()) {
        clear();
        hide();
        return false;
    }
    const reports::Layout layout = reports::loadLayout(programDir / kLayoutFile);
    reports::Document document = reports::layoutDocument(
        layout, {reports::dataSetFromRows(kDataSource, rows)}, qtTextMeasure());
    programDir_ = programDir;
    preview_->setDocument(std::move(document));
    updateActions();
    show();
    return true;
}

void ProtocolPanel::clear() {
    preview_->clear();
    updateActions();
}

bool ProtocolPanel::hasProtocol() const {
    return !preview_->document().empty();
}

bool ProtocolPanel::exportText(const QString& path) const {
    if (!hasProtocol())
        return false;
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
    hide();
    clear();
    emit closeRequested();
}

QString ProtocolPanel::defaultPath(const char* name) const {
    const QString dir = programDir_.empty() ? QCoreApplication::applicationDirPath()
                                            : QString::fromStdString(programDir_.string());
    return QDir(dir).filePath(QString::fromLatin1(name));
}

void ProtocolPanel::updateActions() {
    const bool any = hasProtocol();
    print_->setEnabled(any);
    exportText_->setEnabled(any);
    exportPdf_->setEnabled(any);
}

} // namespace lun7::ui
