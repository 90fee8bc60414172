#pragma once

class QWidget;

namespace lun7 {
class Installation;
}

namespace lun7::ui {

// Start-up of the windows: runs the data module's set-up and creates the
// first window, which is the application's main window (closing it ends the
// program): the main form, or the branch naming dialog of a new branch
// installation. Returns nullptr after showing the message when there is
// nothing to open; the program then ends.
QWidget* startProgram(Installation& installation);

} // namespace lun7::ui
