/*
 * Runs the modal "Реквизиты" window: a picker of institutions, one control per entry of
 * kRequisiteFields, and toolbar actions to add or delete a branch and to leave. openData
 * reconnects, fills the two drop-downs and the picker, and shows the starting institution through
 * showInstitution. showInstitution loads a RequisitesRecord into record_ and the controls through
 * setFieldText. record_ is the state the whole window shares: empty means no institution is shown
 * and every field is disabled. save compares each field's fieldText with record_ and writes only
 * the differences. Leaving a field, choosing another institution, adding or deleting a branch and
 * closing each call save first.
 */
#include "RequisitesWindow.h"

#include "BranchNameDialog.h"
#include "Installation.h"
#include "core/MessageBox.h"
#include "core/TextConvert.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

namespace lun7::ui {

namespace {

// kDropDownRows caps how many rows the picker's popup is tall; a longer list scrolls. kIndexRole
// holds an item's index in the picker's list, not the institution's ID.
constexpr int kDropDownRows = 10;
constexpr int kIndexRole = Qt::UserRole + 1;

// Passes the size explicitly, since a string_view need not end in a null character.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Judges each code point of the UCS-4 form, so a character outside the BMP counts as one
// character. An empty text passes.
bool passes(KeyFilter filter, const QString& text) {
    for (char32_t ch : text.toUcs4())
        if (!characterPasses(filter, ch))
            return false;
    return true;
}

// The key filter of a one-line edit: a change whose inserted characters the
// filter refuses does not happen, whether typed or pasted. Only what is
// inserted is judged, so a stored value with other characters can still be
// corrected by deleting them.
class CharacterFilter : public QValidator {
public:
    // accepted_ follows every change that went through, so validate can compare the next input
    // with what was shown before it.
    CharacterFilter(KeyFilter filter, QLineEdit* edit) : QValidator(edit), filter_(filter) {
        QObject::connect(edit, &QLineEdit::textChanged, this,
                         [this](const QString& text) { accepted_ = text; });
    }

    // The text about to be shown: no change of the user's.
    void setAccepted(const QString& text) { accepted_ = text; }

    // The common prefix and suffix of the input and the accepted text are cut off, and only the
    // middle, which is the inserted part, is checked. With accepted "12 34" and input "12a 34",
    // the prefix is 2 and the suffix is 3, so the middle is "a", which Okpo refuses. A pure
    // deletion leaves an empty middle and is Acceptable. The bound common - prefix keeps the
    // suffix from overlapping the prefix.
    State validate(QString& input, int&) const override {
        qsizetype prefix = 0;
        const qsizetype common = std::min(input.size(), accepted_.size());
        while (prefix < common && input[prefix] == accepted_[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < common - prefix &&
               input[input.size() - 1 - suffix] == accepted_[accepted_.size() - 1 - suffix])
            ++suffix;
        return passes(filter_, input.mid(prefix, input.size() - prefix - suffix)) ? Acceptable
                                                                                  : Invalid;
    }

private:
    KeyFilter filter_;
    QString accepted_;
};

// The postal address: several lines on screen, typed as one line (Enter is
// dropped, line breaks of a pasted text become blanks) and no longer than its
// column.
class AddressMemo : public QPlainTextEdit {
public:
    // Tab moves to the next field instead of typing a tab. Every text change runs keepWithinWidth.
    AddressMemo(int width, QWidget* parent) : QPlainTextEdit(parent), width_(width) {
        setTabChangesFocus(true);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { keepWithinWidth(); });
    }

protected:
    // Enter and Return are swallowed, so the address stays one line.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        // A printable key is refused when the free room, plus the selection it would replace, is
        // smaller than the typed text. With width 10 and 10 characters typed, room is 0 and the
        // key is refused. With 3 of them selected, 0 + 3 ≥ 1 and it passes.
        const QString typed = event->text();
        if (!typed.isEmpty() && typed[0].isPrint() &&
            room() + textCursor().selectedText().size() < typed.size()) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    // A paste without text inserts nothing.
    void insertFromMimeData(const QMimeData* source) override {
        if (!source->hasText())
            return;
        QString text = source->text();
        // "\r\n" is replaced before the single characters, so a Windows line break becomes one
        // blank, not two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        text.replace(QChar::LineSeparator, QLatin1Char(' '));
        // The paste is cut to the room left plus the selection it replaces. The max with 0 covers
        // a stored text already longer than the width, where room is negative.
        const qsizetype fits = room() + textCursor().selectedText().size();
        insertPlainText(text.left(std::max<qsizetype>(0, fits)));
    }

private:
    // Negative when the text is longer than width_.
    qsizetype room() const { return width_ - toPlainText().size(); }

