#pragma once

#include "core/Message.h"

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace lun7::ui {

// Where a file for the outside goes: a tree of the folders (no files) from
// the file system's root, opened on the command's own folder beside the
// program (created when missing), the window's caption the full path of the
// folder selected. "OK" writes into the selected folder; the window closes
// when the writing is done and then tells the user where the file is and
// opens the folder. A writer's error is shown in its own words and the window
// stays open, so the clerk can pick another folder; "Отмена" and the close
// box write nothing.
class FolderChooser : public QDialog {
    Q_OBJECT
public:
    // What writing into a folder came to.
    struct Written {
        // Shown after the window closes; the folder is then opened.
        std::optional<Message> done;
        // Shown instead when the writer declined (nothing written); the
        // window closes all the same and no folder is opened.
        std::optional<Message> refused;
    };
    // Writes into the folder; throws with the text to show when it fails.
    using Writer = std::function<Written(const std::filesystem::path& folder)>;

    FolderChooser(const std::filesystem::path& defaultFolder, Writer writer,
                  QWidget* parent = nullptr);

    // The folder selected in the tree; empty when none.
    std::filesystem::path selectedFolder() const;
    // Selects folder in the tree (expanding its parents); false when it is not there.
    bool selectFolder(const std::filesystem::path& folder);

    QTreeView* tree() const { return tree_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    // What the last "OK" wrote came to, once the window has closed.
    const std::optional<Written>& result() const { return result_; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    Writer writer_;
    std::optional<Written> result_;
};

// Runs the chooser modally on the default folder and, after it closes, shows
// what the writing came to and opens the folder written into.
void chooseFolderAndWrite(QWidget* parent, const std::filesystem::path& defaultFolder,
                          FolderChooser::Writer writer);

} // namespace lun7::ui
