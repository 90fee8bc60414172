#include "Startup.h"

#include "MessageBox.h"
#include "TDM.h"
#include "entry/TfrmData.h"
#include "institution/Branches.h"
#include "institution/TfrmAddFil.h"

#include <QCoreApplication>

namespace lun7::ui {

namespace {

QWidget* openMainWindow(TDM& dm) {
    try {
        auto* window = new TfrmData(dm);
        // The main window lives as long as the program: when it goes (its
        // close box, "Выйти"), the program ends, whatever other window is
        // still about (the branch naming dialog stays behind it).
        QObject::connect(window, &QObject::destroyed, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window->showMaximized();
        return window;
    } catch (const std::exception& e) {
        showMessage(nullptr, Message::error(std::string(kDbConnectError) + e.what()));
        dm.close();
        return nullptr;
    }
}

} // namespace

QWidget* startProgram(TDM& dm) {
    const auto outcome = dm.DataModuleCreate();
    switch (outcome.next) {
    case TDM::Next::MainWindow:
        return openMainWindow(dm);
    case TDM::Next::BranchNameDialog: {
        // The dialog is the first window and so the application's main window:
        // cancelling it ends the program with the database unchanged.
        auto* dialog = new TfrmAddFil(
            [&dm](const std::string& name) { createOwnBranchRecord(dm.DBConn(), name); });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &TfrmAddFil::saved, dialog, [dialog, &dm] {
            // The dialog stays on screen behind the main window, not usable,
            // and goes when the main window closes.
            dialog->setEnabled(false);
            QWidget* main = openMainWindow(dm);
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
    case TDM::Next::Quit:
        break;
    }
    if (outcome.message)
        showMessage(nullptr, *outcome.message);
    return nullptr;
}

} // namespace lun7::ui
