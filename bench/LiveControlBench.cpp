// The control while typing: what it costs after each confirmed value, on the
// largest page, section 2.1.3 with 300 classifier rows on its first sub-page
// (each row breaking two of its ratios, 600 broken in all), beside its totals
// sub-page and the built section 3.1.1. For each: the ratios of the page
// alone (control::checkPage over the rows it holds), and the whole step the
// page runs after a value is written (its rows gathered, checked, the cells
// marked in the models, the tab's caption) followed by a repaint of the grid.
// Median and maximum of several runs, offscreen.
//   QT_QPA_PLATFORM=offscreen lun7_live_bench [runs]
#include "app/Startup.h"
#include "control/LiveControl.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "entry/InstitutionPicker.h"
#include "entry/MainWindow.h"
#include "entry/SectionGrid.h"
#include "entry/SectionPage.h"
#include "entry/SectionTableModel.h"
#include "institution/Installation.h"

#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

constexpr int kClassifierRows = 300;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void measure(const char* what, int runs, const std::function<void()>& step) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        ms.push_back(msSince(start));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-58s median %7.3f ms (max %.3f) over %d runs\n", what, ms[ms.size() / 2],
                ms.back(), runs);
}

// The rows of the page's models as the live control reads them.
control::PageRows pageRows(ui::SectionTableModel* model, bool classifierRows) {
    const SectionKey& key = model->key();
    control::PageRows page{key.institution, key.form, key.vo, key.section, classifierRows, {}};
    for (const DataRow& r : model->rows()) {
        control::LoadRow row;
        row.id = key.institution;
        row.form = key.form;
        row.vo = key.vo;
        row.section = key.section;
        row.row = r.idRow;
        row.dicVal = r.dicVal;
        row.values = r.values;
        page.rows.push_back(row);
    }
    return page;
}

void measurePage(const char* name, int runs, ui::SectionPage* page, ui::SectionTableModel* model,
                 bool classifierRows) {
    const control::PageRows rows = pageRows(model, classifierRows);
    std::printf("%s: %zu rows, %zu broken ratios\n", name, rows.rows.size(),
                page->brokenRatios().size());
    measure("ratios of the page (control::checkPage)", runs,
            [&] { (void)control::checkPage(rows, {}); });
    measure("after a written value (SectionPage::updateLiveControl)", runs,
            [&] { page->updateLiveControl(); });
    measure("the same and the grid repainted", runs, [&] {
        page->updateLiveControl();
        ui::SectionGrid* grid = page->activeGrid();
        grid->viewport()->repaint();
        if (grid->frozenView())
            grid->frozenView()->viewport()->repaint();
    });
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    std::string pattern = (fs::temp_directory_path() / "lun7-live-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / "head" / "DBLUN7.db", dir / "DBLUN7.db");
    fs::copy_file(fs::path(LUN7_SAMPLES_DIR) / "InfoScriptGenerate.xml",
                  dir / "InfoScriptGenerate.xml");
    ui::setMessageSink(
        [](const Message& m) { std::fprintf(stderr, "message: %s\n", m.text.c_str()); });
    {
        Installation installation{ProgramFolder(dir)};
        auto* w = qobject_cast<ui::MainWindow*>(ui::startProgram(installation));
        if (!w)
            return 1;
        // Row 01 of 2.1.3, full-time: column 17 against 14 + 15 and column 21
        // against 22..25 broken in every row.
        installation.connection()
            .prepare("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4, "
                     "GR5, GR6, GR9, GR13, GR17, GR21) "
                     "SELECT 1, 21, 1, 5, 1, ID_DIC, 10, 20, 30, 60, 70, 5, 4 FROM T_CLASSIFIER "
                     "ORDER BY ID_DIC LIMIT :N;")
            .bind(":N", kClassifierRows)
            .exec();
        w->resize(1280, 900);
        w->picker()->setCurrentId(1);
        w->sections()->setCurrentIndex(4);
        auto* page213 = qobject_cast<ui::ClassifierSectionPage*>(w->page(5));
        page213->subPages()->setCurrentIndex(0);
        w->onPageChanged();
        QApplication::processEvents();
        measurePage("2.1.3, sub-page 0", runs, page213, page213->classifierModel(0), true);

        page213->subPages()->setCurrentIndex(page213->sectionLayout().totalsPage());
        QApplication::processEvents();
        measurePage("2.1.3, totals", runs, page213, page213->totalsModel(), false);

        w->sections()->setCurrentIndex(15);
        QApplication::processEvents();
        auto* page311 = qobject_cast<ui::BuiltSectionPage*>(w->page(16));
        measurePage("3.1.1", runs, page311, page311->mainModel(), false);
        w->close();
        QApplication::processEvents();
    }
    fs::remove_all(dir);
    return 0;
}