    // Whatever else brings text in (an input method, undo) is cut to the
    // column's width and to one line.
    void keepWithinWidth() {
        const QString text = toPlainText();
        if (text.size() <= width_ && !text.contains(QLatin1Char('\n')))
            return;
        QString fixed = text;
        fixed.replace(QLatin1Char('\n'), QLatin1Char(' '));
        fixed.truncate(width_);
        // Signals are blocked so that setPlainText does not fire textChanged and re-enter this
        // method. setPlainText resets the cursor, hence the move to the end.
        const QSignalBlocker block(this);
        setPlainText(fixed);
        moveCursor(QTextCursor::End);
    }

    // The column's width in characters, as passed from kRequisiteFields.
    int width_;
};

// The date of the document, which may be empty: the earliest date stands
// for none and shows as blank; Delete or Backspace over the whole text
// empties it, and the calendar of an empty date opens on this month.
class DocumentDateEdit : public QDateEdit {
public:
    // The minimum date together with a special value text: QDateTimeEdit shows that text when the
    // value equals the minimum, so kNone appears blank. The filter on the calendar lets
    // eventFilter see it being shown.
    explicit DocumentDateEdit(QWidget* parent) : QDateEdit(parent) {
        setCalendarPopup(true);
        setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        setMinimumDate(kNone);
        setSpecialValueText(QStringLiteral(" "));
        setDate(kNone);
        calendarWidget()->installEventFilter(this);
    }

    // Any date equal to kNone counts as empty.
    bool isEmpty() const { return date() == kNone; }
    void clear() override { setDate(kNone); }

protected:
    // Delete or Backspace empties the date when it is already empty or its whole text is selected.
    // Other erasing goes to QDateEdit as usual.
    void keyPressEvent(QKeyEvent* event) override {
        const bool erase = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
        if (erase && (isEmpty() || lineEdit()->selectedText() == lineEdit()->text())) {
            clear();
            event->accept();
            return;
        }
        // A digit typed into an empty date starts from today's.
        if (isEmpty() && !event->text().isEmpty() && event->text()[0].isDigit()) {
            setDate(QDate::currentDate());
            // The day section is selected so the typed digit replaces the day of the date just
            // set.
            setSelectedSection(QDateTimeEdit::DaySection);
        }
        QDateEdit::keyPressEvent(event);
    }

    // Without this, the calendar of an empty date would open on the month of kNone. The event
    // still goes on to QDateEdit.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == calendarWidget() && event->type() == QEvent::Show && isEmpty()) {
            const QDate today = QDate::currentDate();
            calendarWidget()->setCurrentPage(today.year(), today.month());
        }
        return QDateEdit::eventFilter(watched, event);
    }

private:
    // Both the minimum date and the marker of "no date".
    static inline const QDate kNone{1900, 1, 1};
};

// A drop-down that takes no typed text, showing up to 20 entries at once.
QComboBox* listBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    box->setMaxVisibleItems(20);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// The fixed connection-error text with the exception's text appended.
Message connectFailure(const std::exception& e) {
    return {Message::Icon::Warning, "Ошибка", std::string(kDbConnectError) + e.what()};
}

} // namespace

// ---- Picker ----------------------------------------------------------------

