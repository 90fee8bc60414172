/*
 * Sends a path to the desktop's handler through QDesktopServices unless a test sink, held in one
 * function-local static, is set; setOpenSink swaps that sink.
 */
#include "DesktopOpen.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace lun7::ui {

namespace {
OpenSink& sink() {
    static OpenSink s;
    return s;
}
} // namespace

void openWithDesktop(const std::filesystem::path& path) {
    if (sink()) {
        sink()(path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

OpenSink setOpenSink(OpenSink s) {
    OpenSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace lun7::ui
