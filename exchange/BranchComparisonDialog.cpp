/*
 * Builds a read-only dialog from a BranchComparison, from top to bottom: a rich-text summary of
 * both sides, a bold verdict, a table of the sections that differ, a line for rows of other forms,
 * a table of requisites, then the two buttons. Each table is created only when it has something to
 * list, so sectionTable() and requisiteTable() otherwise stay nullptr and a stretch takes their
 * place. Continue accepts the dialog and Cancel rejects it, so the caller reads the choice from
 * exec().
 */
#include "BranchComparisonDialog.h"

#include "core/NumberText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lun7::ui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Each table here is display-only: no editing, one whole row selected at a time, no row numbers
// and a fixed row height of 22 pixels. The column count follows the number of headings.
QTableWidget* table(QWidget* parent, const QStringList& headings, int rows) {
    auto* t = new QTableWidget(rows, static_cast<int>(headings.size()), parent);
    t->setHorizontalHeaderLabels(headings);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(22);
    t->setAlternatingRowColors(true);
    return t;
}

// Number cells are right-aligned so that the digits of counts and sums line up in a column.
QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// A zero count is shown as a dash, so a row with 3 changed, 0 added and 0 removed reads 3, –, –
// and only the nonzero counts stand out.
QTableWidgetItem* count(std::size_t n) {
    return cell(n ? QString::number(n) : QStringLiteral("–"), true);
}

} // namespace

BranchComparisonDialog::BranchComparisonDialog(const exchange::BranchComparison& c, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("BranchComparison"));
    setWindowTitle(QStringLiteral("Что изменит замена данных филиала"));
    resize(880, 560);
    auto* box = new QVBoxLayout(this);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    summary_->setWordWrap(true);
    summary_->setTextFormat(Qt::RichText);
    // The label is rich text, so both institution names are HTML-escaped; otherwise a name
    // containing < or & would be read as markup.
    summary_->setText(QStringLiteral("Филиал в БД: <b>%1</b> (ID %2), строк: %3<br>"
                                     "Данные из файла: <b>%4</b>, строк: %5")
                          .arg(qs(c.targetName).toHtmlEscaped())
                          .arg(c.target)
                          .arg(c.oldRows)
                          .arg(qs(c.readName).toHtmlEscaped())
                          .arg(c.newRows));
    box->addWidget(summary_);

    auto* verdict = new QLabel(this);
    verdict->setObjectName(QStringLiteral("lblVerdict"));
    verdict->setWordWrap(true);
    QFont bold = verdict->font();
    bold.setBold(true);
    verdict->setFont(bold);
    box->addWidget(verdict);

    // There are three verdicts: nothing changes at all; the section rows match but requisites or
    // rows of other forms differ; or a table of the differing sections follows.
    if (c.identical()) {
        verdict->setText(QStringLiteral(
            "Данные и реквизиты в файле совпадают с данными филиала в БД: замена ничего не "
            "изменит."));
    } else if (c.sections.empty()) {
        verdict->setText(
            QStringLiteral("Данные разделов в файле совпадают с данными филиала в БД."));
    } else {
        verdict->setText(QStringLiteral("Разделы, в которых изменятся данные:"));
        sections_ = table(this,
                          {QStringLiteral("Раздел"), QStringLiteral("Форма обучения"),
                           QStringLiteral("Изменится строк"), QStringLiteral("Появится строк"),
                           QStringLiteral("Исчезнет строк"), QStringLiteral("Сумма в БД"),
                           QStringLiteral("Сумма в файле")},
                          static_cast<int>(c.sections.size()));
        sections_->setObjectName(QStringLiteral("grdSections"));
        for (int i = 0; i < static_cast<int>(c.sections.size()); ++i) {
            const exchange::SectionDifference& d = c.sections[std::size_t(i)];
            sections_->setItem(i, 0, cell(qs(exchange::sectionCode(d.section))));
            sections_->setItem(i, 1, cell(qs(exchange::studyFormName(d.vo))));
            sections_->setItem(i, 2, count(d.changed));
            sections_->setItem(i, 3, count(d.added));
            sections_->setItem(i, 4, count(d.removed));
            sections_->setItem(i, 5, cell(qs(numberText(d.oldSum)), true));
            QTableWidgetItem* after = cell(qs(numberText(d.newSum)), true);
            // The new sum is bold and dark red only when it differs from the sum in the database.
            // A section whose rows change but whose total stays the same shows its new sum
            // plainly.
            if (d.newSum != d.oldSum) {
                QFont f = after->font();
                f.setBold(true);
                after->setFont(f);
                after->setForeground(QColor(0xA0, 0x10, 0x10));
            }
            sections_->setItem(i, 6, after);
        }
        // Every column as wide as its text, the form of study taking the rest.
        sections_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        sections_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        // The sections table gets stretch factor 2 and the requisites table gets 1, so when both
        // are shown the sections get two thirds of the spare height.
        box->addWidget(sections_, 2);
    }

    if (c.otherFormRows) {
        auto* other =
            new QLabel(QStringLiteral("Исчезнет строк других форм: %1").arg(c.otherFormRows), this);
        other->setObjectName(QStringLiteral("lblOtherForms"));
        box->addWidget(other);
    }

    // When everything is identical the verdict already says so, and no requisite line is added.
    // Otherwise, an empty requisite list still gets its own sentence.
    if (!c.identical()) {
        if (c.requisites.empty()) {
            box->addWidget(new QLabel(QStringLiteral("Реквизиты не изменятся."), this));
        } else {
            auto* heading = new QLabel(QStringLiteral("Изменятся реквизиты:"), this);
            heading->setFont(bold);
            box->addWidget(heading);
            requisites_ = table(
                this,
                {QStringLiteral("Реквизит"), QStringLiteral("В БД"), QStringLiteral("В файле")},
                static_cast<int>(c.requisites.size()));
            requisites_->setObjectName(QStringLiteral("grdRequisites"));
            for (int i = 0; i < static_cast<int>(c.requisites.size()); ++i) {
                const exchange::RequisiteDifference& r = c.requisites[std::size_t(i)];
                requisites_->setItem(i, 0, cell(qs(r.caption)));
                requisites_->setItem(i, 1, cell(qs(r.oldValue)));
                requisites_->setItem(i, 2, cell(qs(r.newValue)));
            }
            requisites_->setColumnWidth(0, 200);
            requisites_->setColumnWidth(1, 260);
            requisites_->horizontalHeader()->setStretchLastSection(true);
            box->addWidget(requisites_, 1);
        }
    }
    // With no table in the layout, this stretch keeps the labels at the top and pushes the buttons
    // to the bottom.
    if (!sections_ && !requisites_)
        box->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    continue_ = new QPushButton(QStringLiteral("Продолжить"), this);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    // Continue is the default button and takes the focus, so Enter goes on to the confirming
    // question.
    continue_->setDefault(true);
    buttons->addWidget(continue_);
    buttons->addWidget(cancel_);
    box->addLayout(buttons);
    connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    continue_->setFocus();
    // An identical comparison shows only labels, so the dialog shrinks from 880×560 to 560×200.
    if (c.identical())
        resize(560, 200);
}

} // namespace lun7::ui