RequisitesPicker::RequisitesPicker(QWidget* parent) : QWidget(parent) {
    // A read-only edit showing the chosen name plus an arrow button. The button takes no focus, so
    // clicking it leaves the focus where it was.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setReadOnly(true);
    edit_->setObjectName(QStringLiteral("InstitutionName"));
    edit_->installEventFilter(this);
    button_ = new QToolButton(this);
    button_->setArrowType(Qt::DownArrow);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setToolTip(QStringLiteral("Выбрать ОУ"));
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    // Focusing the picker focuses its edit.
    setFocusProxy(edit_);

    // The list is a top-level popup tree, hidden until showPopup. Its key presses, like the
    // edit's, go through eventFilter.
    tree_ = new QTreeWidget(this);
    tree_->setWindowFlags(Qt::Popup);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Items cannot be collapsed, so branches always show under their head.
    tree_->setItemsExpandable(false);
    tree_->installEventFilter(this);
    tree_->hide();

    connect(button_, &QToolButton::clicked, this, [this] {
        if (isPopupVisible())
            hidePopup();
        else
            showPopup();
    });
    // Clicking an item only emits chosen. current_ changes when the owner calls setCurrentId.
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        hidePopup();
        choose(item);
    });
}

// Items are built in list order. An item hangs under the item at its parent index only when that
// index comes earlier in the list; otherwise it is a top-level item. With [head, parent -1] and
// [branch, parent 0], the branch goes under the head. picture 0 gets the head icon and any other
// value gets the branch icon.
void RequisitesPicker::setInstitutions(std::vector<RequisitesInstitution> list) {
    list_ = std::move(list);
    tree_->clear();
    std::vector<QTreeWidgetItem*> items(list_.size(), nullptr);
    const QIcon headIcon = style()->standardIcon(QStyle::SP_DirHomeIcon);
    const QIcon branchIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const RequisitesInstitution& inst = list_[i];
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
    // Root decoration shows only when there is more than one institution.
    tree_->setRootIsDecorated(list_.size() > 1);
    // The selection is dropped, so the caller has to call setCurrentId again after a reload.
    current_ = -1;
    edit_->clear();
}

void RequisitesPicker::setCurrentId(std::int64_t id) {
    // An ID not in the list leaves current_ at -1 and the edit empty.
    current_ = findRequisitesInstitution(list_, id);
    const QString name =
        current_ >= 0 ? QString::fromStdString(list_[std::size_t(current_)].name) : QString();
    edit_->setText(name);
    edit_->setToolTip(name);
    // Shows the start of a long name rather than its end.
    edit_->setCursorPosition(0);
}

const RequisitesInstitution* RequisitesPicker::current() const {
    // Points into list_, so it stays valid only until the next setInstitutions.
    return current_ >= 0 ? &list_[std::size_t(current_)] : nullptr;
}

QString RequisitesPicker::text() const {
    return edit_->text();
}

void RequisitesPicker::choose(QTreeWidgetItem* item) {
    if (!item)
        return;
    const int index = item->data(0, kIndexRole).toInt();
    // An index outside list_ emits nothing.
    if (index >= 0 && std::size_t(index) < list_.size())
        emit chosen(list_[std::size_t(index)].id);
}

