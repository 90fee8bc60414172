/*
 * Shows modal open and save dialogs that return the chosen path, or nothing on cancel. Both first
 * defer to one shared, replaceable sink held in a function-local static, which answers without
 * showing any dialog.
 */
#include "FileDialogs.h"

#include <QFileDialog>

namespace lun7::ui {

namespace {
FileQuestionSink& sink() {
    static FileQuestionSink s;
    return s;
}
} // namespace

std::optional<std::filesystem::path> askFileToOpen(QWidget* parent, const QString& caption,
                                                   const std::filesystem::path& folder,
                                                   const QString& fileName, const QString& filter) {
    // A set sink answers for both dialogs and ignores every argument.
    if (sink())
        return sink()();
    // "label|pattern": the label is shown as it is (it may itself end in a
    // name in parentheses), the pattern alone applies.
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    // Example: "Архив|*.zip" becomes "Архив (*.zip)", and hiding filter details then shows only
    // the label; a filter without a bar is passed as it is.
    const QString nameFilter =
        bar < 0 ? filter
                : filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + QLatin1Char(')');
    QFileDialog dialog(parent, caption, QString::fromStdString(folder.string()), nameFilter);
    if (bar >= 0)
        dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name typed that does not exist is the caller's to report.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(fileName);
    // Cancelling, or accepting with nothing selected, yields nothing; otherwise only the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

std::optional<std::filesystem::path> askFileToSave(QWidget* parent, const QString& caption,
                                                   const std::filesystem::path& folder,
                                                   const QString& fileName, const QString& filter) {
    if (sink())
        return sink()();
    // The filter is used as it is; a bar here is not split.
    QFileDialog dialog(parent, caption, QString::fromStdString(folder.string()), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

// The previous sink is moved out before the new one is stored, so the caller can restore it.
FileQuestionSink setFileQuestionSink(FileQuestionSink s) {
    FileQuestionSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace lun7::ui
