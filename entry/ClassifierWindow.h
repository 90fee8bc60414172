#pragma once

#include "SectionData.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <set>

class QLineEdit;
class QPushButton;
class QTableView;

namespace lun7::ui {

class ClassifierListModel;
class ClassifierTitleHeader;
class RowIndicatorHeader;

// The classifier window: the list of a classifier sub-page from which the
// user picks the fields of study, specialties or countries to add as lines of
// the sub-page's row. It knows no database: the caller hands it the list and
// the action that appends the chosen entry. The window stays open after an
// addition, so several entries can be added one after the other; an entry the
// row already holds is not offered, since a second line of it would count it
// twice in the totals.
class ClassifierWindow : public QDialog {
    Q_OBJECT
public:
    // Appends the entry as a classifier row and returns true, or tells the
    // user why not and returns false.
    using AddAction = std::function<bool(const ClassifierEntry&)>;

    // page: caption and name column title; list: the sub-page's classifier
    // list in its order; present: ID_DIC of the entries the row already holds.
    ClassifierWindow(const ClassifierPage& page, ClassifierList list,
                     std::set<std::int64_t> present, AddAction add, QWidget* parent = nullptr);

    QTableView* grid() const { return grid_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLineEdit* findEdit() const { return findEdit_; }
    int entryCount() const;
    // The sort marker a column title shows now.
    Qt::SortOrder sortMarker(int column) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Добавить" (and a double click): appends the current entry, which is then
    // offered no more; with an empty list, closes the window.
    void addCurrentEntry();
    // A click on a column title: sorts by that column, the other way round each time.
    void sortByColumn(int column);
    void showFind();
    void hideFind();
    // Makes the first entry from row `from` on (step +1 or -1, wrapping
    // round when `wrap`) that holds the search text current; marks the search
    // line when none does.
    void find(int from, int step, bool wrap);
    void makeCurrent(int row);

    AddAction add_;
    ClassifierListModel* model_;
    ClassifierTitleHeader* titles_;
    RowIndicatorHeader* indicator_;
    QTableView* grid_;
    QWidget* findBar_;
    QLineEdit* findEdit_;
    QPushButton* addButton_;
    QPushButton* closeButton_;
};

} // namespace lun7::ui
