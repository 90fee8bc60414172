#include "app/ProgramFolder.h"
#include "app/ProgramLook.h"
#include "app/Startup.h"
#include "app/TDM.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lun7"));
    QApplication::setApplicationVersion(QStringLiteral(LUN7_VERSION));
    // Numbers are written the Russian way, with "," as the decimal separator.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    lun7::ui::setUpProgramLook(app);

    lun7::TDM dm(lun7::ProgramFolder::ofExecutable());
    QWidget* first = lun7::ui::startProgram(dm);
    if (!first)
        return 1;
    return app.exec();
}
