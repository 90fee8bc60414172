// Switching figures of the main window: the time from a change of section,
// sub-page, form of study or institution to the grid repainted with the new
// data, for the largest pages: section 2.1.3 with 300 classifier rows on its
// first sub-page, and section 3.1.1. Median of 20 switches each, offscreen.
#include "SwitchBench.h"

#include "app/Startup.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "entry/InstitutionPicker.h"
#include "entry/MainWindow.h"
#include "entry/SectionGrid.h"
#include "entry/SectionPage.h"
#include "institution/Installation.h"

#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

constexpr int kSwitches = 20;
constexpr int kClassifierRows = 300;

// 300 classifier rows in row 1 of 2.1.3 for the institution and form of study.
void fill(lun7::db::Connection& conn, int institution, int vo) {
    conn.prepare("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4, GR5, "
                 "GR6, GR9, GR13, GR17, GR21) "
                 "SELECT :ID, 21, :VO, 5, 1, ID_DIC, 10, 20, 30, 60, 70, 5, 4 FROM T_CLASSIFIER "
                 "ORDER BY ID_DIC LIMIT :N;")
        .bind(":ID", institution)
        .bind(":VO", vo)
        .bind(":N", kClassifierRows)
        .exec();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs change() kSwitches times, each followed by a synchronous repaint of the
// grid on screen, and prints the median.
void measure(lun7::ui::MainWindow* w, const char* what, const std::function<void(int)>& change) {
    std::vector<double> ms;
    for (int i = 0; i < kSwitches; ++i) {
        const auto start = std::chrono::steady_clock::now();
        change(i);
        lun7::ui::SectionGrid* grid = w->currentPage()->activeGrid();
        grid->viewport()->repaint();
        if (grid->frozenView())
            grid->frozenView()->viewport()->repaint();
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::printf("  %-48s median %6.1f ms (max %.1f)\n", what, median(ms),
                *std::max_element(ms.begin(), ms.end()));
}

} // namespace

void runSwitchBench(const std::filesystem::path& dir) {
    {
        lun7::db::Connection conn((dir / "DBLUN7.db").string(), lun7::ProgramFolder::kDatabaseKey);
        for (int institution : {1, 2})
            for (int vo : {1, 3})
                fill(conn, institution, vo);
    }
    lun7::Installation installation{lun7::ProgramFolder(dir)};
    auto* w = qobject_cast<lun7::ui::MainWindow*>(lun7::ui::startProgram(installation));
    if (!w) {
        std::printf("main window not shown\n");
        return;
    }
    w->resize(1280, 900);
    QApplication::processEvents();
    auto* page213 = qobject_cast<lun7::ui::ClassifierSectionPage*>(w->page(5));

    std::printf("switching, %d classifier rows on 2.1.3 sub-page 0:\n", kClassifierRows);
    measure(w, "section 2.1.3 <-> 3.1.1",
            [&](int i) { w->sections()->setCurrentIndex(i % 2 ? 15 : 4); });
    w->sections()->setCurrentIndex(4);
    measure(w, "2.1.3 sub-page: 300 rows <-> totals", [&](int i) {
        page213->subPages()->setCurrentIndex(i % 2 ? page213->sectionLayout().totalsPage() : 0);
    });
    page213->subPages()->setCurrentIndex(0);
    measure(w, "2.1.3 form of study: full-time <-> evening", [&](int i) {
        page213->radioGroup()->setItemIndex(i % 2);
        emit page213->radioGroup()->itemClicked(i % 2);
    });
    measure(w, "2.1.3 institution: head <-> branch", [&](int i) {
        w->picker()->setCurrentId(i % 2 ? 2 : 1);
        w->onPageChanged();
    });
    w->sections()->setCurrentIndex(15);
    measure(w, "3.1.1 institution: head <-> branch", [&](int i) {
        w->picker()->setCurrentId(i % 2 ? 2 : 1);
        w->onPageChanged();
    });
    w->close();
    QApplication::processEvents();
}
