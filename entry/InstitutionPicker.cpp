/*
 * A read-only line edit with a drop-down button, and a popup tree that lists the institutions and
 * lets the user pick one. setInstitutions builds the tree from each item's parent index and makes
 * the first item current. A choice made in the tree by click or Enter goes through choose to
 * setCurrentIndex, which writes the item's dotted path into the edit. The popup opens from the
 * button, a click in the edit, F4 or Alt+Down. Each time the tree hides, closedUp is posted
 * through the event queue. Every tree item stores its index into list_, so the tree and list_ are
 * always rebuilt together.
 */
#include "InstitutionPicker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace lun7::ui {

namespace {
// Caps the popup's height at ten rows; a shorter list gets exactly its own count, so three
// institutions give three rows.
constexpr int kDropDownRows = 10;
// The role under which each tree item keeps its index into list_; choose and showPopup read it
// back.
constexpr int kIndexRole = Qt::UserRole + 1;
} // namespace

InstitutionPicker::InstitutionPicker(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setReadOnly(true);
    edit_->setObjectName(QStringLiteral("InstitutionPath"));
    // Lets eventFilter catch key presses and mouse presses on the edit, which open the popup
    // instead of reaching the read-only edit.
    edit_->installEventFilter(this);
    button_ = new QToolButton(this);
    button_->setArrowType(Qt::DownArrow);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setToolTip(QStringLiteral("Выбрать ОУ"));
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    // Focus given to the picker passes to the edit, so the edit's filter sees F4 and Alt+Down.
    setFocusProxy(edit_);

    tree_ = new QTreeWidget(this);
    // As a Qt::Popup the tree becomes its own top-level window and closes on a click outside it;
    // that close arrives at eventFilter as a Hide event.
    tree_->setWindowFlags(Qt::Popup);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The user cannot collapse nodes, so the tree stays fully expanded as expandAll leaves it.
    tree_->setItemsExpandable(false);
    // Watches the tree for Enter and Escape, and for its Hide event, which emits closedUp.
    tree_->installEventFilter(this);
    tree_->hide();

    connect(button_, &QToolButton::clicked, this, [this] {
        if (isPopupVisible())
            hidePopup();
        else
            showPopup();
    });
    // A click both chooses and closes; closedUp comes from the hide and not from this lambda.
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        choose(item);
        hidePopup();
    });
}

// Replaces the list and rebuilds the tree from scratch. Any earlier current item is lost: the
// first item becomes current, and callers reapply an ID with setCurrentId.
void InstitutionPicker::setInstitutions(std::vector<InstitutionItem> list) {
    list_ = std::move(list);
    tree_->clear();
    // Indexed like list_, so a branch can find its parent's tree item through the parent field.
    std::vector<QTreeWidgetItem*> items(list_.size(), nullptr);
    const QIcon headIcon = style()->standardIcon(QStyle::SP_DirHomeIcon);
    const QIcon branchIcon = style()->standardIcon(QStyle::SP_DirIcon);
    // Parents come before their branches in the list, but a damaged table may
    // not keep that order: a branch whose parent has no item yet is top-level.
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const auto& inst = list_[i];
        // Only a parent with a lower index already has an item. An item at index 3 whose parent is
        // 5, or whose parent is -1, is added at the top level.
        QTreeWidgetItem* parentItem = inst.parent >= 0 && std::size_t(inst.parent) < i
                                          ? items[std::size_t(inst.parent)]
                                          : nullptr;
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromStdString(inst.name));
        item->setToolTip(0, QString::fromStdString(inst.name));
        item->setIcon(0, inst.picture == 0 ? headIcon : branchIcon);
        item->setData(0, kIndexRole, static_cast<int>(i));
        items[i] = item;
    }
    tree_->expandAll();
    // Tree lines only make sense when there is more than one institution.
    tree_->setRootIsDecorated(list_.size() > 1);
    // An empty list leaves nothing current and the edit blank.
    setCurrentIndex(list_.empty() ? -1 : 0);
}

