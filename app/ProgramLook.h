#pragma once

class QApplication;

namespace lun7::ui {

// What every window of the program shares, set once when the program starts
// (and by the window tests, so they see what a clerk sees):
//  - Qt's own texts in Russian: the standard buttons ("ОК", "Отмена"), the
//    file, folder and print dialogs, the context menus of text fields. The
//    translations are Qt's, from the system's Qt installation; without them
//    the program still runs, in Qt's English.
//  - Scroll bars whose thumb stands out dark against a light groove: with the
//    desktop's default look the thumb is the lighter part, and clerks read a
//    long thumb on a short groove as a bar running backwards.
// Returns false when the Russian translations could not be loaded.
bool setUpProgramLook(QApplication& app);

} // namespace lun7::ui
