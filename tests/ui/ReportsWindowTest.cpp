// The window "Отчеты", offscreen: its groups, items and defaults, "Пустой
// бланк" greying out the form of study and the title page whose values still
// count, "Просмотр" (the window stays open; a missing layout is told), "Закрыть",
// and the main window's "Отчет" committing what is typed before it opens.
#include "printing/ReportsWindow.h"

#include "GridKeys.h"
#include "MainWindowFixture.h"
#include "UiTests.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "entry/SectionPage.h"
#include "entry/SectionTableModel.h"
#include "exchange/Hash.h"
#include "printing/PrintData.h"
#include "support/DataRows.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace lun7;
using lun7::printing::PrintKind;
using lun7::test::TempFolder;

namespace {

// A layout of the printed form's 22 pages: the title page with the form of
// study, the kind and a barcode; each other page a line naming it, page 6
// (2.2) with its first cell. Pages from 2 on are stored hidden.
std::string testLayout() {
    // The title page's line takes NAME, N_VO and Report_Type from the preview. With all three
    // filled it reads like "title Филиал Очное обучение". With NAME and Report_Type empty it reads
    // "title  Экстернат", with two spaces. The barcode's stored text "stored" is what the blank
    // form keeps; the other kinds show a data hash in its place.
    std::string text = "layout 1\n"
                       "variable R* N_VO Report_Type NAME\n"
                       "page hidden\nend\n"
                       "page\n"
                       "  footer height=30\n"
                       "    barcode Barcode1 x=0 y=0 size=20 \"stored\"\n"
                       "  end\n"
                       "  title\n    line \"title [NAME] [N_VO][Report_Type]\"\n  end\n"
                       "end\n";
    // This makes pages 2 to 21, twenty in all, each with a line "page N". Every kind and form of
    // study picks its own subset of them, which is what the expected previews check.
    for (int p = 2; p < 22; ++p) {
        text += "page hidden\n  title\n    line \"page " + std::to_string(p);
        // Only page 6 carries a variable, so the cell argument of pages() matters for that page
        // alone.
        if (p == 6)
            text += " [R6_S1_C3]";
        text += "\"\n  end\nend\n";
    }
    return text;
}

// One captured preview: the document's text, then the text of every barcode on every page in page
// order, then the window title the sink was given.
struct Preview {
    std::string text;
    std::vector<std::string> barcodes;
    QString title;
};

} // namespace

class ReportsWindowTest : public QObject {
    Q_OBJECT

    std::vector<Message> shown;
    // Filled by the preview sink set in init; cleared before each test.
    std::vector<Preview> previews;
    // Holds the layouts and the database file for one test; replaced in init, so no test sees
    // another's files.
    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<db::Connection> conn;

    // Form 21 is fixed here, and choice().form must return it. The window is shown, so the
    // isVisible checks after a preview or a close mean something.
    std::unique_ptr<ui::ReportsWindow> openWindow(std::int64_t institution = 1) {
        auto w = std::make_unique<ui::ReportsWindow>(*conn, ProgramFolder(folder->dir()),
                                                     institution, 21);
        w->show();
        return w;
    }