void RequisitesPicker::showPopup() {
    // An empty list opens no popup.
    if (list_.empty())
        return;
    // A row is at least the font height plus 4, in case the tree's own hint for the first row is
    // smaller.
    const int rowHeight = std::max(tree_->sizeHintForRow(0), fontMetrics().height() + 4);
    // Rows count heads and branches alike, since the tree is fully expanded. With 3 institutions,
    // a row height of 20 and a frame of 1, the height is 3*20 + 2 + 2 = 64.
    const int rows = std::min<int>(kDropDownRows, static_cast<int>(list_.size()));
    // As wide as the longest name needs (a branch's name is long), within the screen.
    tree_->resizeColumnToContents(0);
    const int needed = tree_->columnWidth(0) + 2 * tree_->frameWidth() + 4;
    int popupWidth = std::max(width(), needed);
    QPoint below = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        popupWidth = std::min(popupWidth, area.width());
        // Shifts the popup left so its right edge stays on the screen, but never past the screen's
        // left edge.
        below.setX(std::max(area.left(), std::min(below.x(), area.right() + 1 - popupWidth)));
        tree_->resize(popupWidth, rows * rowHeight + 2 * tree_->frameWidth() + 2);
        // When the popup would run past the bottom of the screen, it opens above the picker
        // instead.
        if (below.y() + tree_->height() > area.bottom())
            below.setY(mapToGlobal(QPoint(0, 0)).y() - tree_->height());
    } else {
        tree_->resize(popupWidth, rows * rowHeight + 2 * tree_->frameWidth() + 2);
    }
    tree_->move(below);
    // Marks the shown institution, so the keyboard starts from it.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kIndexRole).toInt() == current_)
            tree_->setCurrentItem(*it);
    tree_->show();
    tree_->setFocus();
}

void RequisitesPicker::hidePopup() {
    if (!tree_->isVisible())
        return;
    tree_->hide();
    // Focus goes back to the edit, which lets the arrow keys keep stepping.
    edit_->setFocus();
}

bool RequisitesPicker::isPopupVisible() const {
    return tree_->isVisible();
}

