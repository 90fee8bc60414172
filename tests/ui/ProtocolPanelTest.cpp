// The protocol panel over a real database: the entries of T_ERROR of one
// institution laid out by the delivered layout file, exported as text and
// PDF; an empty protocol, a missing or broken layout, the close button, and
// the preview's focus and scrolling.
#include "control/ProtocolPanel.h"

#include "UiTests.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "institution/InstitutionImport.h"
#include "reports/ReportPreview.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <stdexcept>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

// The form every entry is filed under unless addEntries is told otherwise; the panel is always
// asked for this form, so an entry filed under 22 must stay out of the protocol.
constexpr int kForm = 21;

// One row of T_ERROR, each field bound to the column of the like name in addEntries; section 0
// files an entry under the between-section controls, and a nonzero dicVal ties it to a classifier
// line printed under it.
struct Entry {
    std::int64_t id;
    int vo, section, strk;
    std::int64_t dicVal;
    const char* name;
    const char* err;
};

// One prepared statement serves every entry: the parameters are cleared and re-bound for each row,
// and the statement is reset after it runs so that it can run again.
void addEntries(db::Connection& conn, const std::vector<Entry>& entries, int form = kForm) {
    db::Statement insert(conn, "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, "
                               "DIC_VAL, Name, ERR) VALUES (:ID, :Form_ID, :VO_ID, :Section_ID, "
                               ":STRK, :DIC_VAL, :Name, :ERR)");
    for (const auto& e : entries) {
        // Clears the values of the previous entry so that none of them carries over to this row.
        insert.clearParameters();
        insert.bind(":ID", e.id)
            .bind(":Form_ID", form)
            .bind(":VO_ID", e.vo)
            .bind(":Section_ID", e.section)
            .bind(":STRK", e.strk)
            .bind(":DIC_VAL", e.dicVal)
            .bind(":Name", e.name)
            .bind(":ERR", e.err)
            .exec();
        // A statement that has run must be reset before it can be executed again.
        insert.reset();
    }
}

QString qpath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// Returns an empty string when the file cannot be opened, so a missing export fails the comparison
// instead of stopping the test.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// A head installation with the demo institutions, the layout beside the program.
struct Folder {
    // Holds the database opened in it and, unless the constructor is told not to, the layout file
    // beside it.
    TempFolder folder;
    db::Connection conn;

    // Passing false leaves out the layout file, for the tests of an empty protocol and of a
    // missing layout; the imported sample supplies the institution name that heads the exported
    // text.
    explicit Folder(bool layout = true) {
        conn = folder.openDatabase();
        importInstitutionFile(conn, lun7::test::sample("InfoScriptGenerate.xml"));
        if (layout)
            folder.copyIn(lun7::test::sample(ui::ProtocolPanel::kLayoutFile),
                          ui::ProtocolPanel::kLayoutFile);
    }
};

} // namespace

