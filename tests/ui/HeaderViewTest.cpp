// The printed-form header of the section grids, offscreen.
#include "UiTests.h"
#include "entry/MultiLevelHeaderView.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

class HeaderViewTest : public QObject {
    Q_OBJECT

    static QStandardItemModel* model(const QStringList& titles, QObject* parent) {
        auto* m = new QStandardItemModel(3, titles.size(), parent);
        m->setHorizontalHeaderLabels(titles);
        return m;
    }

private slots:
    void growsWithTheLevelsAndTheWrappedTitles() {
        QTableView view;
        auto* header = new lun7::ui::MultiLevelHeaderView(&view);
        view.setHorizontalHeader(header);
        view.setModel(model({QStringLiteral("Наименование|1"), QStringLiteral("Всего|3")}, &view));
        QCOMPARE(header->layout().rows, 2);
        const int twoLevels = header->sizeHint().height();

        view.setModel(model({QStringLiteral("Наименование|1"),
                             QStringLiteral("Численность студентов|в том числе|женщины|4")},
                            &view));
        QCOMPARE(header->layout().rows, 4);
        QVERIFY(header->sizeHint().height() > twoLevels);

        // A narrower column wraps its title onto more lines: the header grows.
        const int wide = header->sizeHint().height();
        header->resizeSection(1, 40);
        QVERIFY(header->sizeHint().height() > wide);
        // A hidden column shows no title and takes no height.
        const int narrow = header->sizeHint().height();
        view.setColumnHidden(1, true);
        QVERIFY(header->sizeHint().height() < narrow);
    }

    void followsHeaderChangesOfTheModel() {
        QTableView view;
        auto* header = new lun7::ui::MultiLevelHeaderView(&view);
        view.setHorizontalHeader(header);
        auto* m = model({QStringLiteral("A|1"), QStringLiteral("A|2")}, &view);
        view.setModel(m);
        QCOMPARE(header->layout().cells.size(), std::size_t(3)); // "A" merged over both
        m->setHorizontalHeaderItem(1, new QStandardItem(QStringLiteral("B|2")));
        QCOMPARE(header->layout().cells.size(), std::size_t(4));
    }
};

LUN7_UI_TEST(HeaderViewTest)

#include "HeaderViewTest.moc"
