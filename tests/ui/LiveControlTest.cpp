// The control while typing in the main window, offscreen: the cells a broken
// ratio reads marked at once with the protocol's texts as their tooltip, the
// count on the tab, the switch and its setting; and from a protocol entry to
// its cell (within a section, between sections, in a classifier row).
#include "MainWindowFixture.h"
#include "UiTests.h"
#include "control/ControlModel.h"
#include "control/ProtocolPanel.h"
#include "core/db/Statement.h"
#include "entry/InstitutionPicker.h"
#include "entry/SectionGrid.h"
#include "entry/SectionTableModel.h"
#include "reports/ReportPreview.h"
#include "schema/Settings.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

using namespace lun7;

namespace {

constexpr int kForm = 21;

// The model index of row idRow, column GRk.
QModelIndex cellOf(ui::SectionTableModel* model, int idRow, std::int64_t dicVal, int gr) {
    // When several rows match idRow and dicVal, the last one wins; when none does, row stays -1.
    int row = -1;
    for (std::size_t r = 0; r < model->rows().size(); ++r)
        if (model->rows()[r].idRow == idRow && model->rows()[r].dicVal == dicVal)
            row = static_cast<int>(r);
    // The first Value column whose gr matches gives the column; without one the index is
    // default-constructed.
    for (std::size_t c = 0; c < model->columns().size(); ++c)
        if (model->columns()[c].kind == ui::GridColumn::Kind::Value && model->columns()[c].gr == gr)
            return model->index(row, static_cast<int>(c));
    return {};
}

} // namespace

// init opens the fixture's main window before each test and cleanup closes it after.
class LiveControlTest : public QObject {
    Q_OBJECT

    test::MainWindowFixture f;

    db::Connection& conn() { return f.installation->connection(); }

    // Sets one cell, adding its row with zeros when it is missing.
    void put(int vo, int section, int row, std::int64_t dicVal, int column, double value) {
        // One ", 0" per value column gives the inserted row a zero in every GR column. For
        // example, three value columns give ", 0, 0, 0".
        std::string zeros;
        for (int c = schema::kFirstValueColumn; c <= schema::kLastValueColumn; ++c)
            zeros += ", 0";
        // INSERT OR IGNORE leaves an existing row as it is, so the UPDATE below changes only the
        // one column, whether or not the row was just added.
        db::Statement add(conn(), "INSERT OR IGNORE INTO T_DATA VALUES (1, 21, :VO, :S, :R, :D" +
                                      zeros + ");");
        add.bind(":VO", vo).bind(":S", section).bind(":R", row).bind(":D", dicVal).exec();
        // A column name cannot be a bound parameter, so GR and its number are joined into the
        // text.
        db::Statement set(conn(), "UPDATE T_DATA SET GR" + std::to_string(column) +
                                      " = :V WHERE ID = 1 AND ID_FORM = 21 AND ID_VO = :VO AND "
                                      "ID_SECTION = :S AND ID_ROW = :R AND DIC_VAL = :D;");
        set.bind(":V", value)
            .bind(":VO", vo)
            .bind(":S", section)
            .bind(":R", row)
            .bind(":D", dicVal);
        set.exec();
    }

    // Tab 1 shows section 1.2, whose page is looked up as page 2; qobject_cast gives null if that
    // page is not a BuiltSectionPage.
    ui::BuiltSectionPage* show12() {
        f.w->sections()->setCurrentIndex(1); // 1.2
        return qobject_cast<ui::BuiltSectionPage*>(f.w->page(2));
    }

    // Returns the first entry matching both name and vo, or -1.
    int entryNamed(const std::string& name, int vo) {
        const auto& entries = f.w->protocolPanel()->entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name && entries[i].vo == vo)
                return static_cast<int>(i);
        return -1;
    }

