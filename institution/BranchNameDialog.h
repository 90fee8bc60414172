#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace lun7::ui {

// The dialog "Введите наименование филиала": the name of a new branch, typed
// on one line (Enter is dropped). "Сохранить" checks the name and hands it to
// the save action (the first-run record of a branch installation, or a branch
// added from the requisites window); "Отмена" closes without change.
class BranchNameDialog : public QDialog {
    Q_OBJECT
public:
    // Writes the branch; throws on a database error, which is then shown.
    using SaveAction = std::function<void(const std::string& name)>;

    explicit BranchNameDialog(SaveAction save, QWidget* parent = nullptr);

    QPlainTextEdit* nameEdit() const { return nameEdit_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

signals:
    void saved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSave();

    SaveAction save_;
    QPlainTextEdit* nameEdit_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
};

} // namespace lun7::ui
