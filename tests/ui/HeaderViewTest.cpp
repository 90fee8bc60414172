// The printed-form header of the section grids, offscreen.
#include "UiTests.h"
#include "entry/ColumnFit.h"
#include "entry/MultiLevelHeaderView.h"
#include "entry/TitleWrap.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <algorithm>

namespace {

std::vector<std::string> words(const QString& text) {
    std::vector<std::string> out;
    for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(w.toStdString());
    return out;
}

// What is wrong with `lines` as the wrapping of `text`, or nothing: each line
// holds whole words, save its last one, which may end after the word's own
// hyphen or at one of its hyphenation points with a "-" added.
QString brokenWord(const QString& text, const QStringList& lines) {
    const std::vector<std::string> all = words(text);
    std::size_t w = 0, at = 0; // the word and the byte where what is left of it starts
    for (const QString& line : lines) {
        const std::vector<std::string> tokens = words(line);
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            if (w == all.size())
                return QStringLiteral("more than the title: ") + line;
            const std::string& word = all[w];
            const std::string rest = word.substr(at);
            std::string token = tokens[t];
            if (token == rest) {
                ++w;
                at = 0;
                continue;
            }
            if (t + 1 == tokens.size() && token.ends_with('-')) {
                const auto points = lun7::hyphenationPoints(word);
                if (rest.starts_with(token)) { // the word's own hyphen
                    at += token.size();
                    continue;
                }
                token.pop_back();
                if (rest.starts_with(token) &&
                    std::count(points.begin(), points.end(), at + token.size())) {
                    at += token.size();
                    continue;
                }
            }
            return QString::fromStdString(word) + QStringLiteral(" broken in ") + line;
        }
    }
    return w == all.size() ? QString() : QStringLiteral("words left out");
}

// The width the cells of a column ask for, as resizing to contents takes it.
struct Table : QTableView {
    using QTableView::sizeHintForColumn;
};

} // namespace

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

    // Titles of the form over columns whose stored widths were chosen for a
    // narrower font, fitted: every word shows whole or split at a syllable,
    // every line within its cell, and a value of ten digits within its column.
    // At the narrowest widths the titles allow, words must be hyphenated.
    void fittedColumnsShowTitlesAndValuesWhole() {
        const QStringList titles{
            QStringLiteral("Наименование показателей|1"),
            QStringLiteral("№ строки|2"),
            QStringLiteral("Принято* (сумма гр. 6-9)|5"),
            QStringLiteral("в том числе по программам|бакалавриата|6"),
            QStringLiteral("в том числе по программам|специалитета|7"),
            QStringLiteral("в том числе по программам|магистратуры|8"),
            QStringLiteral("Из них обучаются за счет средств (из гр.6)|федерального бюджета|9"),
            QStringLiteral("Из них обучаются за счет средств (из гр.6)|бюджета субъекта "
                           "Российской Федерации|10"),
            QStringLiteral("Из них обучаются за счет средств (из гр.6)|по договорам об "
                           "оказании платных образовательных услуг|11"),
            QStringLiteral("Численность|12"),
            QStringLiteral("очно-заочная форма обучения|13"),
        };
        const int stored[] = {150, 30, 40, 40, 40, 40, 45, 45, 45, 40, 40};
        Table view;
        auto* header = new lun7::ui::MultiLevelHeaderView(&view);
        view.setHorizontalHeader(header);
        auto* m = model(titles, &view);
        view.setModel(m);
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 2; c < m->columnCount(); ++c)
                m->setItem(r, c, new QStandardItem(QStringLiteral("8888888888")));

        for (const bool narrowest : {false, true}) {
            for (int c = 0; c < titles.size(); ++c)
                view.setColumnWidth(c, lun7::ui::fittedColumnWidth(
                                           titles[c], narrowest ? 1 : stored[c], view.font(),
                                           header->font(), !narrowest && c >= 2));
            const QFontMetricsF metrics(header->font());
            int hyphenated = 0;
            for (std::size_t i = 0; i < header->layout().cells.size(); ++i) {
                const lun7::HeaderCell& cell = header->layout().cells[i];
                const QString text = QString::fromStdString(cell.text);
                const QStringList lines = header->titleLines(static_cast<int>(i));
                QVERIFY2(brokenWord(text, lines).isEmpty(), qPrintable(brokenWord(text, lines)));
                int width = -lun7::ui::MultiLevelHeaderView::kTitlePaddingX;
                for (int c = cell.column; c < cell.column + cell.columnSpan; ++c)
                    width += view.columnWidth(c);
                for (const QString& line : lines) {
                    QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
                    hyphenated += line.endsWith(QLatin1Char('-')) &&
                                  !text.contains(line.split(QLatin1Char(' ')).last());
                }
            }
            if (narrowest)
                QVERIFY(hyphenated > 0);
            else
                for (int c = 2; c < titles.size(); ++c)
                    QVERIFY(view.sizeHintForColumn(c) <= view.columnWidth(c));
        }
    }
};

LUN7_UI_TEST(HeaderViewTest)

#include "HeaderViewTest.moc"
