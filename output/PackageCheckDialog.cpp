/*
 * Builds a read-only view of a package check once, in the constructor: the summary, one table row
 * per institution followed by one per consolidated hash, and the digest field. The summary and
 * table stay fixed after that. Only the line under the digest field changes: showDigest runs on
 * each edit and looks the typed code up in the check the dialog keeps.
 */
#include "PackageCheckDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lun7::ui {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Cells can be selected but not edited. The given horizontal alignment is combined with vertical
// centring, and the table owns each item once it is set.
QTableWidgetItem* item(const QString& value, Qt::Alignment align = Qt::AlignLeft) {
    auto* i = new QTableWidgetItem(value);
    i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    i->setTextAlignment(align | Qt::AlignVCenter);
    return i;
}

} // namespace

PackageCheckDialog::PackageCheckDialog(exchange::PackageCheck check, QWidget* parent)
    : QDialog(parent), check_(std::move(check)) {
    setObjectName(QStringLiteral("PackageCheckDialog"));
    setWindowTitle(QStringLiteral("Проверка выходного файла"));
    auto* layout = new QVBoxLayout(this);

    summary_ = new QLabel(text(exchange::checkSummary(check_)), this);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The summary turns bold and coloured when any institution's hashes do not match.
    const bool bad = !check_.allMatch();
    if (bad)
        summary_->setStyleSheet(QStringLiteral("color: #B00000; font-weight: bold;"));
    layout->addWidget(summary_);

    const QStringList captions = {QStringLiteral("ID"),
                                  QStringLiteral("Учреждение"),
                                  QStringLiteral("Строк"),
                                  QStringLiteral("Хэш в файле"),
                                  QStringLiteral("Хэш по данным файла"),
                                  QStringLiteral("Результат")};
    table_ = new QTableWidget(0, static_cast<int>(captions.size()), this);
    table_->setObjectName(QStringLiteral("institutions"));
    table_->setHorizontalHeaderLabels(captions);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QFont mono = QFont(QStringLiteral("DejaVu Sans Mono"));
    for (const exchange::InstitutionHashCheck& i : check_.institutions) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, item(QString::number(i.id), Qt::AlignRight));
        table_->setItem(row, 1, item(text(i.name)));
        table_->setItem(row, 2, item(QString::number(i.rows), Qt::AlignRight));
        // An institution whose file carries no hash shows a dash in the stored-hash column.
        table_->setItem(row, 3, item(i.hasStoredHash() ? text(i.storedHash) : QStringLiteral("—")));
        table_->setItem(row, 4, item(text(i.computedHash)));
        table_->setItem(row, 5, item(text(exchange::resultText(check_, i))));
        table_->item(row, 3)->setFont(mono);
        table_->item(row, 4)->setFont(mono);
        // A mismatch colours the whole row only in a ministry package; in other packages the
        // result column alone tells.
        if (check_.ministry && !i.matches())
            for (int c = 0; c < table_->columnCount(); ++c)
                table_->item(row, c)->setForeground(QColor(0xB0, 0, 0));
    }
    // Consolidated hashes follow the institutions. Each shows the head's id, a name marked as a
    // consolidation with its count of institutions, no row count and no stored hash.
    for (const exchange::ConsolidatedHash& h : check_.consolidated) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, item(QString::number(h.head), Qt::AlignRight));
        table_->setItem(row, 1,
                        item(QStringLiteral("Свод: ") + text(h.name) +
                             QStringLiteral(" (учреждений: %1)").arg(h.institutions)));
        table_->setItem(row, 2, item(QString()));
        table_->setItem(row, 3, item(QStringLiteral("—")));
        table_->setItem(row, 4, item(text(h.hash)));
        table_->setItem(row, 5, item(QStringLiteral("свод")));
        table_->item(row, 4)->setFont(mono);
    }
    // Columns fit their contents first; the name column then takes whatever width is left.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(table_, 1);

    auto* form = new QFormLayout();
    digest_ = new QLineEdit(this);
    digest_->setObjectName(QStringLiteral("digest"));
    digest_->setPlaceholderText(QStringLiteral("32 шестнадцатеричные цифры"));
    digest_->setFont(mono);
    form->addRow(QStringLiteral("Код со штрихкода печатной формы:"), digest_);
    layout->addLayout(form);
    digestResult_ = new QLabel(this);
    digestResult_->setWordWrap(true);
    layout->addWidget(digestResult_);
    // The result follows every keystroke or scan, so there is no button to press.
    connect(digest_, &QLineEdit::textChanged, this, [this] { showDigest(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(980, 420);
    // The clerk's next step is the barcode's digest, typed or scanned.
    digest_->setFocus();
}

void PackageCheckDialog::showDigest() {
    const std::string typed = digest_->text().toStdString();
    // A blank field clears the result. The text passed on is the untrimmed one, which leaves
    // spaces to normalizedDigest.
    if (digest_->text().trimmed().isEmpty()) {
        digestResult_->clear();
        return;
    }
    const auto digest = exchange::normalizedDigest(typed);
    // A code normalizedDigest does not accept gets an uncoloured hint, which also clears the
    // colour left by an earlier lookup.
    if (!digest) {
        digestResult_->setStyleSheet(QString());
        digestResult_->setText(
            QStringLiteral("Код состоит из 32 шестнадцатеричных цифр (0–9, A–F)."));
        return;
    }
    // Green when the digest belongs to at least one entry of the check, red otherwise; the text
    // itself comes from digestSummary.
    const bool found = !exchange::digestOwners(check_, *digest).empty();
    digestResult_->setStyleSheet(found ? QStringLiteral("color: #006000;")
                                       : QStringLiteral("color: #B00000;"));
    digestResult_->setText(text(exchange::digestSummary(check_, *digest)));
}

} // namespace lun7::ui
