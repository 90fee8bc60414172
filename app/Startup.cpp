#include "Startup.h"

#include "about/HelpCommands.h"
#include "core/MessageBox.h"
#include "entry/MainWindow.h"
#include "institution/BranchNameDialog.h"
#include "institution/Branches.h"
#include "institution/Installation.h"

#include <QCoreApplication>

namespace lun7::ui {

namespace {

QWidget* openMainWindow(Installation& installation) {
    try {
        auto* window = new MainWindow(installation);
        // "Справка": the guide on the section on screen (F1 too) and the about box.
        connectHelpCommands(
            {window, window->command(QStringLiteral("Содержание F1")),
             window->command(QStringLiteral("О Программе")), [window] { window->finishEditing(); },
             [window] { return window->currentSection(); }, installation.folder().dir()});
        // The main window lives as long as the program: when it goes (its
        // close box, "Выйти"), the program ends, whatever other window is
        // still about (the branch naming dialog stays behind it).
        QObject::connect(window, &QObject::destroyed, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window->showMaximized();
        return window;
    } catch (const std::exception& e) {
        showMessage(nullptr, Message::error(std::string(kDbConnectError) + e.what()));
        installation.close();
        return nullptr;
    }
}

} // namespace

QWidget* startProgram(Installation& installation) {
    const auto outcome = installation.start();
    switch (outcome.next) {
    case Installation::Next::MainWindow:
        return openMainWindow(installation);
    case Installation::Next::BranchNameDialog: {
        // The dialog is the first window and so the application's main window:
        // cancelling it ends the program with the database unchanged.
        auto* dialog = new BranchNameDialog([&installation](const std::string& name) {
            createOwnBranchRecord(installation.connection(), name);
        });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &BranchNameDialog::saved, dialog, [dialog, &installation] {
            // The dialog stays on screen behind the main window, not usable,
            // and goes when the main window closes.
            dialog->setEnabled(false);
            QWidget* main = openMainWindow(installation);
            if (!main) {
                dialog->close();
                return;
            }
            QObject::connect(main, &QObject::destroyed, dialog, [dialog] {
                dialog->hide();
                dialog->close();
            });
        });
        dialog->show();
        return dialog;
    }
    case Installation::Next::Quit:
        break;
    }
    if (outcome.message)
        showMessage(nullptr, *outcome.message);
    return nullptr;
}

} // namespace lun7::ui