bool RequisitesPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == tree_) {
            // Enter picks the highlighted item; Escape closes the popup without a choice.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                QTreeWidgetItem* item = tree_->currentItem();
                hidePopup();
                choose(item);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                hidePopup();
                return true;
            }
        } else if (watched == edit_) {
            const bool alt = key->modifiers() & Qt::AltModifier;
            // F4 or Alt+Down opens the list, as in a combo box.
            if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && alt)) {
                showPopup();
                return true;
            }
            // Up and Down step through the list order without opening it. With nothing chosen,
            // either key picks the first entry. Past either end nothing is emitted: at index 2 of
            // 3, Down gives 3, which is out of range. The key is consumed in every case.
            if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && !list_.empty()) {
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                const int next = current_ < 0 ? 0 : current_ + step;
                if (next >= 0 && std::size_t(next) < list_.size() && next != current_)
                    emit chosen(list_[std::size_t(next)].id);
                return true;
            }
        }
    } else if (watched == edit_ && event->type() == QEvent::MouseButtonPress) {
        // A click on the read-only edit opens the list.
        showPopup();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Window ----------------------------------------------------------------

RequisitesWindow::RequisitesWindow(Installation& installation, RememberedInstitution remembered,
                                   QWidget* parent)
    : QDialog(parent), installation_(installation), remembered_(std::move(remembered)) {
    // A modal dialog with a toolbar on top; the picker and fields sit below in a body with its own
    // margins.
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Реквизиты"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(4);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto icon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };
    addAction_ = toolBar_->addAction(icon(QStyle::SP_FileDialogNewFolder),
                                     QStringLiteral("Добавить филиал"));
    // Shortcuts no edit of the window takes for itself (Ctrl+Insert copies,
    // Ctrl+Delete deletes a word).
    addAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // The window-wide context lets the shortcut work while any edit of the window has focus.
    addAction_->setShortcutContext(Qt::WindowShortcut);
    addAction_->setToolTip(QStringLiteral("Добавить филиал (Ctrl+N)"));
    deleteAction_ =
        toolBar_->addAction(icon(QStyle::SP_TrashIcon), QStringLiteral("Удалить филиал"));
    deleteAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    deleteAction_->setShortcutContext(Qt::WindowShortcut);
    deleteAction_->setToolTip(QStringLiteral("Удалить филиал (Ctrl+Shift+Delete)"));
    toolBar_->addSeparator();
    exitAction_ = toolBar_->addAction(icon(QStyle::SP_DialogCloseButton), QStringLiteral("Выйти"));
    exitAction_->setToolTip(QStringLiteral("Выйти (Esc)"));
    connect(addAction_, &QAction::triggered, this, [this] { addBranch(); });
    connect(deleteAction_, &QAction::triggered, this, [this] { deleteBranch(); });
    // Exit goes through reject, so what was typed is saved first.
    connect(exitAction_, &QAction::triggered, this, [this] { reject(); });
    layout->addWidget(toolBar_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    body->setSpacing(4);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(new QLabel(QStringLiteral("Выбрать ОУ"), this));
    picker_ = new RequisitesPicker(this);
    picker_->setObjectName(QStringLiteral("cxInstitution"));
    pickerRow->addWidget(picker_, 1);
    body->addLayout(pickerRow);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    body->addWidget(line);
    buildFields(body);
    layout->addLayout(body);
    layout->addStretch();
    // A choice in the picker goes to onChosen, which saves before switching.
    connect(picker_, &RequisitesPicker::chosen, this, [this](std::int64_t id) { onChosen(id); });

    // The width is fixed before openData, and the height is fitted afterwards to the loaded
    // controls. The window is then centred on the primary screen.
    setFixedWidth(640);
    openData();
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Fields marked responsibleFrame go into one group box, created at the first of them. A later
// field without the mark goes back to the main layout.
void RequisitesWindow::buildFields(QVBoxLayout* layout) {
    QGroupBox* frame = nullptr;
    QVBoxLayout* frameLayout = nullptr;
    for (std::size_t i = 0; i < kRequisiteFields.size(); ++i) {
        const RequisiteField& f = kRequisiteFields[i];
        QVBoxLayout* into = layout;
        QWidget* owner = this;
        if (f.responsibleFrame) {
            if (!frame) {
                frame = new QGroupBox(qs(kResponsibleFrameCaption), this);
                frameLayout = new QVBoxLayout(frame);
                frameLayout->setSpacing(4);
                layout->addSpacing(4);
                layout->addWidget(frame);
            }
            into = frameLayout;
            owner = frame;
        }
        auto* label = new QLabel(qs(f.label), owner);
        QWidget* control = nullptr;
        int fixedWidth = 0;
        // The control matches the field's kind. fields_[i] always corresponds to
        // kRequisiteFields[i], which fieldText, setFieldText and save rely on.
        switch (f.control) {
        case RequisiteControl::Line: {
            auto* edit = new QLineEdit(owner);
            // A field with KeyFilter::Any gets no validator, only the length limit.
            edit->setMaxLength(f.width);
            if (f.filter != KeyFilter::Any)
                edit->setValidator(new CharacterFilter(f.filter, edit));
            // OKPO, phone and date controls get a fixed width and are aligned left; the others
            // stretch across the window.
            if (f.filter == KeyFilter::Okpo)
                fixedWidth = 120;
            else if (f.filter == KeyFilter::Phone)
                fixedWidth = 260;
            control = edit;
            break;
        }
        case RequisiteControl::Memo: {
            auto* memo = new AddressMemo(f.width, owner);
            memo->setFixedHeight(memo->fontMetrics().lineSpacing() * 3 + 12);
            control = memo;
            break;
        }
        case RequisiteControl::TypeList:
        case RequisiteControl::RegionList:
            control = listBox(owner);
            break;
        case RequisiteControl::Date:
            control = new DocumentDateEdit(owner);
            fixedWidth = 120;
            break;
        }
        control->setObjectName(qs(f.column));
        label->setBuddy(control);
        // The window filters every field, so leaving one reaches eventFilter and triggers a save.
        control->installEventFilter(this);
        if (fixedWidth)
            control->setFixedWidth(fixedWidth);
        into->addWidget(label);
        into->addWidget(control, 0, fixedWidth ? Qt::AlignLeft : Qt::Alignment());
        if (!f.hint.empty()) {
            auto* hint = new QLabel(qs(f.hint), owner);
            hint->setAlignment(Qt::AlignHCenter);
            into->addWidget(hint);
        }
        fields_[i] = control;
    }
}

QWidget* RequisitesWindow::field(std::string_view column) const {
    // Looks the column up in kRequisiteFields, ignoring case; a column that is no field gives
    // nullptr.
    const int at = requisiteFieldIndex(column);
    return at >= 0 ? fields_[std::size_t(at)] : nullptr;
}

// Returns the value in its stored form, so save can compare it directly with record_->values. A
// list gives the key from its item data; a date gives "yyyy-mm-dd".
std::string RequisitesWindow::fieldText(std::size_t i) const {
    const std::string stored = record_ ? record_->values[i] : std::string();
    QWidget* control = fields_[i];
    switch (kRequisiteFields[i].control) {
    case RequisiteControl::Line:
        return static_cast<QLineEdit*>(control)->text().toStdString();
    case RequisiteControl::Memo:
        return static_cast<QPlainTextEdit*>(control)->toPlainText().toStdString();
    case RequisiteControl::TypeList:
    case RequisiteControl::RegionList: {
        // A stored key the list lacks shows as nothing and is kept.
        auto* box = static_cast<QComboBox*>(control);
        return box->currentIndex() < 0 ? stored : box->currentData().toString().toStdString();
    }
    case RequisiteControl::Date: {
        auto* edit = static_cast<DocumentDateEdit*>(control);
        if (edit->isEmpty())
            // A stored text that is no date shows as empty and is kept
            // until a date is chosen.
            return stored.size() == 10 && QDate::fromString(qs(stored), Qt::ISODate).isValid()
                       ? std::string()
                       : stored;
        return edit->date().toString(Qt::ISODate).toStdString();
    }
    }
    // Reached only for a control kind none of the cases covers.
    return stored;
}

void RequisitesWindow::setFieldText(std::size_t i, const std::string& text) {
    QWidget* control = fields_[i];
    const QString value = qs(text);
    switch (kRequisiteFields[i].control) {
    case RequisiteControl::Line: {
        auto* edit = static_cast<QLineEdit*>(control);
        // The filter is told the new value first, so the next edit is judged against it rather
        // than the previous institution's text.
        if (auto* filter = dynamic_cast<const CharacterFilter*>(edit->validator()))
            const_cast<CharacterFilter*>(filter)->setAccepted(value);
        edit->setText(value);
        edit->setCursorPosition(0);
        break;
    }
    case RequisiteControl::Memo:
        static_cast<QPlainTextEdit*>(control)->setPlainText(value);
        break;
    case RequisiteControl::TypeList:
    case RequisiteControl::RegionList: {
        auto* box = static_cast<QComboBox*>(control);
        // An empty key, or one the list lacks, selects nothing. fieldText then keeps the stored
        // key.
        box->setCurrentIndex(text.empty() ? -1 : box->findData(value));
        break;
    }
    case RequisiteControl::Date: {
        auto* edit = static_cast<DocumentDateEdit*>(control);
        const QDate date = QDate::fromString(value, Qt::ISODate);
        // Only a valid ISO date after kNone is shown; anything else shows blank.
        if (date.isValid() && date > edit->minimumDate())
            edit->setDate(date);
        else
            edit->clear();
        break;
    }
    }
}

// Focuses the first enabled field in window order, or the picker when no institution is shown.
void RequisitesWindow::focusFirstField() {
    for (QWidget* control : fields_)
        if (control->isEnabled()) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    picker_->setFocus(Qt::OtherFocusReason);
}

void RequisitesWindow::clearFields() {
    // Dropping the record first makes save do nothing while the fields are empty and disabled.
    record_.reset();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        setFieldText(i, std::string());
        fields_[i]->setEnabled(false);
    }
}

// Everything is reset first and the branch actions hidden; only a shown institution brings them
// back, through applyCommands.
void RequisitesWindow::openData() {
    clearFields();
    picker_->setInstitutions({});
    addAction_->setVisible(false);
    deleteAction_->setVisible(false);
    try {
        installation_.reconnect();
        db::Connection& conn = installation_.connection();
        // typeDb_ has to be set before showInstitution, whose applyCommands reads it.
        typeDb_ = installation_.typeDb();
        auto fill = [](QWidget* control, const std::vector<ListEntry>& list) {
            auto* box = static_cast<QComboBox*>(control);
            box->clear();
            for (const ListEntry& entry : list)
                box->addItem(QString::fromStdString(entry.name), QString::fromStdString(entry.key));
            // The lists start with nothing selected until a record sets them.
            box->setCurrentIndex(-1);
        };
        fill(field("TYPE_OU"), institutionTypes(conn));
        fill(field("TER"), regions(conn));
        picker_->setInstitutions(requisitesInstitutions(conn));
        const std::optional<std::int64_t> remembered =
            remembered_ ? remembered_() : std::optional<std::int64_t>();
        // startingInstitution gives 0 for an empty list, and then no institution is shown and the
        // fields stay disabled.
        if (const std::int64_t id = startingInstitution(picker_->institutions(), remembered))
            showInstitution(id);
    } catch (const std::exception& e) {
        clearFields();
        showMessage(this, connectFailure(e));
    }
    focusFirstField();
}

void RequisitesWindow::showInstitution(std::int64_t id) {
    // On a missing ID the exception leaves record_ and the controls as they were.
    std::optional<RequisitesRecord> record = readRequisites(installation_.connection(), id);
    if (!record)
        throw std::runtime_error("нет учреждения с ID " + std::to_string(id));
    record_ = std::move(record);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        setFieldText(i, record_->values[i]);
        // All fields are enabled here; applyCommands then disables the name when it may not be
        // edited.
        fields_[i]->setEnabled(true);
    }
    picker_->setCurrentId(id);
    applyCommands();
}

void RequisitesWindow::applyCommands() {
    const RequisitesCommands commands =
        requisitesCommands(typeDb_, record_ ? record_->isHead() : false);
    addAction_->setVisible(commands.addBranch);
    // Delete is offered only while a record is shown.
    deleteAction_->setVisible(commands.deleteBranch && record_);
    fields_[kNameField]->setEnabled(record_ && commands.nameEditable);
}

bool RequisitesWindow::save() {
    // saving_ guards against re-entry. A message box opened here takes the focus, the field's
    // focus-out reaches eventFilter, and eventFilter calls save again.
    if (!record_ || saving_)
        return true;
    saving_ = true;
    // Clears saving_ on every way out of the method, an exception included.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{saving_};
    // An emptied name is never written: the stored one comes back.
    if (trimBlanks(fieldText(kNameField)).empty() && !record_->values[kNameField].empty()) {
        showMessage(this, emptyNameMessage());
        setFieldText(kNameField, record_->values[kNameField]);
        nameRestored_ = true;
    }
    std::vector<RequisiteChange> changes;
    // Only fields whose text differs from the record are written. No difference means nothing is
    // written and the result is success.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        std::string text = fieldText(i);
        if (text != record_->values[i])
            changes.push_back({static_cast<int>(i), std::move(text)});
    }
    if (changes.empty())
        return true;
    try {
        // On failure record_ is left untouched, so the next save tries the same changes again.
        saveRequisites(installation_.connection(), record_->id, changes);
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
        return false;
    }
    bool renamed = false;
    for (const RequisiteChange& change : changes) {
        // The record now holds what was written, so these fields no longer count as changed.
        record_->values[std::size_t(change.field)] = change.text;
        renamed = renamed || change.field == kNameField;
    }
    if (renamed) {
        // The picker shows the new name.
        try {
            // setInstitutions drops the picker's selection, so setCurrentId below restores it. If
            // the reload fails, the picker keeps its previous list with the old name, and the
            // write still counts as done.
            picker_->setInstitutions(requisitesInstitutions(installation_.connection()));
        } catch (const std::exception& e) {
            showMessage(this, Message::error(e.what()));
        }
        picker_->setCurrentId(record_->id);
    }
    return true;
}

