// The about box, the help window and the menu "Справка" of the main window,
// offscreen: the box's caption, size and lines; the links' hover style and
// what a click opens; the guide opened by F1 on the section on screen, its
// contents, history and search; a missing guide told in a message.
#include "MainWindowFixture.h"
#include "UiTests.h"
#include "about/AboutBox.h"
#include "about/AboutFacts.h"
#include "about/HelpCommands.h"
#include "about/HelpWindow.h"

#include <QAction>
#include <QEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

using namespace lun7;
namespace fs = std::filesystem;

namespace {

// The guide is read straight from the source tree. The F1 tests copy it into the program folder
// when they need it there.
const fs::path kGuide = fs::path(LUN7_SOURCE_DIR) / "guide" / "html";

// Sends enter and leave events straight to the widget, so hover can be tested offscreen without
// moving a real pointer.
void hover(QWidget* w, bool enter) {
    if (enter) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
}

} // namespace

// Each test starts by routing link addresses into opened and ends by restoring the sink and
// closing the main-window fixture f. f reports messages it would show in f.shown.
class AboutWindowsTest : public QObject {
    Q_OBJECT

    test::MainWindowFixture f;
    std::vector<std::string> opened;

    // The initializer order must follow the fields of HelpCommands: owner, the two menu commands,
    // a callback that ends cell editing, the current section, and the program folder.
    ui::HelpCommands commandsOf(ui::MainWindow* w) {
        return {w,
                w->command(QStringLiteral("Содержание F1")),
                w->command(QStringLiteral("О Программе")),
                [w] { w->finishEditing(); },
                [w] { return w->currentSection(); },
                f.folder->dir()};
    }
    ui::HelpWindow* helpOf(QWidget* w) {
        // Only direct children are searched, so the help window counts only when it is parented to
        // the given widget.
        return w->findChild<ui::HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    }

private slots:
    void init() {
        opened.clear();
        // Clicked links record their address here instead of opening it, so the tests can check
        // what a click would open.
        ui::setAddressSink([this](const std::string& a) { opened.push_back(a); });
    }
    void cleanup() {
        ui::setAddressSink({});
        f.close();
    }

    void aboutBoxShowsTheProgramAndItsVersion() {
        QWidget owner;
        ui::AboutBox* box = ui::openAboutBox(&owner);
        QPointer<ui::AboutBox> alive(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("О программе"));
        QVERIFY(box->isModal());
        // Minimum size equals maximum size, so the box cannot be resized.
        QCOMPARE(box->size(), QSize(416, 148));
        QCOMPARE(box->minimumSize(), box->maximumSize());
        QVERIFY(!(box->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(box->versionValue()->text(), QString::fromStdString(about::programVersion()));
        QCOMPARE(box->font().pointSize(), 8);
        const auto labels = box->findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* l : labels)
            texts << l->text();
        for (const char* caption :
             {"Программное обеспечение ЛУН-7", "Версия:", "Internet:", "E-mail:"})
            QVERIFY2(texts.contains(QString::fromUtf8(caption)), caption);
        // The build's addresses: a link, or "—" that opens nothing.
        for (QLabel* value : {box->webSiteValue(), box->emailValue()}) {
            // A build with an address shows an AddressLink with a target. A build without one
            // shows a plain label reading "—".
            auto* link = qobject_cast<ui::AddressLink*>(value);
            if (!link)
                QCOMPARE(value->text(), QStringLiteral("—"));
            else
                QVERIFY(!link->target().empty());
        }
        // No button; it goes with its close box and is destroyed.
        QVERIFY(box->findChildren<QAbstractButton*>().isEmpty());
        box->close();
        // The box deletes itself on close, so flushing posted DeferredDelete events must clear the
        // QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
    }

    void linkIsBoldOnlyWhileThePointerIsOverIt() {
        ui::AddressLink link(QStringLiteral("help@example.org"), "mailto:help@example.org");
        link.show();
        QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link.palette().color(QPalette::WindowText), QColor(Qt::blue));
        QVERIFY(!link.font().bold());
        const struct {
            bool enter;
            bool bold;
        } steps[] = {{true, true}, {false, false}, {true, true}, {true, true}, {false, false}};
        for (const auto& s : steps) {
            hover(&link, s.enter);
            QCOMPARE(link.font().bold(), s.bold);
        }
    }