bool InstitutionPicker::setCurrentId(std::int64_t id) {
    const int found = findInstitution(list_, id);
    // An unknown ID, such as 42 when no item has it, falls back to index 0 and returns false; with
    // an empty list, current becomes -1.
    setCurrentIndex(found >= 0 ? found : (list_.empty() ? -1 : 0));
    return found >= 0;
}

const InstitutionItem* InstitutionPicker::current() const {
    return current_ >= 0 ? &list_[std::size_t(current_)] : nullptr;
}

QString InstitutionPicker::text() const {
    return edit_->text();
}

// The index is not range-checked: callers pass -1 or a valid index into list_.
void InstitutionPicker::setCurrentIndex(int index) {
    current_ = index;
    const QString path =
        index >= 0 ? QString::fromStdString(institutionPath(list_, index)) : QString();
    edit_->setText(path);
    edit_->setToolTip(path);
    // Moves the edit's view to the start of the path, so the top-level name stays visible when the
    // path is longer than the edit.
    edit_->setCursorPosition(0);
}

void InstitutionPicker::choose(QTreeWidgetItem* item) {
    // A null item is ignored, so Enter with no highlighted row changes nothing.
    if (item)
        setCurrentIndex(item->data(0, kIndexRole).toInt());
}

void InstitutionPicker::showPopup() {
    // With no institutions the popup never opens.
    if (list_.empty())
        return;
    // The row height is at least the font height plus four pixels, whatever the tree reports for
    // its first row.
    const int rowHeight = std::max(tree_->sizeHintForRow(0), fontMetrics().height() + 4);
    const int rows = std::min<int>(kDropDownRows, static_cast<int>(list_.size()));
    // The popup is as wide as the picker. For 25 items with 20-pixel rows and a 1-pixel frame, the
    // height is 10·20 + 2 + 2 = 204.
    tree_->resize(width(), rows * rowHeight + 2 * tree_->frameWidth() + 2);
    QPoint below = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // When the popup would pass the bottom of the screen's available area, it opens upward
        // instead: its top is the picker's top minus its own height.
        if (below.y() + tree_->height() > area.bottom())
            below.setY(mapToGlobal(QPoint(0, 0)).y() - tree_->height());
    }
    tree_->move(below);
    // The whole tree is walked, nested branches included, to highlight the item of the current
    // index.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kIndexRole).toInt() == current_)
            tree_->setCurrentItem(*it);
    tree_->show();
    // Moving the focus to the tree sends arrow keys, Enter and Escape to it.
    tree_->setFocus();
}

void InstitutionPicker::hidePopup() {
    // A no-op when the tree is already hidden, so the edit does not take the focus needlessly.
    if (!tree_->isVisible())
        return;
    tree_->hide(); // the hide event announces closedUp()
    edit_->setFocus();
}

bool InstitutionPicker::isPopupVisible() const {
    return tree_->isVisible();
}

bool InstitutionPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter and Return choose the highlighted item and close the popup; the key is
            // consumed.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                choose(tree_->currentItem());
                hidePopup();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                hidePopup();
                return true;
            }
        } else if (event->type() == QEvent::Hide) {
            // However the drop-down closes (a choice, Escape, a click outside),
            // the page is reopened once, after the popup has gone.
            QMetaObject::invokeMethod(this, &InstitutionPicker::closedUp, Qt::QueuedConnection);
        }
    } else if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // F4, or Down with Alt held, opens the popup and is consumed.
        if (key->key() == Qt::Key_F4 ||
            (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
            showPopup();
            return true;
        }
    } else if (watched == edit_ && event->type() == QEvent::MouseButtonPress) {
        // Any mouse press on the edit opens the popup; returning true keeps the edit from handling
        // the press.
        showPopup();
        return true;
    }
    // All other events go on to the base class.
    return QWidget::eventFilter(watched, event);
}

} // namespace lun7::ui
