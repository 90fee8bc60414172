#include "HelpCommands.h"

#include "AboutBox.h"
#include "HelpWindow.h"
#include "core/MessageBox.h"

#include <QAction>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace lun7::ui {

HelpWindow* showGuide(QWidget* owner, const std::filesystem::path& programFolder,
                      const about::GuideTopic& topic) {
    // One help window per window: it is a child of its owner, so it goes
    // when the owner goes.
    HelpWindow* help =
        owner ? owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!help) {
        try {
            help = new HelpWindow(programFolder / std::string(about::kGuideFolder), owner);
        } catch (const std::exception& e) {
            showMessage(owner, Message::error(std::string(e.what()) +
                                              "\nПереустановите программу или скопируйте папку "
                                              "guide из её поставки в папку программы."));
            return nullptr;
        }
    }
    help->showTopic(topic);
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

void connectHelpCommands(const HelpCommands& commands) {
    QWidget* window = commands.window;
    const auto openHelp = [commands] {
        if (commands.finishEditing)
            commands.finishEditing();
        const int section = commands.currentSection ? commands.currentSection() : 0;
        showGuide(commands.window, commands.programFolder, about::sectionTopic(section));
    };
    if (commands.contents) {
        commands.contents->setEnabled(true);
        QObject::connect(commands.contents, &QAction::triggered, window, openHelp);
    }
    // F1 anywhere in the window, a cell being typed into as well (what is
    // typed is committed first, as for the menu item).
    auto* f1 = new QAction(window);
    f1->setObjectName(QStringLiteral("actHelpF1"));
    f1->setShortcut(QKeySequence(Qt::Key_F1));
    f1->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(f1, &QAction::triggered, window, openHelp);
    window->addAction(f1);
    if (commands.about) {
        commands.about->setEnabled(true);
        QObject::connect(commands.about, &QAction::triggered, window, [commands] {
            if (commands.finishEditing)
                commands.finishEditing();
            openAboutBox(commands.window);
        });
    }
}

} // namespace lun7::ui