    void linkOpensItsAddress() {
        ui::AddressLink web(QStringLiteral("www.example.org"), "http://www.example.org");
        web.resize(120, 16);
        web.show();
        QTest::mouseClick(&web, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(&web, Qt::Key_Return);
        QTest::mouseClick(&web, Qt::RightButton, {}, QPoint(5, 5));
        // The left click and Return each open the address once, and the right click opens nothing,
        // which gives exactly two entries.
        QCOMPARE(opened,
                 (std::vector<std::string>{"http://www.example.org", "http://www.example.org"}));
    }

    void helpWindowOpensOnTheTopicAndKeepsItsHistory() {
        ui::HelpWindow help(kGuide);
        help.show();
        // Section 5 maps to the anchor razdel-2-1-3. A scroll value above 0 shows that the browser
        // moved to that heading.
        help.showTopic(about::sectionTopic(5));
        QCOMPARE(help.currentTopic(), (about::GuideTopic{"sections.html", "razdel-2-1-3"}));
        QVERIFY(help.browser()->verticalScrollBar()->value() > 0); // scrolled to the heading
        QTreeWidgetItem* current = help.contents()->currentItem();
        QVERIFY(current);
        QCOMPARE(current->text(0), QStringLiteral("Раздел 2.1.3"));

        help.showTopic({"entry.html", "klavishi"});
        QCOMPARE(help.currentTopic().page, std::string("entry.html"));
        QVERIFY(help.backAction()->isEnabled());
        // Back returns to the earlier page and enables Forward, which moves to the later page
        // again.
        help.backAction()->trigger();
        QCOMPARE(help.currentTopic().page, std::string("sections.html"));
        QVERIFY(help.forwardAction()->isEnabled());
        help.forwardAction()->trigger();
        QCOMPARE(help.currentTopic().page, std::string("entry.html"));
        help.homeAction()->trigger();
        QCOMPARE(help.currentTopic(), about::contentsTopic());
        // A page outside the guide is never shown: the contents instead.
        help.showTopic({"../../etc/passwd", ""});
        QCOMPARE(help.currentTopic(), about::contentsTopic());
    }

    void everyContentsItemOpensItsPage() {
        ui::HelpWindow help(kGuide);
        help.show();
        QCOMPARE(help.contents()->topLevelItemCount(), int(help.pages().size()));
        QTreeWidgetItemIterator it(help.contents());
        int items = 0;
        // The iterator visits nested items as well, and activating each one must show its page
        // with some text.
        for (; *it; ++it, ++items) {
            emit help.contents()->itemActivated(*it, 0);
            const QString page = (*it)->data(0, Qt::UserRole).toString();
            QCOMPARE(QString::fromStdString(help.currentTopic().page), page);
            QVERIFY2(!help.browser()->toPlainText().isEmpty(), qPrintable(page));
        }
        QVERIFY(items > int(help.pages().size())); // chapters under the pages
    }

    void searchListsThePagesAndMarksTheWord() {
        ui::HelpWindow help(kGuide);
        help.show();
        // The search ignores case, and the first hit is the page whose title begins with the
        // searched words.
        QVERIFY(help.search(QStringLiteral("резервная КОПИЯ")) > 0);
        QVERIFY(
            help.hits()->item(0)->text().startsWith(QStringLiteral("Резервная копия базы данных")));
        help.openHit(0);
        QCOMPARE(help.currentTopic().page, std::string("backup.html"));
        // The selection is lowercased before the check, since the page's case may differ from the
        // query's.
        QCOMPARE(help.browser()->textCursor().selectedText().toLower(),
                 QStringLiteral("резервная"));
        QCOMPARE(help.search(QStringLiteral("абракадабра")), 0);
        QCOMPARE(help.hits()->count(), 0);
    }

    void f1OpensTheGuideOnTheSectionOnScreen() {
        f.open();
        fs::copy(kGuide, f.folder->dir() / "guide", fs::copy_options::recursive);
        const ui::HelpCommands commands = commandsOf(f.w);
        // The contents command stays disabled until connectHelpCommands wires it.
        QVERIFY(!commands.contents->isEnabled());
        ui::connectHelpCommands(commands);
        QVERIFY(commands.contents->isEnabled());
        QVERIFY(commands.about->isEnabled());

        // Tab index 4 is section 5: the fixture's indexes run one below the section numbers, so F1
        // must land on sectionTopic(5).
        f.w->sections()->setCurrentIndex(4); // 2.1.3
        QApplication::setActiveWindow(f.w);
        QVERIFY(QTest::qWaitForWindowActive(f.w));
        // F1 goes to the focused widget if there is one, otherwise to the window itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.w.data(),
                        Qt::Key_F1);
        ui::HelpWindow* help = helpOf(f.w);
        QVERIFY(help);
        QCOMPARE(help->currentTopic(), about::sectionTopic(5));

        // The window is kept: the menu item moves it to the next section.
        f.w->sections()->setCurrentIndex(15); // 3.1.1
        commands.contents->trigger();
        // The same help window is reused, not a second one created.
        QCOMPARE(helpOf(f.w), help);
        QCOMPARE(help->currentTopic(), (about::GuideTopic{"sections.html", "razdel-3-1-1"}));
        QVERIFY(f.shown.empty());

        commands.about->trigger();
        auto* box = f.w->findChild<ui::AboutBox*>();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        box->close();
    }

    void aMissingGuideIsSaid() {
        f.open();
        // No guide was copied into the program folder, so the command must show an error message
        // and open no help window.
        ui::connectHelpCommands(commandsOf(f.w));
        f.w->command(QStringLiteral("Содержание F1"))->trigger();
        QVERIFY(!helpOf(f.w));
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(f.shown[0].caption, std::string("Ошибка"));
        QVERIFY2(f.shown[0].text.starts_with("Не найдено руководство пользователя: "),
                 f.shown[0].text.c_str());
    }
};

LUN7_UI_TEST(AboutWindowsTest)
#include "AboutWindowsTest.moc"
