#pragma once

#include "OutputChecks.h"
#include "exchange/ServerUpload.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace lun7 {
class Installation;
}

namespace lun7::ui {

// The commands that produce files for the outside, and the restore of a
// backup: each commits what is typed first, checks its preconditions (the
// packages: the control of every institution with data), lets the clerk
// choose the folder and tells where the file went.
class OutputCommands : public QObject {
    Q_OBJECT
public:
    // What the commands need of the main window.
    struct Window {
        QWidget* widget = nullptr;
        // Commits what is typed and brings the totals up to date.
        std::function<void()> finishEditing;
        // The institution chosen in the picker (0: none).
        std::function<std::int64_t()> currentInstitution;
        // An institution's name as the picker shows it.
        std::function<std::string(std::int64_t)> institutionName;
        // Shows the protocol of every institution in the protocol panel
        // (errors are shown).
        std::function<void()> showProtocolOfAll;
        // Reconnects and reloads the page on screen.
        std::function<void()> reload;
    };

    OutputCommands(Installation& installation, Window window, QObject* parent = nullptr);
    ~OutputCommands() override;

    // The commands by their tags: 1 the branch package for the head
    // institution, 2 the ministry package, 3 its copy sent to the statistics
    // server, 4 the backup.
    void run(int tag);
    void makeBranchPackage();
    void makeMinistryPackage();
    void sendToServer();
    void makeBackup();
    // Asks for the statistics server's host[:port] and keeps it in the database.
    void askServerAddress();
    // Asks for dblun7.zip and puts it back.
    void restoreBackup();
    // Asks for a package (a ministry package or the data for the head) and
    // shows its check: every institution's hash against its rows.
    void verifyPackage();

    // The default folders beside the program, by tag.
    static const char* defaultFolderName(int tag);

private:
    // Runs a package's preconditions in a progress dialog: false when the
    // package is not to be written (the refusal, the protocol of all
    // institutions or an error has been shown; a cancel shows nothing).
    bool passes(const std::function<output::OutputCheck(const control::ControlProgress&)>& check);

    Installation& installation_;
    Window window_;
    // The HTTP client of the run: its cookies and a proxy once set stay for
    // later uploads.
    std::unique_ptr<exchange::UploadClient> uploadClient_;
};

} // namespace lun7::ui
