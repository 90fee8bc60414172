// The classifier window over a small list, offscreen: what it offers, adding
// entries, sorting by a title click, find as you type.
#include "entry/ClassifierWindow.h"

#include "UiTests.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace lun7;
using ui::ClassifierWindow;

namespace {

// The same page is shown in every test: its sixth text becomes the window title and its seventh
// the header of the name column, as the first test checks.
const ClassifierPage kPage{"Специалитет",
                           "Стр.03. Программы подготовки специалиста",
                           "Q_DIC_SPEC_OKSO",
                           0,
                           3,
                           "Справочник по специальностям",
                           "Наименование специальности по ОКСО"};

// Sorted by code, as the lists come; names in another order than codes.
ClassifierList sampleList() {
    // Each entry gives an id, a code, a name and the code joined to the name; the add test reads
    // the id and that joined text back. The names sort in another order than the codes, so a click
    // on the name title visibly reorders the rows.
    return {{11, "010101", "Математика", "010101 Математика"},
            {12, "010701", "Физика", "010701 Физика"},
            {13, "020101", "Химия", "020101 Химия"},
            {14, "030301", "Психология", "030301 Психология"},
            {15, "080109", "Бухгалтерский учет, анализ и аудит",
             "080109 Бухгалтерский учет, анализ и аудит"}};
}

// Builds the expected column from UTF-8 literals, so Cyrillic text compares equal to what the
// model returns.
QStringList strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// Reads one column's display text row by row from the grid's model, so the list follows the order
// after a sort or after entries are taken out.
QStringList column(const ClassifierWindow& w, int col) {
    QStringList texts;
    const QAbstractItemModel* model = w.grid()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, col).data().toString();
    return texts;
}

// Gives the code of the current line, read from column 0 of whichever column is current; an empty
// string means no current line.
QString currentKod(const ClassifierWindow& w) {
    const QModelIndex current = w.grid()->currentIndex();
    return current.isValid() ? current.siblingAtColumn(0).data().toString() : QString();
}

