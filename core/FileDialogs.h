#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace lun7::ui {

// Asks for a file to open: a dialog on folder with fileName filled in and
// the one filter ("Архив ZIP (dblun7.zip)", or "label|pattern" for a label
// that differs from its pattern); the path typed or picked, or
// nothing when the user cancels. The path need not exist: the caller says so
// in its own words. Tests install a sink that answers instead.
std::optional<std::filesystem::path> askFileToOpen(QWidget* parent, const QString& caption,
                                                   const std::filesystem::path& folder,
                                                   const QString& fileName, const QString& filter);

// Asks for a file to save: a dialog on folder with fileName filled in and the
// one filter ("Файлы PDF (*.pdf)"); it asks before replacing a file that
// exists. The path, or nothing when the user cancels. The same sink answers.
std::optional<std::filesystem::path> askFileToSave(QWidget* parent, const QString& caption,
                                                   const std::filesystem::path& folder,
                                                   const QString& fileName, const QString& filter);

using FileQuestionSink = std::function<std::optional<std::filesystem::path>()>;
// Replaces the dialog by sink (an empty sink restores it); returns the previous one.
FileQuestionSink setFileQuestionSink(FileQuestionSink sink);

} // namespace lun7::ui
