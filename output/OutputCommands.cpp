/*
 * Carries out the main window's output commands: the branch and ministry packages, the copy posted
 * to the statistics server, the database backup and its restore, and the check of a written
 * package. Each package command first commits what is typed through Window::finishEditing. It then
 * runs its control in passes(), where a ControlProgressDialog names each institution and can
 * cancel. Only after that does the clerk pick a folder, and the command writes there and reports
 * the file's name and place. The upload runs on a worker thread that uploadWithProgress polls from
 * a nested event loop, and one UploadClient, made on the first send, serves every later send.
 */
#include "OutputCommands.h"

#include "FolderChooser.h"
#include "OutputChecks.h"
#include "PackageCheckDialog.h"
#include "SendToServer.h"
#include "backup/Backup.h"
#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "exchange/PackageWriter.h"
#include "institution/Installation.h"
#include "schema/Domains.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace lun7::ui {

namespace {

// Builds the information-icon message that reports a command's success or a plain notice, under
// the same caption the warnings and errors here carry.
Message information(std::string text) {
    return {Message::Icon::Information, "Сообщение", std::move(text)};
}

// The folder as the messages print it, in its native string form.
std::string folderText(const std::filesystem::path& folder) {
    return folder.string();
}

// The control of every institution in a progress dialog: it appears when the
// run takes more than a moment and names the institution being checked;
// "Отмена" stops the run with nothing written.
class ControlProgressDialog {
public:
    // The dialog starts at 0 of 1; the callback sets the real count on its first call.
    ControlProgressDialog(QWidget* parent, std::function<std::string(std::int64_t)> name)
        : name_(std::move(name)),
          dialog_(QStringLiteral("Контроль данных…"), QStringLiteral("Отмена"), 0, 1, parent) {
        dialog_.setObjectName(QStringLiteral("ControlProgress"));
        dialog_.setWindowTitle(QStringLiteral("Контроль данных"));
        dialog_.setWindowModality(Qt::WindowModal);
        // Qt shows the dialog only once the run has taken 500 ms, so a quick control leaves
        // nothing flashing on screen.
        dialog_.setMinimumDuration(500);
        // With auto-reset and auto-close off, reaching the last institution neither hides nor
        // rewinds the dialog; it stays until the object goes out of scope.
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
        dialog_.setValue(0);
    }

    // Builds the callback the control calls before each institution. It refers to this object, so
    // it may be used only while the dialog lives. It gets the zero-based index, so the bar shows
    // the institutions done and the label the one now checked: index 2 of 5 sets the bar to 2/5
    // and the label reads 3 из 5.
    control::ControlProgress callback() {
        return [this](std::size_t index, std::size_t count, std::int64_t institution) {
            dialog_.setMaximum(static_cast<int>(count));
            dialog_.setValue(static_cast<int>(index));
            // Without a name function the label shows the institution's number.
            const std::string name = name_ ? name_(institution) : std::to_string(institution);
            dialog_.setLabelText(QStringLiteral("Контроль данных: %1 из %2\n%3")
                                     .arg(index + 1)
                                     .arg(count)
                                     .arg(QString::fromStdString(name)));
            // Lets the dialog repaint and register a click on Отмена between institutions, since
            // the control runs on this thread.
            QApplication::processEvents();
            // False once cancelled, which tells the control to stop.
            return !dialog_.wasCanceled();
        };
    }

private:
    // Maps an institution's id to the name the label shows; may be empty.
    std::function<std::string(std::int64_t)> name_;
    QProgressDialog dialog_;
};

// Whole kilobytes, rounded up so a partly sent kilobyte counts: 0 bytes give 0, 1 byte and 1024
// bytes give 1, 1025 bytes give 2.
QString kilobytes(std::int64_t bytes) {
    return QString::number((bytes + 1023) / 1024);
}

// The upload runs on a worker thread under a window-modal progress dialog
// with the bytes sent and "Отмена": the window keeps painting, and a dead
// connection ends by the client's own limits. "Отмена" ends the transfer
// (the client notices within a second) and the dialog waits for it.
exchange::UploadOutcome uploadWithProgress(QWidget* parent, exchange::UploadClient& client,
                                           const exchange::UploadRequest& request) {
    // Shared with the worker: the client reports its counters into it and reads the cancel flag
    // from it.
    exchange::UploadProgress progress;
    exchange::UploadOutcome outcome;
    // Set by the worker as its last step, after outcome is filled, so the poll that sees it can
    // leave the loop and join.
    std::atomic<bool> done{false};
    const QString heading = QStringLiteral("Отправка копии выходного файла на сервер…\n");
    QProgressDialog dialog(heading + QStringLiteral("Соединение с сервером…"),
                           QStringLiteral("Отмена"), 0, 100, parent);
    dialog.setObjectName(QStringLiteral("UploadProgress"));
    dialog.setWindowTitle(QStringLiteral("Отправка на сервер"));
    dialog.setWindowModality(Qt::WindowModal);
    // Shown at once, unlike the control's dialog, since connecting may itself take long.
    dialog.setMinimumDuration(0);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setValue(0);

    // The lambda holds the locals by reference; the join below keeps them alive until the worker
    // ends.
    std::thread worker([&] {
        try {
            outcome = client.post(request, progress);
        } catch (const std::exception& e) {
            outcome.kind = exchange::UploadOutcome::Kind::Failed;
            outcome.failure = Message::error(e.what());
        }
        done = true;
    });
    // A local event loop keeps the window painting and the dialog answering while this function
    // waits.
    QEventLoop loop;
    QTimer poll;
    // Every 50 ms the timer, on the GUI thread, moves the worker's counters into the dialog.
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
            return;
        }
        if (dialog.wasCanceled()) {
            // The dialog stays and polling goes on until the client notices the flag and post
            // returns; the outcome it then gives is what gets reported.
            progress.cancel = true;
            return;
        }
        const std::int64_t total = progress.total, sent = progress.sent;
        // A total not yet known leaves the connecting text and an empty bar.
        if (total <= 0)
            return;
        // Percent of bytes sent: 512000 of 1024000 gives 50.
        dialog.setValue(static_cast<int>(sent * 100 / total));
        // Until every byte is sent the label counts kilobytes; after that the request is out and
        // only the server's answer is awaited.
        dialog.setLabelText(
            heading +
            (sent < total
                 ? QStringLiteral("Отправлено %1 из %2 КБ").arg(kilobytes(sent), kilobytes(total))
                 : QStringLiteral("Отправлено %1 КБ, ожидание "
                                  "ответа сервера…")
                       .arg(kilobytes(total))));
    });
    poll.start();
    loop.exec();
    // done is already true here, so the join returns once the thread function has unwound.
    worker.join();
    return outcome;
}

} // namespace

