#pragma once

#include "PrintData.h"
#include "core/ProgramFolder.h"
#include "reports/Document.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace lun7::db {
class Connection;
}

namespace lun7::ui {

// The window "Отчеты": the kind of document ("Отчет", "Свод", "Пустой
// бланк"), the form of study and the title page of the printed form, and
// "Просмотр", which reads the data (printing::preparePrint), lays the layout
// of the program folder out and shows it in the modal print preview. The
// window stays open after a preview, so several documents can be seen in
// turn; "Закрыть" or its close box end it. "Пустой бланк" greys the form of
// study and the title page out, whose values still count.
class ReportsWindow : public QDialog {
    Q_OBJECT
public:
    ReportsWindow(db::Connection& conn, ProgramFolder folder, std::int64_t institution, int form,
                  QWidget* parent = nullptr);

    // What the controls say now.
    printing::PrintChoice choice() const;

    QGroupBox* kindGroup() const { return kindGroup_; }
    QGroupBox* studyFormGroup() const { return studyFormGroup_; }
    QRadioButton* kindButton(printing::PrintKind kind) const;
    QRadioButton* studyFormButton(int item) const { return studyForms_.at(std::size_t(item)); }
    QCheckBox* titlePageBox() const { return titlePage_; }
    QPushButton* previewButton() const { return previewButton_; }
    QPushButton* closeButton() const { return closeButton_; }

    // "Просмотр": the printed form of the choice in the preview; a fault is
    // told in a message box and the window stays as it was.
    void preview();

    // Where a laid-out document goes instead of the preview window (tests);
    // an empty sink restores the preview. Returns the previous sink.
    using PreviewSink = std::function<void(const reports::Document&, const QString& title)>;
    static PreviewSink setPreviewSink(PreviewSink sink);

private:
    void updateEnabling();

    db::Connection& conn_;
    ProgramFolder folder_;
    std::int64_t institution_;
    int form_;
    QGroupBox* kindGroup_;
    QGroupBox* studyFormGroup_;
    std::array<QRadioButton*, printing::kKindCaptions.size()> kinds_{};
    std::array<QRadioButton*, printing::kStudyFormItems.size()> studyForms_{};
    QCheckBox* titlePage_;
    QPushButton* previewButton_;
    QPushButton* closeButton_;
};

} // namespace lun7::ui