void RequisitesWindow::onChosen(std::int64_t id) {
    // Choosing the institution already shown does nothing.
    if (record_ && id == record_->id)
        return;
    // What is typed for this institution is written first; if that fails,
    // the window stays on it with the text on screen.
    if (!save()) {
        // The picker goes back to the institution still on screen.
        picker_->setCurrentId(currentId());
        return;
    }
    try {
        showInstitution(id);
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
        // If reading the new one fails, the record and fields already shown stay, and the picker
        // is put back to match them.
        picker_->setCurrentId(currentId());
    }
}

void RequisitesWindow::addBranch() {
    // Does nothing when the commands hide the action or the pending changes cannot be written.
    if (!addAction_->isVisible() || !save())
        return;
    const RequisitesInstitution* selected = picker_->current();
    if (!selected)
        return;
    // A branch is always added under a head: branchParentOf gives the selected one's parent, or
    // its own ID.
    const std::int64_t parent = branchParentOf(*selected);
    BranchNameDialog dialog(
        [this, parent](const std::string& name) {
            // The dialog calls this to write the branch and accepts itself on its saved signal.
            lun7::addBranch(installation_.connection(), parent, name);
        },
        this);
    connect(&dialog, &BranchNameDialog::saved, &dialog, &QDialog::accept);
    if (dialog.exec() == QDialog::Accepted)
        openData();
}