OutputCommands::OutputCommands(Installation& installation, Window window, QObject* parent)
    : QObject(parent), installation_(installation), window_(std::move(window)) {}

OutputCommands::~OutputCommands() = default;

// Tag 3 has no folder of its own, since the sent copy goes to SendData, and like any unknown tag
// it gets an empty name.
const char* OutputCommands::defaultFolderName(int tag) {
    switch (tag) {
    case 1:
        return "SubmitData";
    case 2:
        return "Outputdata";
    case 4:
        return "Copy";
    default:
        return "";
    }
}

// Any tag other than 1 to 4 does nothing.
void OutputCommands::run(int tag) {
    switch (tag) {
    case 1:
        makeBranchPackage();
        break;
    case 2:
        makeMinistryPackage();
        break;
    case 3:
        sendToServer();
        break;
    case 4:
        makeBackup();
        break;
    default:
        break;
    }
}

// Returns true only when the check passed. A refusal message and a request for the protocol of all
// institutions can both be shown for one failure, and an exception from the check becomes an error
// message.
bool OutputCommands::passes(
    const std::function<output::OutputCheck(const control::ControlProgress&)>& check) {
    QWidget* widget = window_.widget;
    try {
        output::OutputCheck result;
        {
            // Gone before anything else is shown: a message box's own event
            // loop would otherwise let the dialog appear behind it.
            ControlProgressDialog progress(widget, window_.institutionName);
            result = check(progress.callback());
        }
        if (result.passed())
            return true;
        if (result.message)
            showMessage(widget, *result.message);
        if (result.showAllProtocol)
            window_.showProtocolOfAll();
    } catch (const std::exception& e) {
        showMessage(widget, Message::error(e.what()));
    }
    return false;
}

void OutputCommands::makeBranchPackage() {
    // Committing first makes the control and the package see what the clerk has just typed.
    window_.finishEditing();
    db::Connection& conn = installation_.connection();
    // A failed or cancelled control returns before any folder is asked for, so nothing is written.
    if (!passes([&](const control::ControlProgress& p) {
            return output::checkBranchPackage(conn, schema::kFormId, p);
        }))
        return;
    // Proposes the SubmitData folder beside the program. The writer receives the folder picked and
    // returns the message naming the archive written there.
    chooseFolderAndWrite(
        window_.widget, installation_.folder().file(defaultFolderName(1)),
        [&](const std::filesystem::path& folder) {
            const exchange::PackageResult written =
                exchange::writeBranchPackage(conn, schema::kFormId, folder);
            // The second member, which makeBackup uses for a refusal, stays empty on success.
            return FolderChooser::Written{
                information("Данные для головного образовательного учреждения сформированы.\r\n"
                            "Проверьте наличие файла " +
                            written.reportName + ".zip в папке\r\n" + folderText(folder)),
                {}};
        });
}