// Clicks the middle of the header section, taken from its position in the viewport plus half its
// width, so the click hits the intended title whatever the column widths are.
void clickTitle(ClassifierWindow& w, int col) {
    QHeaderView* header = w.grid()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Typed key by key (keyClicks knows only ASCII).
void type(QWidget* widget, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Uses the name column, the wide one, so a click there lands inside the row.
QPoint rowCentre(const ClassifierWindow& w, int row) {
    return w.grid()->visualRect(w.grid()->model()->index(row, 1)).center();
}

} // namespace

// Each add the window asks for is recorded in `added`, and `accept` decides whether the window is
// told it succeeded.
class ClassifierWindowTest : public QObject {
    Q_OBJECT

    std::vector<ClassifierEntry> added;
    bool accept = true;
    // The returned action captures `this`, so it is valid only while the test object lives; each
    // call records the entry before answering.
    ClassifierWindow::AddAction recorder() {
        return [this](const ClassifierEntry& e) {
            added.push_back(e);
            return accept;
        };
    }

private slots:
    // Runs before each test slot, so the entries and refusals of one test do not leak into the
    // next.
    void init() {
        added.clear();
        accept = true;
    }

    void showsThePageAndLeavesOutEntriesTheRowHolds() {
        // Ids 12 and 14 are left out, so 3 of the 5 entries remain: 010101, 020101 and 080109,
        // with the first current.
        ClassifierWindow w(kPage, sampleList(), {12, 14}, recorder());
        QCOMPARE(w.windowTitle(), QStringLiteral("Справочник по специальностям"));
        QCOMPARE(w.size(), QSize(478, 371));
        const QAbstractItemModel* model = w.grid()->model();
        QCOMPARE(w.grid()->objectName(), QStringLiteral("DBGrid_Classifier"));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Код"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Наименование специальности по ОКСО"));
        QCOMPARE(w.grid()->horizontalHeader()->sectionSize(0), 83);
        QCOMPARE(w.sortMarker(0), Qt::AscendingOrder);
        QCOMPARE(w.sortMarker(1), Qt::AscendingOrder);
        QCOMPARE(w.entryCount(), 3);
        QCOMPARE(column(w, 0), strings({"010101", "020101", "080109"}));
        QCOMPARE(currentKod(w), QStringLiteral("010101"));
        QVERIFY(w.grid()->editTriggers() == QAbstractItemView::NoEditTriggers);
        QVERIFY(w.addButton()->isDefault());
        QCOMPARE(w.addButton()->text(), QStringLiteral("Добавить"));
        QCOMPARE(w.closeButton()->text(), QStringLiteral("Закрыть"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblHint"))->text(),
                 QStringLiteral("Для поиска записи в таблице нажмите [Ctrl]+[F] "));
    }

    void addingTakesTheEntryOutAndKeepsTheWindowOpen() {
        ClassifierWindow w(kPage, sampleList(), {}, recorder());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // By the button: the current line; the next one becomes current.
        w.grid()->setCurrentIndex(w.grid()->model()->index(1, 0));
        // Row 1 is 010701 (id 12); once it is taken out, 020101 moves up into row 1 and is
        // current.
        w.addButton()->click();
        QCOMPARE(added.size(), std::size_t(1));
        QCOMPARE(added[0].id, std::int64_t(12));
        QCOMPARE(added[0].kodName, std::string("010701 Физика"));
        QCOMPARE(column(w, 0), strings({"010101", "020101", "030301", "080109"}));
        QCOMPARE(currentKod(w), QStringLiteral("020101"));

        // By a double click on a line, here the last: the line before it becomes current.
        const QPoint last = rowCentre(w, 3);
        // The single click makes the last line current first, so the double click adds that line.
        QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {}, last);
        // With 080109 gone there is no next line, so the current line falls back to 030301.
        QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, last);
        QCOMPARE(added.size(), std::size_t(2));
        QCOMPARE(added[1].id, std::int64_t(15));
        QCOMPARE(column(w, 0), strings({"010101", "020101", "030301"}));
        QCOMPARE(currentKod(w), QStringLiteral("030301"));
        QVERIFY(w.isVisible());

        // Refused: the entry stays where it was.
        accept = false;
        // The refused add is still recorded (id 14, the current 030301), but the list keeps all 3
        // entries.
        w.addButton()->click();
        QCOMPARE(added.size(), std::size_t(3));
        QCOMPARE(added[2].id, std::int64_t(14));
        QCOMPARE(w.entryCount(), 3);
        QCOMPARE(currentKod(w), QStringLiteral("030301"));

        // No current line: nothing to add.
        w.grid()->setCurrentIndex({});
        // The add action is not called at all here: the count of recorded entries stays at 3.
        w.addButton()->click();
        QCOMPARE(added.size(), std::size_t(3));
        QVERIFY(w.isVisible());
    }

    void addOnAnEmptyListClosesTheWindow() {
        // All five ids are left out, so the list starts empty; the add button then closes the
        // window without calling the action.
        ClassifierWindow w(kPage, sampleList(), {11, 12, 13, 14, 15}, recorder());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.entryCount(), 0);
        w.addButton()->click();
        QVERIFY(!w.isVisible());
        QVERIFY(added.empty());
    }

    void closeButtonAndEscapeClose() {
        ClassifierWindow w(kPage, sampleList(), {}, recorder());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.closeButton()->click();
        QVERIFY(!w.isVisible());

        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Escape is sent to the grid, not to the window, and still closes the window.
        QTest::keyClick(w.grid(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    void titleClickSortsDescendingFirstThenAscending() {
        ClassifierWindow w(kPage, sampleList(), {}, recorder());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The current line is set before sorting so the test can check that it follows its entry
        // rather than its row.
        w.grid()->setCurrentIndex(w.grid()->model()->index(2, 0)); // 020101 Химия

        // The first click on a title sorts that column descending.
        clickTitle(w, 0);
        QCOMPARE(w.sortMarker(0), Qt::DescendingOrder);
        QCOMPARE(column(w, 0), strings({"080109", "030301", "020101", "010701", "010101"}));
        QCOMPARE(currentKod(w), QStringLiteral("020101"));
        clickTitle(w, 0);
        QCOMPARE(w.sortMarker(0), Qt::AscendingOrder);
        QCOMPARE(column(w, 0), strings({"010101", "010701", "020101", "030301", "080109"}));

        // The name column has its own marker: its first click is descending too.
        clickTitle(w, 1);
        QCOMPARE(w.sortMarker(1), Qt::DescendingOrder);
        QCOMPARE(w.sortMarker(0), Qt::AscendingOrder);
        // Descending by name: Химия, Физика, Психология, Математика, then Бухгалтерский.
        QCOMPARE(column(w, 1), strings({"Химия", "Физика", "Психология", "Математика",
                                        "Бухгалтерский учет, анализ и аудит"}));
        clickTitle(w, 1);
        QCOMPARE(column(w, 1), strings({"Бухгалтерский учет, анализ и аудит", "Математика",
                                        "Психология", "Физика", "Химия"}));
        QCOMPARE(currentKod(w), QStringLiteral("020101"));
    }

    void findAsYouTypeAndNextMatch() {
        ClassifierWindow w(kPage, sampleList(), {}, recorder());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.findEdit()->isVisible());
        QCOMPARE(w.findEdit()->objectName(), QStringLiteral("findEdit"));

        QTest::keyClick(w.grid(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.findEdit()->isVisible());
        QVERIFY(w.findEdit()->hasFocus());
        // The normal base colour is kept so a later change to red can be detected.
        const QColor normal = w.findEdit()->palette().color(QPalette::Base);

        // Case-insensitive, in the name or the code.
        type(w.findEdit(), QStringLiteral("ФИ"));
        QCOMPARE(currentKod(w), QStringLiteral("010701"));
        QTest::keyClick(w.findEdit(), Qt::Key_Backspace);
        QTest::keyClick(w.findEdit(), Qt::Key_Backspace);
        // "0301" matches only the code 030301; none of the names contains it.
        type(w.findEdit(), QStringLiteral("0301"));
        QCOMPARE(currentKod(w), QStringLiteral("030301"));

        // Enter and F3 go on to the next match, round to the first; Enter adds nothing.
        w.findEdit()->clear();
        // "ия" matches Химия (020101) and Психология (030301); the search finds 020101, the first
        // match from the top, although 030301 was current.
        type(w.findEdit(), QStringLiteral("ия"));
        QCOMPARE(currentKod(w), QStringLiteral("020101"));
        // Enter goes on to 030301, and F3 then wraps back to 020101.
        QTest::keyClick(w.findEdit(), Qt::Key_Return);
        QCOMPARE(currentKod(w), QStringLiteral("030301"));
        QTest::keyClick(w.findEdit(), Qt::Key_F3);
        QCOMPARE(currentKod(w), QStringLiteral("020101"));
        QVERIFY(added.empty());
        QCOMPARE(w.findEdit()->palette().color(QPalette::Base), normal);

        // No match: the line turns red and the current line stays.
        type(w.findEdit(), QStringLiteral("xyz"));
        QCOMPARE(currentKod(w), QStringLiteral("020101"));
        QVERIFY(w.findEdit()->palette().color(QPalette::Base) != normal);

        // Esc puts the search line away, not the window.
        QTest::keyClick(w.findEdit(), Qt::Key_Escape);
        QVERIFY(!w.findEdit()->isVisible());
        QVERIFY(w.isVisible());
    }
};

LUN7_UI_TEST(ClassifierWindowTest)
#include "ClassifierWindowTest.moc"
