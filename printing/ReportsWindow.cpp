/*
 * The "Отчеты" dialog builds its radio buttons straight from kKindCaptions and kStudyFormItems, so
 * a button's index is the PrintKind value or the study-form item index. choice() reads the
 * controls back into a PrintChoice, and preview() passes it through preparePrint and
 * makePrintDocument. The finished document then goes either to a process-wide sink or to the modal
 * print preview. The sink is one function-local static shared by every window.
 */
#include "ReportsWindow.h"

#include "core/MessageBox.h"
#include "reports/PrintPreviewDialog.h"
#include "reports/ReportPreview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>
#include <utility>

namespace lun7::ui {

namespace {

// Created on first use and empty until setPreviewSink stores a function. Every ReportsWindow reads
// the same sink.
ReportsWindow::PreviewSink& previewSink() {
    static ReportsWindow::PreviewSink sink;
    return sink;
}

// Converts by explicit length, so the view needs no terminating null.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The wait cursor while the data are read and laid out.
class WaitCursor {
public:
    // The override cursor is pushed here and popped in the destructor, also when an exception
    // unwinds. Copying is deleted so that each push has exactly one pop.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Returns the sink it replaces, so a caller can put it back afterwards.
ReportsWindow::PreviewSink ReportsWindow::setPreviewSink(PreviewSink sink) {
    return std::exchange(previewSink(), std::move(sink));
}

// The window holds a reference to the connection, so the connection must outlive it.
ReportsWindow::ReportsWindow(db::Connection& conn, ProgramFolder folder, std::int64_t institution,
                             int form, QWidget* parent)
    : QDialog(parent), conn_(conn), folder_(std::move(folder)), institution_(institution),
      form_(form) {
    setObjectName(QStringLiteral("TfrmReports"));
    setWindowTitle(QStringLiteral("Отчеты"));
    // A small fixed window: a title and the close box, nothing to maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    // "Тип документа": three items side by side.
    kindGroup_ = new QGroupBox(QStringLiteral("Тип документа"), this);
    kindGroup_->setObjectName(QStringLiteral("rgReportType"));
    auto* kindLayout = new QHBoxLayout(kindGroup_);
    auto* kindButtons = new QButtonGroup(this);
    // kinds_ has one slot per caption, so id i and kinds_[i] both stand for PrintKind i.
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        kinds_[i] = new QRadioButton(qs(printing::kKindCaptions[i]), kindGroup_);
        kindButtons->addButton(kinds_[i], int(i));
        kindLayout->addWidget(kinds_[i]);
    }
    // "Отчет" is checked before idToggled is connected, so updateEnabling does not run now. The
    // other groups start enabled, which matches a non-blank kind.
    kinds_[0]->setChecked(true);

    // "Форма обучения": one item a line.
    studyFormGroup_ = new QGroupBox(QStringLiteral("Форма обучения"), this);
    studyFormGroup_->setObjectName(QStringLiteral("rgVO"));
    auto* studyLayout = new QVBoxLayout(studyFormGroup_);
    auto* studyButtons = new QButtonGroup(this);
    // Button id i maps to kStudyFormItems[i]; the first item, checked below, is vo 1.
    for (std::size_t i = 0; i < studyForms_.size(); ++i) {
        studyForms_[i] =
            new QRadioButton(qs(printing::kStudyFormItems[i].caption), studyFormGroup_);
        studyButtons->addButton(studyForms_[i], int(i));
        studyLayout->addWidget(studyForms_[i]);
    }
    studyForms_[0]->setChecked(true);

    titlePage_ = new QCheckBox(QStringLiteral("Титульный лист"), this);
    titlePage_->setObjectName(QStringLiteral("cbTitul"));
    titlePage_->setChecked(true);

    previewButton_ = new QPushButton(QStringLiteral("Просмотр"), this);
    previewButton_->setObjectName(QStringLiteral("btnPreview"));
    // Enter starts a preview. The close button is not auto-default, so focusing it does not take
    // Enter over.
    previewButton_->setDefault(true);
    closeButton_ = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton_->setObjectName(QStringLiteral("btnClose"));
    closeButton_->setAutoDefault(false);
    connect(previewButton_, &QPushButton::clicked, this, &ReportsWindow::preview);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    // idToggled fires for the button switched off and the one switched on. updateEnabling reads
    // the current state, so either call gives the same result.
    connect(kindButtons, &QButtonGroup::idToggled, this, [this] { updateEnabling(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(previewButton_);
    buttons->addWidget(closeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kindGroup_);
    layout->addWidget(studyFormGroup_);
    layout->addWidget(titlePage_);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    kinds_[0]->setFocus();

    // Centred on the desktop.
    adjustSize();
    // Without a primary screen the window stays where Qt placed it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// at() throws for a kind outside the three buttons.
QRadioButton* ReportsWindow::kindButton(printing::PrintKind kind) const {
    return kinds_.at(static_cast<std::size_t>(kind));
}

// Each group is exclusive, so at most one button matches. With none checked, the PrintChoice
// defaults stay.
printing::PrintChoice ReportsWindow::choice() const {
    printing::PrintChoice c;
    for (std::size_t i = 0; i < kinds_.size(); ++i)
        if (kinds_[i]->isChecked())
            c.kind = static_cast<printing::PrintKind>(i);
    for (std::size_t i = 0; i < studyForms_.size(); ++i)
        if (studyForms_[i]->isChecked())
            c.vo = printing::kStudyFormItems[i].vo;
    c.titlePage = titlePage_->isChecked();
    c.institution = institution_;
    c.form = form_;
    return c;
}

// The blank form has no data to split by form of study, yet its pages
// follow the form of study and the title page greyed out here.
void ReportsWindow::updateEnabling() {
    // Only the enabled state changes. The checked study form and the title tick still reach
    // choice() and so the page plan.
    const bool blank = kindButton(printing::PrintKind::Blank)->isChecked();
    studyFormGroup_->setEnabled(!blank);
    titlePage_->setEnabled(!blank);
}

// The cursor lives inside the try block, so it is restored before the error box or the preview
// appears. Any std::exception from reading the data or laying out the form is shown and the
// preview is skipped; a sink that is set gets the document instead of the dialog.
void ReportsWindow::preview() {
    reports::Document document;
    QString title;
    try {
        WaitCursor wait;
        const printing::PrintData data = printing::preparePrint(conn_, folder_, choice());
        document = printing::makePrintDocument(data, qtTextMeasure());
        title = QString::fromStdString(data.title);
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
        return;
    }
    if (previewSink())
        previewSink()(document, title);
    else
        showPrintPreview(this, std::move(document), title);
}

} // namespace lun7::ui