void OutputCommands::makeMinistryPackage() {
    window_.finishEditing();
    db::Connection& conn = installation_.connection();
    // Read once, so the control and the package both use this institution.
    const std::int64_t chosen = window_.currentInstitution();
    if (!passes([&](const control::ControlProgress& p) {
            return output::checkMinistryPackage(conn, chosen, schema::kFormId, p);
        }))
        return;
    // The package is written for the head of the chosen institution, not for the institution
    // itself.
    const std::int64_t head = exchange::headOf(conn, chosen);
    chooseFolderAndWrite(
        window_.widget, installation_.folder().file(defaultFolderName(2)),
        [&](const std::filesystem::path& folder) {
            const exchange::PackageResult written =
                exchange::writeMinistryPackage(conn, head, schema::kFormId, folder);
            return FolderChooser::Written{
                information("Данные для Оргтекс сформированы.\r\nПроверьте наличие файла " +
                            written.reportName + ".zip в папке\r\n" + folderText(folder)),
                {}};
        });
}

// The server is asked for before anything is checked or written: with none
// set, the clerk learns at once how to set it. The package goes into
// SendData and stays there whatever the server says.
void OutputCommands::sendToServer() {
    window_.finishEditing();
    db::Connection& conn = installation_.connection();
    QWidget* widget = window_.widget;
    output::PackageToSend package;
    try {
        const output::UploadTarget target = output::uploadTarget(conn);
        if (target.refusal) {
            showMessage(widget, *target.refusal);
            return;
        }
        const std::int64_t chosen = window_.currentInstitution();
        if (!passes([&](const control::ControlProgress& p) {
                return output::checkMinistryPackage(conn, chosen, schema::kFormId, p);
            }))
            return;
        package = output::writePackageToSend(installation_.folder(), conn, chosen, target.url);
        // A package the writer finished but that is not on disk comes back as a refusal rather
        // than an exception.
        if (package.refusal) {
            showMessage(widget, *package.refusal);
            return;
        }
        // Made only on the first send; later sends reuse it.
        if (!uploadClient_)
            uploadClient_ = std::make_unique<exchange::UploadClient>();
        // The proxy is looked up again on every send, for the host set now.
        uploadClient_->useProxy(exchange::systemProxySetting(target.host));
    } catch (const std::exception& e) {
        showMessage(widget, Message::error(e.what()));
        return;
    }
    // Outside the try: uploadWithProgress turns the client's own exceptions into a Failed outcome.
    const exchange::UploadOutcome outcome =
        uploadWithProgress(widget, *uploadClient_, package.request);
    switch (outcome.kind) {
    case exchange::UploadOutcome::Kind::Answered:
        showMessage(widget, exchange::answerMessage(outcome.answer));
        break;
    case exchange::UploadOutcome::Kind::Failed:
        showMessage(widget, outcome.failure);
        break;
    // A cancelled upload still leaves the package in SendData; the message names the file and its
    // folder.
    case exchange::UploadOutcome::Kind::Cancelled:
        showMessage(widget,
                    information("Отправка копии выходного файла на сервер отменена.\n"
                                "Файл " +
                                package.request.file.filename().string() + " остался в папке\n" +
                                folderText(package.request.file.parent_path())));
        break;
    }
}

// Repeats the dialog until the host is stored or the clerk cancels. A host that setUploadHost
// refuses with std::invalid_argument is shown as a warning and offered again as typed, while any
// other exception ends the command with an error.
void OutputCommands::askServerAddress() {
    QWidget* widget = window_.widget;
    try {
        db::Connection& conn = installation_.connection();
        // Starts from the host stored now, so the clerk edits it rather than retyping it.
        QString text = QString::fromStdString(exchange::uploadHost(conn));
        while (true) {
            QInputDialog dialog(widget);
            dialog.setObjectName(QStringLiteral("ServerAddressDialog"));
            dialog.setWindowTitle(QStringLiteral("Адрес сервера"));
            dialog.setLabelText(
                QStringLiteral("Сервер, на который отправляется копия выходного файла\n"
                               "(имя или IP-адрес и, если нужно, порт через двоеточие):"));
            dialog.setTextValue(text);
            dialog.setOkButtonText(QStringLiteral("ОК"));
            dialog.setCancelButtonText(QStringLiteral("Отмена"));
            // The input dialog's own line edit, found among its children, limits the host to 255
            // characters.
            if (auto* edit = dialog.findChild<QLineEdit*>())
                edit->setMaxLength(255);
            // Width fixed at 420 for the long label, height as the dialog needs.
            dialog.resize(420, dialog.sizeHint().height());
            if (dialog.exec() != QDialog::Accepted)
                return;
            // Kept so that a refused host reappears in the next dialog.
            text = dialog.textValue();
            try {
                exchange::setUploadHost(conn, text.toStdString());
                return;
            } catch (const std::invalid_argument& refused) {
                showMessage(widget, Message{Message::Icon::Warning, "Сообщение", refused.what()});
            }
        }
    } catch (const std::exception& e) {
        showMessage(widget, Message::error(e.what()));
    }
}