    // The text of a preview: the title page's line, then the pages' lines,
    // page 6 with its cell (empty in the blank form, which has no variables).
    static std::string pages(std::initializer_list<int> numbers, const std::string& title,
                             const std::string& cell = "") {
        // Example: pages({3, 6}, "title X\n", "4,5") gives "title X\npage 3\npage 6 4,5\n". With
        // no cell, page 6 still gets its space, as "page 6 \n". An empty title stands for a
        // preview without the title page.
        std::string text = title;
        for (int p : numbers)
            text += "page " + std::to_string(p) + (p == 6 ? " " + cell : "") + "\n";
        return text;
    }

private slots:
    // Both layout files get the same text, so the previews differ only by what the window chooses.
    // Institution 1 is its own parent and so is the head; 2 is its branch.
    void init() {
        shown.clear();
        previews.clear();
        // Messages are recorded instead of shown, so a test can check their count and text without
        // a box blocking it.
        ui::setMessageSink([this](const Message& m) { shown.push_back(m); });
        ui::ReportsWindow::setPreviewSink(
            [this](const reports::Document& document, const QString& title) {
                // The sink copies the text and barcodes at once; the document is only borrowed for
                // the call.
                Preview p{reports::documentText(document), {}, title};
                for (const auto& page : document.pages)
                    for (const auto& barcode : page.barcodes)
                        p.barcodes.push_back(barcode.text);
                previews.push_back(std::move(p));
            });
        // The layouts are written before the connection opens, and every window in the test reads
        // them from this folder.
        folder = std::make_unique<TempFolder>();
        folder->write("Report.fr3", testLayout());
        folder->write("Report_empty.fr3", testLayout());
        conn = std::make_unique<db::Connection>(folder->openDatabase());
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головной'), "
                   "(2, 1, 'Филиал');");
    }
    // The sinks are cleared so no lambda outlives this test object's fields. The connection is
    // dropped before the folder that holds its file.
    void cleanup() {
        ui::ReportsWindow::setPreviewSink({});
        ui::setMessageSink({});
        conn.reset();
        folder.reset();
    }

    // Checks the window's captions and the item order, then the choice it starts with.
    void groupsItemsAndDefaults() {
        auto w = openWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Отчеты"));
        QCOMPARE(w->kindGroup()->title(), QStringLiteral("Тип документа"));
        QCOMPARE(w->studyFormGroup()->title(), QStringLiteral("Форма обучения"));
        // "Тип документа" in three columns of one line.
        const QStringList kinds = {QStringLiteral("Отчет"), QStringLiteral("Свод"),
                                   QStringLiteral("Пустой бланк")};
        // Casting 0, 1 and 2 to PrintKind relies on the enum's order matching the texts: Report,
        // Consolidated, Blank.
        for (int i = 0; i < 3; ++i) {
            QRadioButton* b = w->kindButton(static_cast<PrintKind>(i));
            QCOMPARE(b->text(), kinds[i]);
            // Every kind sits on the first button's row, and each one lies to the right of the one
            // before, so the three form one line of columns.
            QCOMPARE(b->y(), w->kindButton(PrintKind::Report)->y());
            if (i > 0)
                QVERIFY(b->x() > w->kindButton(static_cast<PrintKind>(i - 1))->x());
        }
        // The second text keeps its trailing space, and QCOMPARE checks it exactly.
        const QStringList forms = {
            QStringLiteral("Очное обучение"), QStringLiteral("Очно-заочное (вечернее) обучение "),
            QStringLiteral("Заочное обучение"), QStringLiteral("Экстернат"),
            QStringLiteral("Сведения об учреждении (без разбивки по формам обучения)")};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w->studyFormButton(i)->text(), forms[i]);
            if (i > 0)
                QVERIFY(w->studyFormButton(i)->y() > w->studyFormButton(i - 1)->y());
        }
        QCOMPARE(w->titlePageBox()->text(), QStringLiteral("Титульный лист"));
        QCOMPARE(w->previewButton()->text(), QStringLiteral("Просмотр"));
        QCOMPARE(w->closeButton()->text(), QStringLiteral("Закрыть"));

        QVERIFY(w->kindButton(PrintKind::Report)->isChecked());
        QVERIFY(w->studyFormButton(0)->isChecked());
        QVERIFY(w->titlePageBox()->isChecked());
        QVERIFY(w->studyFormGroup()->isEnabled());
        QVERIFY(w->titlePageBox()->isEnabled());
        // vo 1 is the code of the first form of study. The institution comes from openWindow's
        // default, and the form from the constructor.
        const printing::PrintChoice c = w->choice();
        QCOMPARE(c.kind, PrintKind::Report);
        QCOMPARE(c.vo, 1);
        QVERIFY(c.titlePage);
        QCOMPARE(c.institution, std::int64_t(1));
        QCOMPARE(c.form, 21);
    }

    // Each item gives its code; "Пустой бланк" greys out what it keeps.
    void theBlankFormGreysOutTheChoicesThatStillCount() {
        auto w = openWindow();
        // The item without a breakdown by forms gives 0; the four forms of study give the odd
        // codes 1, 3, 5 and 7.
        const int codes[] = {1, 3, 5, 7, 0};
        for (int i = 0; i < 5; ++i) {
            w->studyFormButton(i)->click();
            QCOMPARE(w->choice().vo, codes[i]);
        }
        // "Экстернат" is chosen before the blank form, so the kept choice shows as vo 7 and not as
        // the default 1.
        w->studyFormButton(3)->click(); // "Экстернат"
        w->kindButton(PrintKind::Blank)->click();
        QVERIFY(!w->studyFormGroup()->isEnabled());
        QVERIFY(!w->titlePageBox()->isEnabled());
        QVERIFY(w->studyFormButton(3)->isChecked());
        QCOMPARE(w->choice().kind, PrintKind::Blank);
        QCOMPARE(w->choice().vo, 7);

        // The blank form leaves out pages 11, 14 and 15 of a full-time report. Its title fills
        // N_VO only, so the trace gives "title  Экстернат" with two spaces. Its barcode keeps the
        // layout's stored text.
        w->previewButton()->click();
        QCOMPARE(previews.size(), std::size_t(1));
        QCOMPARE(previews[0].text,
                 pages({3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16, 17}, "title  Экстернат\n"));
        QCOMPARE(previews[0].barcodes, std::vector<std::string>{"stored"});

        // The tick left off before the blank form was chosen: no title page.
        w->kindButton(PrintKind::Consolidated)->click();
        // Leaving the blank form enables the greyed groups again, so the tick can be cleared here.
        QVERIFY(w->studyFormGroup()->isEnabled());
        QVERIFY(w->titlePageBox()->isEnabled());
        w->titlePageBox()->click();
        w->kindButton(PrintKind::Blank)->click();
        // The title page's state is kept while it is greyed out. Unticked before the blank form,
        // it still counts.
        QVERIFY(!w->choice().titlePage);
        w->previewButton()->click();
        QCOMPARE(previews.size(), std::size_t(2));
        // Without the title page the preview starts straight at page 3, as the empty title of
        // pages() stands for.
        QCOMPARE(previews[1].text, pages({3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16, 17}, ""));
        w->kindButton(PrintKind::Report)->click();
        QVERIFY(w->studyFormGroup()->isEnabled());
        QVERIFY(shown.empty());
    }

    // Several documents in turn: the window stays open after each preview.
    void previewsFollowOneAnotherWithTheWindowOpen() {
        // Head 1 holds 4 and branch 2 holds 0.5 in the same cell. The branch's own report shows
        // "0,5", and the Свод shows 4 + 0.5 = "4,5", written with a decimal comma.
        test::insertDataRow(*conn, 1, 21, 1, 6, 1, 0, {{3, 4}});
        test::insertDataRow(*conn, 2, 21, 1, 6, 1, 0, {{3, 0.5}});
        // The window opens on the branch, so its "Свод" must move to the head.
        auto w = openWindow(2);
        w->previewButton()->click();
        QVERIFY(w->isVisible());
        w->kindButton(PrintKind::Consolidated)->click();
        w->previewButton()->click();
        QVERIFY(w->isVisible());
        // The fifth item (vo 0) has Консолидированный kept from the click before, so the third
        // preview is a Свод of the institution without forms.
        w->studyFormButton(4)->click();
        w->previewButton()->click();
        QVERIFY(w->isVisible());
        QVERIFY(shown.empty());
        QCOMPARE(previews.size(), std::size_t(3));

        // A full-time report keeps pages 11, 14 and 15, which the blank form drops.
        const auto fullTime = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        QCOMPARE(previews[0].text, pages(fullTime, "title Филиал Очное обучение\n", "0,5"));
        // The report's barcode is the hash of the institution's own data. The false argument is
        // set against the true used for the Свод below.
        QCOMPARE(previews[0].barcodes,
                 std::vector<std::string>{exchange::dataHash(*conn, 2, 21, false)});
        // "Свод" of a branch: its head's form throughout.
        QCOMPARE(previews[1].text, pages(fullTime, "title Головной Очное обучение(СВОД)\n", "4,5"));
        QCOMPARE(previews[1].barcodes,
                 std::vector<std::string>{exchange::dataHash(*conn, 1, 21, true)});
        // vo 0 gives pages 2 and 18 to 21, and page 6 with its cell is not among them.
        QCOMPARE(previews[2].text,
                 pages({2, 18, 19, 20, 21},
                       "title Головной Сведения об учреждении (без разбивки по формам "
                       "обучения)(СВОД)\n"));
        QVERIFY(previews[1].title.contains(QStringLiteral("Свод")));
    }

    void aMissingLayoutIsToldAndTheWindowStays() {
        // Only the report's layout is removed; Report_empty.fr3 stays for the blank form.
        std::filesystem::remove(folder->file("Report.fr3"));
        auto w = openWindow();
        w->previewButton()->click();
        QVERIFY(previews.empty());
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].caption, std::string("Ошибка"));
        // The message names the missing file, and it comes in place of a preview, not along with
        // one.
        QVERIFY(shown[0].text.starts_with("Не найден файл макета "));
        QVERIFY(shown[0].text.find("Report.fr3") != std::string::npos);
        QVERIFY(w->isVisible());
        // The blank form has its own file, still there.
        w->kindButton(PrintKind::Blank)->click();
        // The blank form still previews, which shows it reads its own file and not Report.fr3.
        w->previewButton()->click();
        QCOMPARE(previews.size(), std::size_t(1));
    }

    void closeEndsTheWindow() {
        auto w = openWindow();
        // Закрыть ends the dialog as rejected, and no preview is made on the way.
        w->closeButton()->click();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->result(), int(QDialog::Rejected));
        QVERIFY(previews.empty());
    }

    // "Отчет" of the main window: what is typed is committed first, then the
    // window opens modally for the institution chosen.
    void theMainWindowsCommandCommitsAndOpensTheWindow() {
        // The fixture has its own folder and database, so the layout must be written into that
        // folder, not the test's.
        test::MainWindowFixture f;
        f.open();
        f.folder->write("Report.fr3", testLayout());
        QAction* command = f.w->command(QStringLiteral("Отчет"));
        QVERIFY(command);
        QVERIFY(command->isEnabled());

        // Section index 5 is shown by page 6, so the two numbers differ by one.
        f.w->sections()->setCurrentIndex(5); // 2.2
        auto* page = qobject_cast<ui::BuiltSectionPage*>(f.w->page(6));
        ui::SectionGrid* grid = page->mainGrid();
        grid->setFocus();
        // Row 0, column 2 of the model is the layout's R6_S1_C3, as the "page 6 42" line below
        // shows.
        grid->setCurrentIndex(page->mainModel()->index(0, 2));
        test::typeInto(grid, QStringLiteral("42"));
        // The editor is still open, so 42 is not yet in the model when the command runs.
        QVERIFY(test::cellEditor(grid));

        bool modal = false;
        QString title;
        // trigger() blocks in the modal window's loop, so this lambda runs inside that loop. It
        // checks the window, previews and closes it, and then trigger returns.
        QTimer::singleShot(0, f.w, [&] {
            auto* w = qobject_cast<ui::ReportsWindow*>(QApplication::activeModalWidget());
            QVERIFY(w);
            modal = w->isModal();
            title = w->windowTitle();
            w->previewButton()->click();
            w->closeButton()->click();
        });
        command->trigger();
        QVERIFY(modal);
        QCOMPARE(title, QStringLiteral("Отчеты"));
        QCOMPARE(previews.size(), std::size_t(1));
        // The typed 42 reaches the preview, so the edit was committed before the window read the
        // data.
        QVERIFY(previews[0].text.find("page 6 42\n") != std::string::npos);
        // After Закрыть no reports window is left as the active modal widget.
        QVERIFY(!qobject_cast<ui::ReportsWindow*>(QApplication::activeModalWidget()));
        f.close();
    }
};

LUN7_UI_TEST(ReportsWindowTest)
#include "ReportsWindowTest.moc"
