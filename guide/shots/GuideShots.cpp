// Takes the pictures of the user's guide from the program itself, so they
// show what the program shows:
//
//   QT_QPA_PLATFORM=offscreen lun7_guide_shots GUIDE_HTML_FOLDER
//
// Each window is opened offscreen over a fresh copy of the delivered database
// (the demo university of samples/), given a few values, and saved with
// QWidget::grab() as a PNG into GUIDE_HTML_FOLDER/img. Window sizes and the
// fonts (DejaVu Sans, present on every Debian) are fixed, so the pictures
// change only when the windows do.
//
// Windows not yet in the program have their places in the pages marked
// "<!-- SHOT name.png: ... -->"; their pictures join the list below when they come.
#include "about/AboutBox.h"
#include "about/HelpCommands.h"
#include "about/HelpWindow.h"
#include "app/ProgramLook.h"
#include "core/MessageBox.h"
#include "core/db/Statement.h"
#include "entry/ClassifierWindow.h"
#include "entry/MainWindow.h"
#include "entry/SectionData.h"
#include "entry/SectionGrid.h"
#include "entry/SectionPage.h"
#include "institution/BranchNameDialog.h"
#include "institution/Installation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

fs::path imageFolder;
int failures = 0;

void save(QWidget* widget, const char* name) {
    QCoreApplication::processEvents();
    const fs::path file = imageFolder / name;
    if (!widget->grab().save(QString::fromStdString(file.string()), "PNG")) {
        std::fprintf(stderr, "lun7_guide_shots: %s could not be written\n", file.c_str());
        ++failures;
        return;
    }
    std::printf("%s\n", file.c_str());
}

// A program folder of its own under the temporary folder, removed at the end.
struct ProgramFolderCopy {
    fs::path dir;
    explicit ProgramFolderCopy(const char* variant) {
        std::random_device random;
        dir = fs::temp_directory_path() /
              ("lun7-guide-shots-" + std::to_string(random()) + "-" + variant);
        fs::create_directories(dir);
        fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / variant / "DBLUN7.db", dir / "DBLUN7.db");
        fs::copy_file(fs::path(LUN7_SAMPLES_DIR) / "RezultProverka.fr3",
                      dir / "RezultProverka.fr3");
        if (std::string(variant) == "head")
            fs::copy_file(fs::path(LUN7_SAMPLES_DIR) / "InfoScriptGenerate.xml",
                          dir / "InfoScriptGenerate.xml");
    }
    ~ProgramFolderCopy() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// The value columns of some rows, as a clerk would have typed them.
void typeValues(db::Connection& conn, const SectionKey& key,
                const std::vector<std::pair<int, std::vector<double>>>& rows, int firstColumn) {
    seedMissingRows(conn, key);
    std::vector<CellWrite> cells;
    for (const auto& [row, values] : rows)
        for (std::size_t i = 0; i < values.size(); ++i)
            cells.push_back({row, 0, firstColumn + int(i), values[i]});
    writeCells(conn, key, cells);
}

// Runs action once the modal window it opens is up, then closes it.
void whenModal(QWidget* owner, std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, owner, [action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            action(modal);
            modal->close();
        }
    });
}

void headInstallation(const fs::path& guideFolder) {
    ProgramFolderCopy folder("head");
    Installation installation{ProgramFolder(folder.dir)};
    installation.start();
    db::Connection& conn = installation.connection();

    // Section 2.2, full-time: the first rows typed in.
    typeValues(conn, {1, 21, 1, 6}, {{1, {812, 405, 407, 96}}, {2, {640, 322, 318, 71}}}, 3);

    auto* w = new ui::MainWindow(installation);
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->resize(1180, 720);
    w->show();

    ui::HelpCommands help;
    help.window = w;
    help.contents = w->command(QStringLiteral("Содержание F1"));
    help.about = w->command(QStringLiteral("О Программе"));
    help.finishEditing = [w] { w->finishEditing(); };
    help.currentSection = [w] { return w->currentSection(); };
    help.programFolder = folder.dir;
    ui::connectHelpCommands(help);

    w->sections()->setCurrentIndex(5);
    if (ui::SectionPage* page = w->currentPage())
        if (ui::SectionGrid* grid = page->activeGrid()) {
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(1, 3));
        }
    save(w, "main-window.png");

    // Section 2.1.3, its first classifier sub-page with three entries.
    w->sections()->setCurrentIndex(4);
    auto* page = qobject_cast<ui::ClassifierSectionPage*>(w->page(5));
    page->subPages()->setCurrentIndex(0);
    QCoreApplication::processEvents();
    whenModal(w, [](QWidget* modal) {
        auto* window = qobject_cast<ui::ClassifierWindow*>(modal);
        if (!window)
            return;
        window->resize(620, 420);
        save(window, "classifier-window.png");
        for (int i = 0; i < 3; ++i)
            window->addButton()->click();
    });
    w->addClassifierEntry();
    {
        db::Statement st(conn, "UPDATE T_DATA SET GR3 = 20 + DIC_VAL % 23, GR4 = 10 + DIC_VAL % 11,"
                               " GR5 = 6 + DIC_VAL % 7 WHERE ID = 1 AND ID_SECTION = 5"
                               " AND ID_VO = 1 AND DIC_VAL <> 0;");
        st.exec();
    }
    w->onPageChanged();
    save(w, "classifier-page.png");
    w->finishEditing();

    // A control that finds an error: 2.3 row 01 against 2.1.1.
    typeValues(conn, {1, 21, 1, 7}, {{1, {5}}}, 3);
    w->sections()->setCurrentIndex(6);
    ui::setMessageSink([](const Message&) {});
    w->runControlCommand();
    ui::setMessageSink({});
    save(w, "control-protocol.png");

    // The about box and the guide on the page of section 2.1.3.
    auto* box = new ui::AboutBox(w);
    box->setAttribute(Qt::WA_DontShowOnScreen);
    box->show();
    save(box, "about-box.png");
    box->close();

    auto* guide = new ui::HelpWindow(guideFolder, w);
    guide->setAttribute(Qt::WA_DontShowOnScreen);
    guide->resize(1040, 640);
    guide->show();
    guide->showTopic(about::sectionTopic(5));
    save(guide, "help-window.png");
    guide->search(QStringLiteral("резервная копия"));
    guide->openHit(0);
    save(guide, "help-search.png");
    guide->close();

    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void branchInstallation() {
    ProgramFolderCopy folder("branch");
    Installation installation{ProgramFolder(folder.dir)};
    installation.start();
    auto* dialog = new ui::BranchNameDialog([](const std::string&) {});
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();
    dialog->nameEdit()->setPlainText(QStringLiteral("Филиал в г. Ирбит"));
    save(dialog, "branch-name.png");
    dialog->close();
    delete dialog;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lun7_guide_shots GUIDE_HTML_FOLDER\n");
        return 2;
    }
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ui::setUpProgramLook(app);
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    QApplication::setFont(font);

    const fs::path guideFolder = argv[1];
    imageFolder = guideFolder / "img";
    try {
        fs::create_directories(imageFolder);
        headInstallation(guideFolder);
        branchInstallation();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lun7_guide_shots: %s\n", e.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
