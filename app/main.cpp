/*
 * Sets up the Qt application's name, version, locale and look, then lets startProgram open the
 * first window. It exits with 1 when nothing opens, else with the event loop's result.
 */
#include "ProgramLook.h"
#include "Startup.h"
#include "core/ProgramFolder.h"
#include "core/Version.h"
#include "institution/Installation.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lun7"));
    QApplication::setApplicationVersion(QString::fromLatin1(lun7::kVersion));
    // Numbers are written the Russian way, with "," as the decimal separator.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    lun7::ui::setUpProgramLook(app);

    lun7::Installation installation(lun7::ProgramFolder::ofExecutable());
    QWidget* first = lun7::ui::startProgram(installation);
    if (!first)
        return 1;
    return app.exec();
}
