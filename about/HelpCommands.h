#pragma once

#include "Guide.h"

#include <filesystem>
#include <functional>

class QAction;
class QWidget;

namespace lun7::ui {

class HelpWindow;

// The commands of the menu "Справка" of a window: "Содержание F1" (and the
// F1 key anywhere in the window) opens the guide on the topic of the section
// on screen, "О Программе" the about box. Both first commit what is typed
// (finishEditing), as every command of the window does.
struct HelpCommands {
    QWidget* window = nullptr;
    QAction* contents = nullptr;
    QAction* about = nullptr;
    std::function<void()> finishEditing;
    std::function<int()> currentSection; // ID_SECTION on screen
    std::filesystem::path programFolder;
};

// Enables and connects the two items and adds F1 to the window.
void connectHelpCommands(const HelpCommands& commands);

// The help window of owner (one per window, made on first use, raised after)
// on topic. A guide that is not there is said in a message; nullptr then.
HelpWindow* showGuide(QWidget* owner, const std::filesystem::path& programFolder,
                      const about::GuideTopic& topic);

} // namespace lun7::ui
