#pragma once

#include "InstitutionList.h"

#include <QWidget>

class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lun7::ui {

// The main window's institution picker: an edit showing the full path of the
// current institution ("University.Branch") with a drop-down tree of the head
// institutions and their branches, every node expanded.
class InstitutionPicker : public QWidget {
    Q_OBJECT
public:
    explicit InstitutionPicker(QWidget* parent = nullptr);

    void setInstitutions(std::vector<InstitutionItem> list);
    const std::vector<InstitutionItem>& institutions() const { return list_; }

    // Makes the institution with that ID current; when there is none, the
    // first of the list. Returns whether the ID was found.
    bool setCurrentId(std::int64_t id);
    // The current institution; nullptr when the list is empty.
    const InstitutionItem* current() const;
    QString text() const;

    void showPopup();
    void hidePopup();
    bool isPopupVisible() const;
    QTreeWidget* popupTree() const { return tree_; }

signals:
    // The drop-down closed, whether or not another institution was chosen.
    void closedUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(QTreeWidgetItem* item);
    void setCurrentIndex(int index);

    std::vector<InstitutionItem> list_;
    int current_ = -1;
    QLineEdit* edit_;
    QToolButton* button_;
    QTreeWidget* tree_;
};

} // namespace lun7::ui
