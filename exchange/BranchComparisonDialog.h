#pragma once

#include "BranchMerge.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lun7::ui {

// What a replacement of a branch's data changes, shown before the question
// that confirms it: per section and form of study the rows that change,
// appear and disappear with the sums of the values before and after, the
// rows of other forms that go, the requisites that change; or that nothing
// changes. "Продолжить" goes on to the question, "Отмена" stops.
class BranchComparisonDialog : public QDialog {
    Q_OBJECT
public:
    BranchComparisonDialog(const exchange::BranchComparison& comparison, QWidget* parent = nullptr);

    QLabel* summary() const { return summary_; }
    // nullptr when that part has nothing to show.
    QTableWidget* sectionTable() const { return sections_; }
    QTableWidget* requisiteTable() const { return requisites_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* summary_ = nullptr;
    QTableWidget* sections_ = nullptr;
    QTableWidget* requisites_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace lun7::ui