// Each slot builds its own Folder and panel, so entries written by one test never reach another.
class ProtocolPanelTest : public QObject {
    Q_OBJECT

private slots:
    // Five entries, of which only three belong to institution 1 and form 21; the export below must
    // show exactly those three.
    void protocolOfTheInstitutionIsShownAndExported() {
        Folder f;
        addEntries(
            f.conn,
            {
                {1, 1, 6, 1, 0, "Графа 3 строка 01 = Сумме граф (4+5) строки 01", "17 = 10+6"},
                {1, 0, 0, 0, 0, "Раздел 2.2 графа 3 строка 01 = Раздел 2.1.2", "5 = 4"},
                {1, 1, 3, 1, 100002, "Графа 3 строка 01 >= Графе 4", "1 >= 2"},
                {2, 1, 6, 1, 0, "Другое учреждение", "0 = 1"},
            });
        // Same institution but form 22: it must not appear in the text below.
        addEntries(f.conn, {{1, 1, 6, 2, 0, "Другая форма", "0 = 1"}}, 22);

        ui::ProtocolPanel panel;
        QCOMPARE(panel.objectName(), QStringLiteral("Panel_ReportVerification"));
        // Export stays disabled until a protocol has been shown.
        QVERIFY(!panel.exportTextAction()->isEnabled());
        QVERIFY(panel.showProtocol(f.conn, f.folder.dir(), 1, kForm));
        QVERIFY(panel.isVisible());
        QVERIFY(panel.hasProtocol());
        for (QAction* a : {panel.printAction(), panel.exportTextAction(), panel.exportPdfAction(),
                           panel.closeAction()})
            QVERIFY(a->isEnabled());
        QCOMPARE(panel.printAction()->text(), QStringLiteral("Печать"));
        QCOMPARE(panel.closeAction()->text(), QStringLiteral("Закрыть"));

        // Between-section entries first, then the sections in order; the
        // classifier entry of a classifier-row ratio under its entry.
        const QString text = qpath(f.folder.file("protocol.txt"));
        QVERIFY(panel.exportText(text));
        // The text export indents each error line by 19 spaces under its formula.
        const QString gap(19, QLatin1Char(' '));
        // The entry with VO_ID 0 is headed "Без учета формы обучения" and those with VO_ID 1
        // "Очная"; sections come in the order 0, 3, 6, not the order the rows were inserted in.
        QCOMPARE(readAll(text),
                 QStringLiteral("Отчет об ошибках \n"
                                "Уральский государственный технический университет\n"
                                "Контроль между разделами\n"
                                "Без учета формы обучения\n"
                                "Формула контроля: Раздел 2.2 графа 3 строка 01 = Раздел 2.1.2\n") +
                     gap +
                     QStringLiteral("Ошибка: 5 = 4\n"
                                    "Раздел 2.1.1. Распределение приема по направлениям "
                                    "подготовки и специальностям\n"
                                    "Очная\n"
                                    "Формула контроля: Графа 3 строка 01 >= Графе 4\n") +
                     gap +
                     QStringLiteral("Ошибка: 1 >= 2\n"
                                    "010200.62 Математика и компьютерные науки\n"
                                    "Раздел 2.2. Движение численности студентов\n"
                                    "Очная\n"
                                    "Формула контроля: Графа 3 строка 01 = Сумме граф (4+5) "
                                    "строки 01\n") +
                     gap + QStringLiteral("Ошибка: 17 = 10+6\n"));

        const QString pdf = qpath(f.folder.file("protocol.pdf"));
        QVERIFY(panel.exportPdf(pdf));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Checking the size and the "%PDF-" header shows that a real document was written, not an
        // empty file.
        QVERIFY(file.size() > 1000);
        QCOMPARE(file.read(5), QByteArray("%PDF-"));

        // An export into a folder that does not exist returns false rather than throwing.
        QVERIFY(!panel.exportText(QStringLiteral("/nonexistent-folder/protocol.txt")));
        QVERIFY(!panel.exportPdf(QStringLiteral("/nonexistent-folder/protocol.pdf")));

        // Exporting again replaces the file as a whole; nothing is left beside it.
        const auto before = QDir(qpath(f.folder.dir())).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(panel.exportPdf(pdf));
        QCOMPARE(QDir(qpath(f.folder.dir())).entryList(QDir::Files | QDir::Hidden), before);
    }

    // Only institution 2 has entries, so institution 1's protocol is empty; a panel that was shown
    // gets hidden, and no error is raised even though there is no layout file.
    void emptyProtocolShowsNothingAndNeedsNoLayout() {
        Folder f(false);
        addEntries(f.conn, {{2, 1, 6, 1, 0, "Графа 3", "1 = 2"}});
        ui::ProtocolPanel panel;
        panel.show();
        QVERIFY(!panel.showProtocol(f.conn, f.folder.dir(), 1, kForm));
        QVERIFY(!panel.isVisible());
        QVERIFY(!panel.hasProtocol());
        // With no protocol there is nothing to export, so the call returns false.
        QVERIFY(!panel.exportText(qpath(f.folder.file("protocol.txt"))));
    }

