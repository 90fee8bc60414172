#pragma once

#include "Requisites.h"

#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace lun7 {
class Installation;
}

namespace lun7::ui {

// The picker of the requisites window: a read-only edit showing the name of
// the institution chosen, with a drop-down tree of the heads and their
// branches (their pictures, every node expanded, tree lines only when there
// is more than one institution). F4 or Alt+Down opens the tree; Up and Down
// step through the institutions without opening it.
class RequisitesPicker : public QWidget {
    Q_OBJECT
public:
    explicit RequisitesPicker(QWidget* parent = nullptr);

    void setInstitutions(std::vector<RequisitesInstitution> list);
    const std::vector<RequisitesInstitution>& institutions() const { return list_; }
    // Shows the institution as the current one, without announcing it.
    void setCurrentId(std::int64_t id);
    // The current institution; nullptr when none.
    const RequisitesInstitution* current() const;
    QString text() const;

    void showPopup();
    void hidePopup();
    bool isPopupVisible() const;
    QTreeWidget* tree() const { return tree_; }

signals:
    // The user chose that institution (it is not yet shown as current: the
    // window saves the record on screen first, and may stay on it).
    void chosen(std::int64_t id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(QTreeWidgetItem* item);

    std::vector<RequisitesInstitution> list_;
    int current_ = -1;
    QLineEdit* edit_;
    QToolButton* button_;
    QTreeWidget* tree_;
};

// The window "Реквизиты": the title-page requisites of each institution,
// and the commands that add and delete branches. Each field is written when
// the cursor leaves it (the two drop-down lists with the next write, with a
// move to another institution, or as the window closes); a write that fails
// shows the engine's text and leaves what was typed on screen. The window
// works on the program's connection, which it opens anew; the main window
// reconnects once it has closed.
class RequisitesWindow : public QDialog {
    Q_OBJECT
public:
    // The institution remembered in Temp.txt, which the window opens on.
    using RememberedInstitution = std::function<std::optional<std::int64_t>()>;

    RequisitesWindow(Installation& installation, RememberedInstitution remembered,
                     QWidget* parent = nullptr);

    // Writes what differs from the stored record; false when it was refused
    // or failed (the message has been shown, the window keeps the values).
    bool save();
    // "Добавить филиал", "Удалить филиал".
    void addBranch();
    void deleteBranch();

    RequisitesPicker* picker() const { return picker_; }
    QToolBar* toolBar() const { return toolBar_; }
    QAction* addBranchAction() const { return addAction_; }
    QAction* deleteBranchAction() const { return deleteAction_; }
    QAction* exitAction() const { return exitAction_; }
    // The control of a field of kRequisiteFields (by its column).
    QWidget* field(std::string_view column) const;
    // The institution on screen; 0 when none (no data could be read).
    std::int64_t currentId() const { return record_ ? record_->id : 0; }
    int typeDb() const { return typeDb_; }

public slots:
    // Saves, then closes ("Выйти", the close box, Escape); a failed save keeps
    // the window open.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFields(QVBoxLayout* layout);
    // Reconnects, reads the lists and the institutions and shows the one
    // remembered (else ID 1); a failure leaves the window without data.
    void openData();
    void showInstitution(std::int64_t id);
    void clearFields();
    // The cursor into the first field open to typing.
    void focusFirstField();
    void applyCommands();
    void onChosen(std::int64_t id);
    // The text of a field as its control holds it (the stored text where
    // the control cannot show a stored value and the user left it alone).
    std::string fieldText(std::size_t field) const;
    void setFieldText(std::size_t field, const std::string& text);

    Installation& installation_;
    RememberedInstitution remembered_;
    int typeDb_ = 0;
    std::optional<RequisitesRecord> record_;
    bool saving_ = false;
    bool nameRestored_ = false; // the last write brought the stored name back

    QToolBar* toolBar_ = nullptr;
    QAction* addAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    RequisitesPicker* picker_ = nullptr;
    std::array<QWidget*, kRequisiteFields.size()> fields_{};
};

} // namespace lun7::ui