private slots:
    void init() {
        f.open();
        // Copies the sample RezultProverka.fr3 into the fixture's folder before any test runs the
        // control command.
        f.folder->copyIn(test::sample("RezultProverka.fr3"), "RezultProverka.fr3");
    }
    void cleanup() { f.close(); }

    void aTypedValueMarksTheCellsOfTheRatioItBreaks() {
        ui::BuiltSectionPage* page = show12();
        ui::SectionTableModel* model = page->mainModel();
        // Row 01 has no classifier value (dicVal 0); this is its column 3.
        const QModelIndex gr3 = cellOf(model, 1, 0, 3);
        QVERIFY(gr3.isValid());
        QCOMPARE(f.w->sections()->tabText(1), QStringLiteral("Раздел 1.2"));

        // Row 01: column 3 = 4 + 5 broken by the 10 typed into column 3.
        QVERIFY(model->setData(gr3, QStringLiteral("10"), Qt::EditRole));
        // The ratio reads columns 3, 4 and 5 of row 01, so all three are marked. Column 6 and row
        // 02 are not part of it and stay unmarked.
        for (int gr : {3, 4, 5})
            QVERIFY(
                model->data(cellOf(model, 1, 0, gr), ui::SectionTableModel::LiveMarkRole).toBool());
        QVERIFY(!model->data(cellOf(model, 1, 0, 6), ui::SectionTableModel::LiveMarkRole).toBool());
        QVERIFY(!model->data(cellOf(model, 2, 0, 3), ui::SectionTableModel::LiveMarkRole).toBool());
        // The protocol's words; the one cell typed gets its fitting value.
        QCOMPARE(
            model->data(cellOf(model, 1, 0, 4), Qt::ToolTipRole).toString(),
            QStringLiteral("Формула контроля: Графа 3 строка 01 =  Сумме граф (4+5) строки 01\n"
                           "Ошибка: 10 = 0+0; подходит значение: 0"));
        // The tab counts broken ratios on the page: one now.
        QCOMPARE(f.w->sections()->tabText(1), QStringLiteral("Раздел 1.2 (1)"));
        QVERIFY(f.w->infoLine()->text().startsWith(QStringLiteral("Раздел 1.2")));

        // Two ratios over one cell: both texts.
        QVERIFY(model->setData(cellOf(model, 1, 0, 6), QStringLiteral("3"), Qt::EditRole));
        QCOMPARE(f.w->sections()->tabText(1), QStringLiteral("Раздел 1.2 (2)"));
        QCOMPARE(model->data(cellOf(model, 1, 0, 5), Qt::ToolTipRole)
                     .toString()
                     .count(QStringLiteral("Формула контроля: ")),
                 2);

        // The protocol says the same, and a run starts the suggestions afresh.
        f.w->runControlCommand();
        control::Protocol ofPage;
        for (const auto& e : control::readProtocol(conn()))
            if (e.section == 2)
                ofPage.push_back(e);
        QCOMPARE(ofPage.size(), page->brokenRatios().size());
        for (std::size_t i = 0; i < ofPage.size(); ++i)
            QCOMPARE(page->brokenRatios()[i].entry, ofPage[i]);
        QVERIFY(f.w->typedSinceControl().empty());
        QVERIFY(model->data(cellOf(model, 1, 0, 4), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("подходит значение: 0")));
        // The next value typed is the one the suggestion is for.
        QVERIFY(model->setData(cellOf(model, 1, 0, 4), QStringLiteral("4"), Qt::EditRole));
        QVERIFY(model->data(cellOf(model, 1, 0, 4), Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("Ошибка: 10 = 4+0; подходит значение: 10")));

        // Set right, the marks go.
        QVERIFY(model->setData(cellOf(model, 1, 0, 4), QStringLiteral("7"), Qt::EditRole));
        // 7 + 3 gives 10 again. The tab losing its count shows that no ratio of the page is broken
        // any more.
        QVERIFY(model->setData(cellOf(model, 1, 0, 5), QStringLiteral("3"), Qt::EditRole));
        QVERIFY(!model->data(gr3, ui::SectionTableModel::LiveMarkRole).toBool());
        QCOMPARE(f.w->sections()->tabText(1), QStringLiteral("Раздел 1.2"));
    }

    // In a fresh database the switch starts checked. Turning it off clears the marks, the tooltips
    // and the count, and stores "0" under live-control.
    void theSwitchIsRememberedInTheDatabase() {
        QAction* live = f.w->command(QStringLiteral("Контроль при вводе"));
        QVERIFY(live);
        QVERIFY(live->isCheckable());
        QVERIFY(live->isChecked());
        ui::BuiltSectionPage* page = show12();
        ui::SectionTableModel* model = page->mainModel();
        QVERIFY(model->setData(cellOf(model, 1, 0, 3), QStringLiteral("10"), Qt::EditRole));
        QVERIFY(model->data(cellOf(model, 1, 0, 3), ui::SectionTableModel::LiveMarkRole).toBool());

        live->trigger();
        QVERIFY(!f.w->liveControl());
        QVERIFY(!model->data(cellOf(model, 1, 0, 3), ui::SectionTableModel::LiveMarkRole).toBool());
        QCOMPARE(model->data(cellOf(model, 1, 0, 3), Qt::ToolTipRole), QVariant());
        QCOMPARE(f.w->sections()->tabText(1), QStringLiteral("Раздел 1.2"));
        QCOMPARE(schema::readSetting(conn(), "live-control"), std::string("0"));
        // Typing while off marks nothing.
        QVERIFY(model->setData(cellOf(model, 1, 0, 4), QStringLiteral("1"), Qt::EditRole));
        QVERIFY(!model->data(cellOf(model, 1, 0, 3), ui::SectionTableModel::LiveMarkRole).toBool());

        // A reconnect reads it back.
        f.w->reloadDatabase();
        QVERIFY(!f.w->liveControl());
        QVERIFY(!live->isChecked());
        live->trigger();
        QVERIFY(f.w->liveControl());
        QCOMPARE(schema::readSetting(conn(), "live-control"), std::string("1"));
        QVERIFY(model->data(cellOf(model, 1, 0, 3), ui::SectionTableModel::LiveMarkRole).toBool());
        QCOMPARE(f.w->sections()->tabText(1), QStringLiteral("Раздел 1.2 (1)"));
    }

    void aClassifierRowIsMarkedOnItsSubPage() {
        // Column 5 = 4 against columns 6–9 all zero breaks the row-03 ratio. Column 4 is set too,
        // but that ratio does not read it, so it stays unmarked.
        put(1, 3, 3, 777, 5, 4); // 2.1.1, Специалитет (row 03): column 5 = 6+7+8+9 broken
        put(1, 3, 3, 777, 4, 9);
        auto* page = f.showClassifierSection(3, 2);
        ui::SectionTableModel* model = page->classifierModel(2);
        QVERIFY(
            model->data(cellOf(model, 3, 777, 5), ui::SectionTableModel::LiveMarkRole).toBool());
        QVERIFY(
            model->data(cellOf(model, 3, 777, 9), ui::SectionTableModel::LiveMarkRole).toBool());
        QVERIFY(
            !model->data(cellOf(model, 3, 777, 4), ui::SectionTableModel::LiveMarkRole).toBool());
        QCOMPARE(f.w->sections()->tabText(2), QStringLiteral("Раздел 2.1.1 (1)"));
        // 4 = 4 + 0 + 0 + 0 holds, so the count goes; a 1 then breaks it again.
        QVERIFY(model->setData(cellOf(model, 3, 777, 6), QStringLiteral("4"), Qt::EditRole));
        QCOMPARE(f.w->sections()->tabText(2), QStringLiteral("Раздел 2.1.1"));
        // Another section: the count leaves with the page.
        QVERIFY(model->setData(cellOf(model, 3, 777, 6), QStringLiteral("1"), Qt::EditRole));
        QCOMPARE(f.w->sections()->tabText(2), QStringLiteral("Раздел 2.1.1 (1)"));
        // Leaving for section 1.2 drops the count from the 2.1.1 tab.
        show12();
        QCOMPARE(f.w->sections()->tabText(2), QStringLiteral("Раздел 2.1.1"));
    }

    // One entry of each kind, from another institution and another page:
    // double click, and Enter on the entry chosen.
    void anEntryLeadsToItsCell() {
        // Each put breaks one ratio of a different kind: a sum within a section, a link between
        // sections, and a classifier row.
        put(0, 2, 1, 0, 3, 10);  // 1.2 row 01: 10 = 0 + 0
        put(3, 7, 1, 0, 3, 5);   // 2.3 vo 3 column 3 row 01 = 2.1.1 column 5 row 01
        put(1, 3, 3, 777, 5, 4); // 2.1.1 classifier row 03: 4 = 0+0+0+0
        put(1, 3, 3, 777, 4, 9);
        f.w->runControlCommand();
        ui::ProtocolPanel* panel = f.w->protocolPanel();
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->entries().empty());
        QCOMPARE(panel->currentEntry(), 0);

        // subPage -1 means a built page. byKey chooses Down/Return over a double click.
        struct Case {
            std::string name;
            int vo;
            int section;
            int subPage; // -1: a built page
            int row;
            std::int64_t dicVal;
            int gr;
            QString sides;
            bool byKey;
        };
        const Case cases[] = {
            {"Графа 3 строка 01 =  Сумме граф (4+5) строки 01", 0, 2, -1, 1, 0, 3,
             QStringLiteral("левая часть 10, правая часть 0, разница 10"), false},
            {"Раздел 2.3 Графа 3 строка 01 = Раздел 2.1.1 Графа 5 строка 01", 3, 7, -1, 1, 0, 3,
             QStringLiteral("левая часть 5, правая часть 0, разница 5"), true},
            {"Графа 5 строка 03 =  Сумме граф (6+7+8+9) строки 03", 1, 3, 2, 3, 777, 5,
             QStringLiteral("левая часть 4, правая часть 0, разница 4"), false},
        };
        // Each case starts on institution 2 and tab 0, so reaching the entry must change the
        // institution, the section, the vo and, for classifiers, the sub-page.
        for (const Case& c : cases) {
            QTest::qWait(0);
            // Start elsewhere: another institution and section.
            QVERIFY(f.w->picker()->setCurrentId(2));
            f.w->sections()->setCurrentIndex(0);
            // onPageChanged is called directly so the window catches up with the tab just set.
            f.w->onPageChanged();
            QCOMPARE(f.w->currentInstitutionId(), std::int64_t(2));

            const int index = entryNamed(c.name, c.vo);
            QVERIFY2(index >= 0, c.name.c_str());
            // By key: the entry is chosen with Down from entry 0, then Return. Otherwise the
            // entry's rect must lie in the viewport and map back through entryAt before it is
            // double-clicked at its centre.
            if (c.byKey) {
                panel->preview()->setFocus();
                panel->setCurrentEntry(0);
                for (int i = 0; i < index; ++i)
                    QTest::keyClick(panel->preview(), Qt::Key_Down);
                QCOMPARE(panel->currentEntry(), index);
                QTest::keyClick(panel->preview(), Qt::Key_Return);
            } else {
                panel->setCurrentEntry(index);
                const QRect at = panel->entryRect(index);
                QVERIFY(!at.isEmpty());
                QVERIFY(panel->preview()->viewport()->rect().contains(at.center()));
                QCOMPARE(panel->entryAt(at.center()), index);
                QTest::mouseDClick(panel->preview()->viewport(), Qt::LeftButton, {}, at.center());
            }
            QCOMPARE(f.w->currentInstitutionId(), std::int64_t(1));
            QCOMPARE(f.w->currentSection(), c.section);
            QCOMPARE(f.w->currentVo(), c.vo);
            ui::SectionPage* page = f.w->currentPage();
            ui::SectionGrid* grid = page->activeGrid();
            if (c.subPage >= 0) {
                auto* classifier = qobject_cast<ui::ClassifierSectionPage*>(page);
                QVERIFY(classifier);
                QCOMPARE(classifier->subPages()->currentIndex(), c.subPage);
                grid = classifier->classifierGrid(c.subPage);
            }
            auto* model = qobject_cast<ui::SectionTableModel*>(grid->model());
            // The grid's current cell must be the entry's cell. The information line gives both
            // sides, for example 10 against 0 + 0 gives a difference of 10.
            QCOMPARE(grid->currentIndex(), cellOf(model, c.row, c.dicVal, c.gr));
            const QString info = f.w->infoLine()->text();
            QVERIFY2(info.contains(c.sides), qPrintable(info));
        }
        // Corrected since the run: the information line says it holds now.
        put(0, 2, 1, 0, 4, 10);
        panel->activateEntry(entryNamed(cases[0].name, 0));
        QVERIFY(f.w->infoLine()->text().contains(QStringLiteral("соотношение теперь выполняется")));
        // No message box was raised during any of the jumps.
        QVERIFY(f.shown.empty());
    }
};

LUN7_UI_TEST(LiveControlTest)

#include "LiveControlTest.moc"