    // Both layout failures reach the caller as a std::runtime_error whose text is meant for the
    // user, with the layout's full path in it.
    void missingOrBrokenLayoutIsTheUsersMessage() {
        Folder f(false);
        addEntries(f.conn, {{1, 1, 6, 1, 0, "Графа 3", "1 = 2"}});
        ui::ProtocolPanel panel;
        const auto layout = f.folder.file(ui::ProtocolPanel::kLayoutFile);
        try {
            panel.showProtocol(f.conn, f.folder.dir(), 1, kForm);
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("Не найден файл макета ") + qpath(layout));
        }
        f.folder.write(ui::ProtocolPanel::kLayoutFile, "layout 1\npage\n  title\n    line bold\n");
        try {
            panel.showProtocol(f.conn, f.folder.dir(), 1, kForm);
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("Ошибка в файле макета ") + qpath(layout) +
                         QStringLiteral(", строка 4: у строки нет текста в кавычках"));
        }
        // Neither failed attempt leaves a protocol behind.
        QVERIFY(!panel.hasProtocol());
    }

    // Triggering the close action emits closeRequested exactly once, hides the panel, empties the
    // preview's document and disables printing.
    void closeHidesClearsAndTellsTheMainWindow() {
        Folder f;
        addEntries(f.conn, {{1, 1, 6, 1, 0, "Графа 3", "1 = 2"}});
        ui::ProtocolPanel panel;
        QVERIFY(panel.showProtocol(f.conn, f.folder.dir(), 1, kForm));
        QSignalSpy closed(&panel, &ui::ProtocolPanel::closeRequested);
        panel.closeAction()->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!panel.isVisible());
        QVERIFY(!panel.hasProtocol());
        QVERIFY(panel.preview()->document().empty());
        QVERIFY(!panel.printAction()->isEnabled());
    }

    // Eighty rows make the protocol run to at least two pages, so the preview has something to
    // scroll.
    void previewTakesTheFocusWhenClickedAndScrollsByTheWheel() {
        Folder f;
        std::vector<Entry> many;
        for (int row = 1; row <= 80; ++row)
            many.push_back({1, 1, 6, row, 0, "Графа 3 строка", "1 = 2"});
        addEntries(f.conn, many);

        // A window with an editor that has the focus, as the grid above the panel has.
        QWidget window;
        // The editor is given the focus first, so the click below has to move the focus for the
        // check to pass.
        auto* editor = new QLineEdit(&window);
        auto* panel = new ui::ProtocolPanel(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        layout->addWidget(panel, 1);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        editor->setFocus();
        QVERIFY(panel->showProtocol(f.conn, f.folder.dir(), 1, kForm));
        QVERIFY(panel->preview()->document().pages.size() >= 2);

        ui::ReportPreview* preview = panel->preview();
        QTRY_VERIFY(editor->hasFocus());
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
        QTRY_VERIFY(preview->hasFocus());

        QScrollBar* bar = preview->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        const QPointF at(50, 50);
        // An angle delta of -120 is one wheel notch towards the user, which must move the scroll
        // bar down from 0.
        QWheelEvent down(at, preview->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview->viewport(), &down);
        QVERIFY(bar->value() > 0);

        // Ctrl+wheel zooms instead.
        const double scale = preview->scale();
        const int value = bar->value();
        // With Ctrl held, the same notch upwards enlarges the scale and leaves the scroll position
        // where it was.
        QWheelEvent zoomIn(at, preview->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview->viewport(), &zoomIn);
        QVERIFY(preview->scale() > scale);
        QCOMPARE(bar->value(), value);
    }
};

LUN7_UI_TEST(ProtocolPanelTest)
#include "ProtocolPanelTest.moc"
