// Start-up figures: the time from creating the data module on the delivered
// head database (institutions already imported) to the main window shown,
// median of several runs, offscreen; and the size of the delivered database.
//   QT_QPA_PLATFORM=offscreen lun7_bench [runs]
#include "SwitchBench.h"
#include "app/Startup.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "institution/Installation.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    const fs::path delivered = fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db";
    std::string pattern = (fs::temp_directory_path() / "lun7-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    fs::copy_file(delivered, dir / "DBLUN7.db");
    fs::copy_file(fs::path(LUN7_SAMPLES_DIR) / "InfoScriptGenerate.xml",
                  dir / "InfoScriptGenerate.xml");
    lun7::ui::setMessageSink(
        [](const lun7::Message& m) { std::fprintf(stderr, "message: %s\n", m.text.c_str()); });

    std::vector<double> ms;
    for (int i = 0; i <= runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        lun7::Installation installation{lun7::ProgramFolder(dir)};
        QWidget* window = lun7::ui::startProgram(installation);
        if (!window)
            return 1;
        QApplication::processEvents();
        auto end = std::chrono::steady_clock::now();
        if (i > 0) // the first run imports the institutions
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        window->close();
        QApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start to main window shown: median %.1f ms over %d runs (min %.1f, max %.1f)\n",
                ms[ms.size() / 2], runs, ms.front(), ms.back());
    std::printf("delivered database: %ju bytes\n",
                static_cast<std::uintmax_t>(fs::file_size(delivered)));
    runSwitchBench(dir);
    fs::remove_all(dir);
    return 0;
}