void RequisitesWindow::deleteBranch() {
    // Pending changes are written before the record can go.
    if (!deleteAction_->isVisible() || !record_ || !save())
        return;
    db::Connection& conn = installation_.connection();
    try {
        // The question is asked first; checkBranchDeletion runs only after a yes, just before the
        // deletion. Any failure is shown and the window is not reloaded.
        const Message question =
            deleteBranchQuestion(record_->values[kNameField], filledRowCount(conn, record_->id));
        if (!askYesNo(this, question))
            return;
        if (auto refusal = checkBranchDeletion(conn)) {
            showMessage(this, *refusal);
            return;
        }
        lun7::deleteBranch(conn, record_->id);
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
        return;
    }
    // The deleted record is gone, so everything is reloaded and the window opens on the starting
    // institution.
    openData();
}

void RequisitesWindow::reject() {
    // A write that keeps failing (a database turned read-only) must not hold
    // the clerk in the window: after its message, the clerk decides.
    if (!save() &&
        !askYesNo(this, {Message::Icon::Question, "Сообщение",
                         "Введённые значения не сохранены.\r\nЗакрыть окно без сохранения?"}))
        return;
    QDialog::reject();
}

bool RequisitesWindow::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a field writes the record; a drop-down list waits for the
    // next write. A popup (the calendar, a context menu) is no leaving.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        const auto at = std::find(fields_.begin(), fields_.end(), watched);
        if (at != fields_.end()) {
            const std::size_t i = std::size_t(at - fields_.begin());
            const RequisiteControl control = kRequisiteFields[i].control;
            if (control != RequisiteControl::TypeList && control != RequisiteControl::RegionList) {
                // Cleared before the save, so it reports only this save's restoring of the name.
                nameRestored_ = false;
                save();
                // After the message about an empty name the clerk types the
                // name: the cursor goes back into it.
                if (nameRestored_ && i == std::size_t(kNameField)) {
                    QWidget* name = fields_[i];
                    // Queued, so it runs after the message box and the focus change now under way,
                    // which would otherwise take the focus back. Passing the name as context drops
                    // the call if that control is destroyed first. activateWindow is needed
                    // because the message box took activation away from the window.
                    QMetaObject::invokeMethod(
                        name,
                        [this, name] {
                            activateWindow();
                            name->setFocus(Qt::OtherFocusReason);
                        },
                        Qt::QueuedConnection);
                }
            }
        }
    }
    // The base filter still gets the event, so the control sees its own focus-out.
    return QDialog::eventFilter(watched, event);
}

} // namespace lun7::ui