void OutputCommands::makeBackup() {
    window_.finishEditing();
    chooseFolderAndWrite(
        window_.widget, installation_.folder().file(defaultFolderName(4)),
        [&](const std::filesystem::path& folder) {
            // The copy needs the database to itself: the program's own
            // connection closes for it and opens again whatever happened.
            installation_.close();
            // Reopen's destructor runs reload on every way out of the writer: a success, a
            // refusal, or an exception from makeBackup.
            struct Reopen {
                std::function<void()> reload;
                ~Reopen() { reload(); }
            } reopen{window_.reload};
            try {
                backup::makeBackup(installation_.folder(), folder);
            } catch (const backup::BackupRefused& refused) {
                return FolderChooser::Written{
                    {}, Message{Message::Icon::Error, "Сообщение", refused.what()}};
            }
            return FolderChooser::Written{
                information("Копия БД 1-Квадрант сформирована.\r\nПроверьте наличие файла "
                            "dblun7.zip в папке\r\n" +
                            folderText(folder)),
                {}};
        });
}

void OutputCommands::restoreBackup() {
    window_.finishEditing();
    // Starts in the Copy folder beside the program when it exists, otherwise in the program's
    // folder, with the archive's fixed name proposed.
    const std::filesystem::path copies = installation_.folder().file(defaultFolderName(4));
    const auto chosen =
        askFileToOpen(window_.widget, QStringLiteral("Восстановить резервную копию БД"),
                      std::filesystem::is_directory(copies) ? copies : installation_.folder().dir(),
                      QString::fromUtf8(backup::kArchiveName.data(),
                                        static_cast<qsizetype>(backup::kArchiveName.size())),
                      QStringLiteral("Архив ZIP (dblun7.zip)"));
    if (!chosen)
        return;
    // A name typed but not on disk is reported, and nothing is closed.
    if (!std::filesystem::exists(*chosen)) {
        showMessage(window_.widget, information(std::string(backup::kNoArchiveChosen)));
        return;
    }
    window_.finishEditing();
    // The connection closes before the restore touches the database and is reopened by reload
    // below.
    installation_.close();
    // Each of the three branches below sets it, so the dereference after reload has a message.
    std::optional<Message> outcome;
    try {
        outcome = information(backup::restoreBackup(installation_.folder(), *chosen).message);
    } catch (const backup::BackupRefused& refused) {
        outcome = Message{Message::Icon::Error, "Сообщение", refused.what()};
    } catch (const std::exception& e) {
        outcome = Message::error(e.what());
    }
    // Whatever happened, the window works on with the database as it now is.
    window_.reload();
    showMessage(window_.widget, *outcome);
}

void OutputCommands::verifyPackage() {
    // Where the program puts its packages; the database is not read.
    std::filesystem::path start = installation_.folder().dir();
    // Prefers Outputdata, where ministry packages go, then SubmitData; the first that exists
    // becomes the starting folder.
    for (int tag : {2, 1})
        if (const auto folder = installation_.folder().file(defaultFolderName(tag));
            std::filesystem::is_directory(folder)) {
            start = folder;
            break;
        }
    const auto chosen = askFileToOpen(window_.widget, QStringLiteral("Проверить выходной файл"),
                                      start, QString(), QStringLiteral("Выходной файл (*.zip)"));
    if (!chosen)
        return;
    std::optional<exchange::PackageCheck> check;
    {
        // The wait cursor is restored on both the failing and the succeeding path, before any
        // message or dialog appears.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            check = exchange::checkPackage(*chosen);
        } catch (const std::exception& e) {
            QApplication::restoreOverrideCursor();
            showMessage(window_.widget, Message::error(e.what()));
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    // The check is moved into the dialog, which keeps it for the digest lookups.
    PackageCheckDialog dialog(std::move(*check), window_.widget);
    dialog.exec();
}

} // namespace lun7::ui
