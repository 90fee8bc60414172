/*
 * A fixed-size dialog for typing a branch name. Save checks the text with checkBranchName and
 * hands it to the save action given at construction; saved is emitted only when that action
 * returns normally. A refusal or a thrown error is shown as a message, and focus goes back to the
 * name edit. Enter is swallowed in the edit, so the name stays on one line.
 */
#include "BranchNameDialog.h"

#include "Branches.h"
#include "core/MessageBox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace lun7::ui {

BranchNameDialog::BranchNameDialog(SaveAction save, QWidget* parent)
    : QDialog(parent), save_(std::move(save)) {
    const QString title = QStringLiteral("Введите наименование филиала");
    setWindowTitle(title);
    setObjectName(QStringLiteral("frmAddFil"));

    auto* heading = new QLabel(title, this);
    heading->setAlignment(Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    nameEdit_ = new QPlainTextEdit(this);
    nameEdit_->setObjectName(QStringLiteral("edName"));
    nameEdit_->setFixedSize(345, 55);
    nameEdit_->setTabChangesFocus(true);
    // The filter lets eventFilter see the edit's key presses before the edit handles them.
    nameEdit_->installEventFilter(this);

    saveButton_ = new QPushButton(QStringLiteral("Сохранить"), this);
    cancelButton_ = new QPushButton(QStringLiteral("Отмена"), this);
    // With neither button auto-default, Enter does not click Save or Cancel through the dialog's
    // default-button handling.
    saveButton_->setAutoDefault(false);
    cancelButton_->setAutoDefault(false);
    connect(saveButton_, &QPushButton::clicked, this, &BranchNameDialog::onSave);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(line);
    layout->addWidget(nameEdit_, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    nameEdit_->setFocus();

    // Centred on the desktop.
    adjustSize();
    // This runs after adjustSize so that rect() has its final size; with no primary screen the
    // dialog keeps its position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool BranchNameDialog::eventFilter(QObject* watched, QEvent* event) {
    // The name stays on one line: Enter is dropped while the name has the focus.
    if (watched == nameEdit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true consumes the key, and any other key goes on to QDialog::eventFilter.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void BranchNameDialog::onSave() {
    const std::string name = nameEdit_->toPlainText().toStdString();
    // After a message the clerk goes on typing the name.
    auto backToName = [this] {
        activateWindow();
        nameEdit_->setFocus(Qt::OtherFocusReason);
    };
    if (auto refusal = checkBranchName(name)) {
        showMessage(this, *refusal);
        backToName();
        return;
    }
    try {
        // Any std::exception from the action becomes an error message, and the dialog stays open.
        save_(name);
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
        backToName();
        return;
    }
    // The dialog does not close itself here; whoever receives saved decides that.
    emit saved();
}

} // namespace lun7::ui
