#pragma once

#include "exchange/PackageCheck.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace lun7::ui {

// The outcome of a package check (exchange::checkPackage): what the file is,
// a line per institution with the hash the file carries, the hash of its
// rows and whether they match (a mismatch in red), the consolidated hashes,
// and a field for a printed form's barcode digest that says at once whose
// data it is.
class PackageCheckDialog : public QDialog {
    Q_OBJECT
public:
    explicit PackageCheckDialog(exchange::PackageCheck check, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QLineEdit* digestEdit() const { return digest_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* digestLabel() const { return digestResult_; }

private:
    void showDigest();

    exchange::PackageCheck check_;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLineEdit* digest_ = nullptr;
    QLabel* digestResult_ = nullptr;
};

} // namespace lun7::ui
