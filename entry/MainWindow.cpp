/*
 * The main data-entry window: a command bar, the institution picker, an info line, a tab set of
 * section pages and a protocol panel under a vertical splitter. Control centres on onPageChanged,
 * which runs on every tab change, every close of the picker and every reload. It enables the tabs
 * the current institution may use, leaves the open page, and opens the current page for a key of
 * institution, form, vo and section. Totals are computed whenever state_ reports a stale key from
 * finishEditing, leaveOpenPage or updateTotals. Dialogs that work on a connection of their own are
 * followed by reloadDatabase and onPageChanged. Closing the window stores the current institution,
 * and closed_ then stops further reads and writes.
 */
#include "MainWindow.h"

#include "ClassifierWindow.h"
#include "InstitutionPicker.h"
#include "SectionData.h"
#include "SectionGrid.h"
#include "SectionPage.h"
#include "SectionTableModel.h"
#include "Totals.h"
#include "control/ControlModel.h"
#include "control/LiveControl.h"
#include "control/ProtocolPanel.h"
#include "core/MessageBox.h"
#include "exchange/MergeWindow.h"
#include "institution/Installation.h"
#include "institution/RequisitesWindow.h"
#include "output/OutputCommands.h"
#include "printing/ReportsWindow.h"
#include "schema/Domains.h"
#include "schema/Settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

namespace lun7::ui {

namespace {

// Passes the explicit length, so the view needs no terminating null.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A message with the warning icon and a fixed caption, used for connection and no-data errors.
Message warning(std::string text) {
    return {Message::Icon::Warning, "Ошибка", std::move(text)};
}

// The setting of the control while typing: "0" when the clerk switched it off.
constexpr const char* kLiveControlSetting = "live-control";

} // namespace

// The order matters. The command bar comes first because reloadDatabase calls applyLiveControl,
// which updates liveControlItem_. reloadDatabase comes before showInstallationCommands, which
// needs typeDb_, and before buildSectionPages, which hands liveControl_ to each page. Exceptions
// from buildSectionPages are not caught here.
MainWindow::MainWindow(Installation& installation, QWidget* parent)
    : QMainWindow(parent), installation_(installation), form_(schema::kFormId) {
    // The window is deleted once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmData"));
    setWindowTitle(qs(schema::kFormCaption));
    QFont tahoma = font();
    tahoma.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    setFont(tahoma);
    resize(906, 803);

    // Creates the actions that showInstallationCommands and connectOutputCommands use below.
    buildCommandBar();

    auto* central = new QWidget(this);
    auto* box = new QVBoxLayout(central);
    box->setContentsMargins(4, 0, 4, 4);
    box->setSpacing(2);

    auto* institutionPanel = new QWidget(central);
    institutionPanel->setObjectName(QStringLiteral("pnlInstitution"));
    institutionPanel->setFixedHeight(41);
    auto* instBox = new QHBoxLayout(institutionPanel);
    instBox->setContentsMargins(4, 4, 4, 4);
    instBox->addWidget(new QLabel(QStringLiteral("Выбрать ОУ"), institutionPanel));
    picker_ = new InstitutionPicker(institutionPanel);
    picker_->setObjectName(QStringLiteral("cxInstitution"));
    instBox->addWidget(picker_, 1);
    box->addWidget(institutionPanel);

    infoLine_ = new QLabel(central);
    infoLine_->setObjectName(QStringLiteral("pnlInfo"));
    infoLine_->setMinimumHeight(36);
    infoLine_->setFrameShape(QFrame::StyledPanel);
    infoLine_->setTextFormat(Qt::RichText);
    infoLine_->setWordWrap(true);
    QFont bold = infoLine_->font();
    bold.setBold(true);
    infoLine_->setFont(bold);
    box->addWidget(infoLine_);

    protocolSplitter_ = new QSplitter(Qt::Vertical, central);
    protocolSplitter_->setChildrenCollapsible(false);
    cxPageControl1_ = new QTabWidget(protocolSplitter_);
    cxPageControl1_->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1_->setUsesScrollButtons(true);
    protocolSplitter_->addWidget(cxPageControl1_);
    protocolPanel_ = new ProtocolPanel(protocolSplitter_);
    protocolPanel_->setMinimumHeight(60);
    connect(protocolPanel_, &ProtocolPanel::closeRequested, this,
            [this] { protocolPanel_->hide(); });
    connect(protocolPanel_, &ProtocolPanel::entryActivated, this,
            [this](const control::ErrorEntry& entry) { goToProtocolEntry(entry); });
    protocolSplitter_->addWidget(protocolPanel_);
    protocolSplitter_->setStretchFactor(0, 1);
    protocolSplitter_->setSizes({600, 192});
    // Shown with the first control protocol.
    protocolPanel_->hide();
    box->addWidget(protocolSplitter_, 1);
    setCentralWidget(central);

    reloadDatabase();
    showInstallationCommands();
    connectOutputCommands();
    // "Загрузить данные филиала": the merge window works on a connection of
    // its own; what it wrote is read anew when it closes.
    loadBranchItem_->setEnabled(true);
    // The merge window lives only inside the inner braces, so it is destroyed before the
    // reconnect.
    connect(loadBranchItem_, &QAction::triggered, this, [this] {
        finishEditing();
        {
            MergeWindow window(installation_.folder(), currentInstitutionParentId(), this);
            window.exec();
        }
        reloadDatabase();
        onPageChanged();
    });
    // The signals are connected only after the pages exist, so no page change arrives before
    // pages_ is filled.
    buildSectionPages();
    addSectionShortcuts();
    connect(cxPageControl1_, &QTabWidget::currentChanged, this, [this] { onPageChanged(); });
    // closedUp fires on every close of the drop-down, so the page is reopened even when the same
    // institution is picked again.
    connect(picker_, &InstitutionPicker::closedUp, this, [this] { onPageChanged(); });
    // The first addTab already made index 0 current, so this may emit nothing; the explicit
    // onPageChanged below opens the first page either way.
    cxPageControl1_->setCurrentIndex(0);
    onPageChanged();
}

// ---- Command bar ----------------------------------------------------------

QAction* MainWindow::addMenuButton(const QString& caption, QMenu* menu) {
    // The returned action is the toolbar's widget action. Its text is set so that command() can
    // find the button by its caption.
    auto* button = new QToolButton(commandBar_);
    button->setText(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QAction* action = commandBar_->addWidget(button);
    action->setText(caption);
    return action;
}

void MainWindow::buildCommandBar() {
    commandBar_ = new QToolBar(this);
    commandBar_->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    commandBar_->setMovable(false);
    commandBar_->setFloatable(false);
    commandBar_->setIconSize(QSize(32, 32));
    commandBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, commandBar_);

    // Commands of windows still to come stay visible but disabled.
    auto item = [this](QMenu* menu, const QString& caption, int tag = 0) {
        QAction* a = menu->addAction(caption);
        a->setProperty("tag", tag);
        a->setEnabled(false);
        commands_.push_back(a);
        return a;
    };
    auto icon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };

    QAction* requisites = commandBar_->addAction(icon(QStyle::SP_FileDialogDetailedView),
                                                 QStringLiteral("Реквизиты"));
    commands_.push_back(requisites);
    connect(requisites, &QAction::triggered, this, [this] { showRequisites(); });

    outputSeparator_ = commandBar_->addSeparator();
    auto* output = new QMenu(this);
    // Tags 2 and 3, like 1 and 4 below, choose the task that OutputCommands::run performs.
    ministryItem_ = item(output, QStringLiteral("Сформировать выходной файл"), 2);
    sendItem_ =
        item(output, QStringLiteral("Сформировать копию выходного файла и отправить на сервер"), 3);
    output->addSeparator();
    serverAddressItem_ = item(output, QStringLiteral("Адрес сервера…"));
    QAction* verifyItem = item(output, QStringLiteral("Проверить выходной файл…"));
    // Verifying is enabled at once; the other output commands are enabled in
    // connectOutputCommands.
    verifyItem->setEnabled(true);
    connect(verifyItem, &QAction::triggered, this, [this] {
        if (outputCommands_)
            outputCommands_->verifyPackage();
    });
    outputMenu_ = addMenuButton(QStringLiteral("Выходной файл"), output);
    // widgetForAction returns the tool button made in addMenuButton, and the cast is used to set
    // its icon.
    static_cast<QToolButton*>(commandBar_->widgetForAction(outputMenu_))
        ->setIcon(icon(QStyle::SP_DialogSaveButton));

    commandBar_->addSeparator();
    auto* service = new QMenu(this);
    branchDataItem_ = item(service, QStringLiteral("Сформировать данные для головного ОУ"), 1);
    loadBranchItem_ = item(service, QStringLiteral("Загрузить данные филиала"));
    service->addSeparator();
    backupItem_ = item(service, QStringLiteral("Создать резервную копию БД"), 4);
    restoreItem_ = item(service, QStringLiteral("Восстановить резервную копию БД"));
    QAction* serviceButton = addMenuButton(QStringLiteral("Сервис"), service);
    static_cast<QToolButton*>(commandBar_->widgetForAction(serviceButton))
        ->setIcon(icon(QStyle::SP_ComputerIcon));

    commandBar_->addSeparator();
    auto* print = new QMenu(this);
    QAction* report = item(print, QStringLiteral("Отчет"));
    report->setEnabled(true);
    connect(report, &QAction::triggered, this, [this] { showReports(); });
    QAction* printButton = addMenuButton(QStringLiteral("Печатные формы"), print);
    static_cast<QToolButton*>(commandBar_->widgetForAction(printButton))
        ->setIcon(icon(QStyle::SP_FileIcon));

    commandBar_->addSeparator();
    auto* control = new QMenu(this);
    QAction* protocol = item(control, QStringLiteral("Протокол контроля"));
    protocol->setEnabled(true);
    connect(protocol, &QAction::triggered, this, [this] { runControlCommand(); });
    liveControlItem_ = control->addAction(QStringLiteral("Контроль при вводе"));
    liveControlItem_->setCheckable(true);
    // Uses liveControl_'s initial value; reloadDatabase later sets the check mark from the stored
    // setting with signals blocked.
    liveControlItem_->setChecked(liveControl_);
    commands_.push_back(liveControlItem_);
    // Only a user toggle reaches setLiveControl, which also stores the setting.
    connect(liveControlItem_, &QAction::toggled, this, [this](bool on) { setLiveControl(on); });
    QAction* controlButton = addMenuButton(QStringLiteral("Контроль"), control);
    static_cast<QToolButton*>(commandBar_->widgetForAction(controlButton))
        ->setIcon(icon(QStyle::SP_DialogApplyButton));

    commandBar_->addSeparator();
    auto* help = new QMenu(this);
    item(help, QStringLiteral("Содержание F1"));
    item(help, QStringLiteral("О Программе"));
    QAction* helpButton = addMenuButton(QStringLiteral("Справка"), help);
    static_cast<QToolButton*>(commandBar_->widgetForAction(helpButton))
        ->setIcon(icon(QStyle::SP_DialogHelpButton));

    commandBar_->addSeparator();
    QAction* exit =
        commandBar_->addAction(icon(QStyle::SP_DialogCloseButton), QStringLiteral("Выйти"));
    commands_.push_back(exit);
    // Commits the cell being edited before closing; closeEvent calls finishEditing again.
    connect(exit, &QAction::triggered, this, [this] {
        finishEditing();
        close();
    });
}

// Looks through the menu commands first, then the toolbar's own actions, matching the exact
// caption. It returns the first match, or null.
QAction* MainWindow::command(const QString& caption) const {
    for (QAction* a : commands_)
        if (a->text() == caption)
            return a;
    for (QAction* a : commandBar_->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

void MainWindow::showInstallationCommands() {
    // A branch installation loses the output menu and the loading of branch data, and gains the
    // command that prepares data for the head institution.
    const bool branch = schema::isBranchInstallation(typeDb_);
    outputMenu_->setVisible(!branch);
    outputSeparator_->setVisible(!branch);
    loadBranchItem_->setVisible(!branch);
    branchDataItem_->setVisible(branch);
}

// ---- Tabs -----------------------------------------------------------------

// Ctrl+Tab / Ctrl+PgDn go to the next section, Ctrl+Shift+Tab / Ctrl+PgUp to
// the previous one, from anywhere in the window (a classifier section's own
// sub-page tabs would otherwise take Ctrl+Tab for themselves); the grid of
// the section comes to the keyboard at once.
void MainWindow::addSectionShortcuts() {
    auto add = [this](QList<QKeySequence> keys, int step) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, step] { stepSection(step); });
        addAction(action);
    };
    add({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    // One sequence for Ctrl+Shift+Tab: the key press also reads as
    // Ctrl+Backtab, and two shortcuts matching one press do nothing.
    add({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        -1);
}

// Walks at most count tabs in the step's direction and stops at the first enabled one. With five
// tabs, step -1 from tab 0 gives (0 − 1 + 5) % 5 = 4; step 1 from tab 4 gives 0.
void MainWindow::stepSection(int step) {
    const int count = cxPageControl1_->count();
    int index = cxPageControl1_->currentIndex();
    for (int i = 0; i < count; ++i) {
        index = (index + step + count) % count;
        if (cxPageControl1_->isTabEnabled(index))
            break;
    }
    cxPageControl1_->setCurrentIndex(index);
    if (SectionPage* p = currentPage())
        if (SectionGrid* grid = p->activeGrid()) {
            grid->setFocus(Qt::ShortcutFocusReason);
            // A grid without a current cell is put on its first cell, so typing can start at once.
            if (!grid->currentIndex().isValid())
                grid->setCurrentIndex(grid->nextCell({}, true));
        }
}

// A type-2 section gets a built page, and any other section needs a classifier layout for its
// number; otherwise this throws. Sections must come numbered 1, 2, 3… so that pages_[section − 1]
// is page(section). The total must equal kSectionCount.
void MainWindow::buildSectionPages() {
    db::Connection& conn = installation_.connection();
    for (const SectionDescription& d : formSections(conn, form_)) {
        SectionPage* page = nullptr;
        if (d.type == 2) {
            page = new BuiltSectionPage(conn, form_, d, cxPageControl1_);
        } else if (const ClassifierSection* layout = classifierSection(d.section)) {
            page = new ClassifierSectionPage(conn, form_, *layout, cxPageControl1_);
        } else {
            throw std::runtime_error("Описание формы: для раздела " + d.name +
                                     " нет страницы ввода");
        }
        if (d.section != static_cast<int>(pages_.size()) + 1)
            throw std::runtime_error("Описание формы: разделы идут не по порядку (" + d.name + ")");
        pages_.push_back(page);
        cxPageControl1_->addTab(page, QString::fromStdString(d.name));
        captions_.push_back(QString::fromStdString(d.name));
        connect(page, &SectionPage::cellsWritten, this,
                [this](const SectionKey& key, const std::vector<CellWrite>& cells) {
                    // The first value after a run: the marks no longer follow that run.
                    if (typedSinceControl_.empty())
                        liveTyped_.clear();
                    // Each written cell goes into both sets: typedSinceControl_ feeds the next
                    // control run, and liveTyped_ drives the marks while typing.
                    for (const CellWrite& c : cells) {
                        const control::TypedCell cell{key.institution, key.vo,   key.section,
                                                      c.idRow,         c.dicVal, c.gr};
                        typedSinceControl_.insert(cell);
                        liveTyped_.insert(cell);
                    }
                });
        connect(page, &SectionPage::liveControlChanged, this,
                [this, page](int broken) { showBrokenCount(page, broken); });
        // Every page gets a pointer to the window's single liveTyped_ set.
        page->setLiveControl(liveControl_, &liveTyped_);
        connect(page, &SectionPage::changed, this, [this] { onPageChanged(); });
        // Leaving a grid commits the pending edit and may recompute totals.
        connect(page, &SectionPage::gridLeft, this, [this] { finishEditing(); });
        connect(page, &SectionPage::addRecordRequested, this, [this] { addClassifierEntry(); });
        connect(page, &SectionPage::deleteRecordRequested, this,
                [this] { removeClassifierEntry(); });
        // A new classifier value makes state_ treat the totals as out of date.
        connect(page, &SectionPage::classifierValueWritten, this,
                [this] { state_.classifierRowsChanged(); });
        connect(page, &SectionPage::inputRefused, this, [this](const QString& message) {
            showMessage(this, Message::error(message.toStdString()));
        });
    }
    if (static_cast<int>(pages_.size()) != schema::kSectionCount)
        throw std::runtime_error("Описание формы: разделов " + std::to_string(pages_.size()) +
                                 " вместо " + std::to_string(schema::kSectionCount));
}

// Section numbers are 1-based; anything outside 1..size gives null.
SectionPage* MainWindow::page(int section) const {
    return section >= 1 && section <= static_cast<int>(pages_.size())
               ? pages_[std::size_t(section - 1)]
               : nullptr;
}

SectionPage* MainWindow::currentPage() const {
    return qobject_cast<SectionPage*>(cxPageControl1_->currentWidget());
}

int MainWindow::currentSection() const {
    SectionPage* p = currentPage();
    return p ? p->section() : 0;
}

// 0 when the picker has nothing current.
std::int64_t MainWindow::currentInstitutionId() const {
    const InstitutionItem* i = picker_->current();
    return i ? i->id : 0;
}

std::int64_t MainWindow::currentInstitutionParentId() const {
    const InstitutionItem* i = picker_->current();
    return i ? i->parentId : 0;
}

// ---- State ----------------------------------------------------------------

bool MainWindow::reloadDatabase() {
    // On any exception, the steps that follow are skipped, a warning is shown, and false is
    // returned.
    try {
        installation_.reconnect();
        // The database may have been changed by another window: the next
        // commit of a classifier sub-page recomputes the totals.
        state_.classifierRowsChanged();
        typeDb_ = installation_.typeDb();
        // Live control is on unless the stored setting is exactly "0".
        applyLiveControl(schema::readSetting(installation_.connection(), kLiveControlSetting) !=
                         "0");
        picker_->setInstitutions(institutionList(installation_.connection()));
        const auto remembered = readCurrentInstitution(installation_.folder().dir());
        // Without a remembered ID, ID 1 is tried. When that ID is not listed, setCurrentId falls
        // back to the first institution.
        picker_->setCurrentId(remembered.value_or(1));
        return true;
    } catch (const std::exception& e) {
        showMessage(this, warning(std::string(kDbConnectError) + e.what()));
        return false;
    }
}

// "Реквизиты": the window works on the connection it opens anew, so the
// main window reconnects after it and shows the names as they now are.
void MainWindow::showRequisites() {
    finishEditing();
    // Written before the window opens, because the window's callback reads the current institution
    // back from that file.
    if (const InstitutionItem* inst = picker_->current())
        rememberInstitution(inst->id);
    {
        RequisitesWindow window(
            installation_, [this] { return readCurrentInstitution(installation_.folder().dir()); },
            this);
        window.exec();
    }
    reloadDatabase();
    onPageChanged();
}

// "Отчет": the printed form reads committed data with current totals.
void MainWindow::showReports() {
    finishEditing();
    // finishEditing comes first, so the report reads committed values and totals made with them.
    ReportsWindow window(installation_.connection(), installation_.folder(), currentInstitutionId(),
                         form_, this);
    window.exec();
}

void MainWindow::rememberInstitution(std::int64_t id) {
    // The result of the write is not checked.
    writeCurrentInstitution(installation_.folder().dir(), id);
}

void MainWindow::runTotals(const SectionKey& key) {
    try {
        lun7::updateTotals(installation_.connection(), key.institution, key.form, key.vo);
        // state_ is told the totals are computed only when updateTotals returns without throwing.
        state_.totalsComputed();
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
    }
}

void MainWindow::updateTotals() {
    // Runs only while a page is open and state_ reports a key whose totals are stale.
    if (openPage_)
        if (const auto key = state_.staleTotals())
            runTotals(*key);
}

void MainWindow::finishEditing() {
    // Leaving a grid because a message box took the focus must not start another round.
    if (inFinishEditing_ || closed_)
        return;
    inFinishEditing_ = true;
    // The destructor clears the flag on every return path, including the early return when no page
    // is current.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inFinishEditing_};
    SectionPage* p = currentPage();
    if (!p)
        return;
    p->commitPendingEdit();
    // Totals run only for the page that is actually open, and only for the key state_ returns.
    if (p == openPage_)
        if (const auto key = state_.finishEditing())
            runTotals(*key);
}

// The page being left: what is still typed in it is written, and when it
// showed classifier rows the totals follow them, for the institution and form
// of study those rows belong to.
void MainWindow::leaveOpenPage() {
    if (!openPage_)
        return;
    // Called by onPageChanged while openPage_ still names the old page, so its edits and totals
    // use the old key.
    openPage_->commitPendingEdit();
    if (const auto key = state_.leavePage())
        runTotals(*key);
}

void MainWindow::addClassifierEntry() {
    auto* page = qobject_cast<ClassifierSectionPage*>(currentPage());
    const ClassifierPage* sub = page ? page->currentClassifierPage() : nullptr;
    // Only the open classifier page with a current sub-page can take a new entry.
    if (!sub || page != openPage_)
        return;
    const int index = page->subPages()->currentIndex();
    SectionTableModel* model = page->classifierModel(index);
    // The dicVal values already in the sub-page, handed to the classifier window.
    std::set<std::int64_t> present;
    for (const DataRow& r : model->rows())
        present.insert(r.dicVal);
    const SectionKey key = state_.openKey();
    std::optional<std::int64_t> added;
    ClassifierWindow window(
        *sub, page->classifierList(), present,
        [this, page, sub, key, &added](const ClassifierEntry& entry) {
            try {
                addClassifierRow(installation_.connection(), key, sub->dataRow, entry.id);
                added = entry.id;
                state_.classifierRowsChanged();
                page->open(installation_.connection(), key);
                return true;
            } catch (const std::exception& e) {
                showMessage(this, Message::error(e.what()));
                return false;
            }
        },
        this);
    window.exec();
    SectionGrid* grid = page->classifierGrid(index);
    activateWindow();
    grid->setFocus();
    // The clerk goes on with the figures of the entry last added.
    if (added) {
        // Finds the row of the entry added last and puts the cursor on its first cell.
        const std::vector<DataRow>& rows = model->rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].dicVal == *added) {
                const QModelIndex first =
                    grid->nextCell(model->index(static_cast<int>(r), 0), true);
                grid->setCurrentIndex(first);
                grid->scrollTo(first);
                break;
            }
    }
}

void MainWindow::removeClassifierEntry() {
    auto* page = qobject_cast<ClassifierSectionPage*>(currentPage());
    if (!page || !page->currentClassifierPage() || page != openPage_)
        return;
    // Confirmation is asked before the grid is checked, so a grid still editing or without a
    // current cell ends here silently after OK.
    if (!askOkCancel(this, {Message::Icon::Information, "Сообщение", "Удалить запись?"}))
        return;
    const int index = page->subPages()->currentIndex();
    SectionGrid* grid = page->classifierGrid(index);
    const QModelIndex current = grid->currentIndex();
    if (grid->isEditing() || !current.isValid())
        return;
    // A copy, taken before page->open refills the model's rows.
    const DataRow row = page->classifierModel(index)->rows()[std::size_t(current.row())];
    try {
        deleteClassifierRow(installation_.connection(), state_.openKey(), row.idRow, row.dicVal);
        state_.classifierRowsChanged();
        page->open(installation_.connection(), state_.openKey());
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
        return;
    }
    // Lets state_ decide whether the deletion calls for totals now.
    finishEditing();
}

// The current tab's caption followed by the text of the vo, coloured as voLook gives; both parts
// are HTML-escaped because the label shows rich text.
void MainWindow::showInfoLine(int vo) {
    const schema::VoLook look = schema::voLook(vo);
    const QColor colour(look.red, look.green, look.blue);
    const QString caption = sectionCaption(cxPageControl1_->currentIndex());
    infoLine_->setText(
        QStringLiteral("%1<span style=\"color:%2\">%3</span>")
            .arg(caption.toHtmlEscaped(), colour.name(), qs(look.text).toHtmlEscaped()));
}

void MainWindow::onPageChanged() {
    // Disabling the tab of section 1.2 while it is current moves the tab set
    // on, which calls here again: the outer call reopens whichever page is current.
    if (reopening_ || closed_ || pages_.empty())
        return;
    reopening_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{reopening_};

    const InstitutionItem* inst = picker_->current();
    // With no institution every tab stays enabled, and the page opened below reports the error.
    for (SectionPage* page : pages_)
        cxPageControl1_->setTabEnabled(
            cxPageControl1_->indexOf(page),
            !inst || EntryState::sectionOpensFor(page->section(), inst->id, inst->parentId));

    leaveOpenPage();
    SectionPage* p = currentPage();
    if (!p)
        return;
    // The page is not repainted until its new data is in place.
    p->setUpdatesEnabled(false);
    const int section = p->section();
    // The vo actually used for this section and the page's own vo choice.
    currentVo_ = EntryState::voOfSection(section, p->vo());
    showInfoLine(currentVo_);

    try {
        // An empty institution list is handled like a failed open: the catch below clears the
        // page.
        if (!inst)
            throw std::runtime_error("В базе данных нет ни одного образовательного учреждения");
        const SectionKey key{inst->id, form_, currentVo_, section};
        db::Connection& conn = installation_.connection();
        p->open(conn, key);
        // Built pages get their read-only cells and column formats after each open.
        if (auto* built = qobject_cast<BuiltSectionPage*>(p)) {
            built->applyReadOnlyCells(conn, form_);
            built->applyColumnFormats(conn, form_);
        }
        bool classifierRows = false;
        if (auto* fixed = qobject_cast<ClassifierSectionPage*>(p)) {
            fixed->applyColumnFormats(conn, form_);
            // True when a classifier page shows one of its sub-pages rather than its totals page;
            // state_ uses this to know when totals must follow.
            classifierRows = !fixed->onTotalsPage();
        }
        // openPage_ is set only after the open succeeds.
        openPage_ = p;
        state_.pageOpened(key, classifierRows);
        // The number of broken ratios stands on the tab on screen only.
        for (SectionPage* other : pages_)
            showBrokenCount(other, other == p ? static_cast<int>(p->brokenRatios().size()) : 0);
    } catch (const std::exception& e) {
        // After a failure no page counts as open, so finishEditing, updateTotals and the
        // classifier commands do nothing.
        openPage_ = nullptr;
        state_.pageClosed();
        p->clear();
        // No rows, no marks, and no count on the tab.
        p->updateLiveControl();
        p->setUpdatesEnabled(true);
        showMessage(this, Message::error(e.what()));
        return;
    }
    p->setUpdatesEnabled(true);
}

void MainWindow::runControlCommand() {
    finishEditing();
    const InstitutionItem* inst = picker_->current();
    if (!inst)
        return;
    try {
        // false means there was no data to check; the sets of typed cells stay as they were.
        if (!control::runControl(installation_.connection(), inst->id, form_, typedSinceControl_)) {
            showMessage(this, warning(control::kNoDataToCheck));
            return;
        }
        // The next run suggests values for what is written from now on; until
        // then the marks say what this protocol says.
        liveTyped_ = std::move(typedSinceControl_);
        // A moved-from set is valid but its contents are unspecified; clear makes it empty.
        typedSinceControl_.clear();
        if (openPage_)
            openPage_->updateLiveControl();
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
        return;
    }
    showControlProtocol();
}

void MainWindow::showControlProtocol() {
    const InstitutionItem* inst = picker_->current();
    if (!inst)
        return;
    try {
        // Read before showProtocol, so revealProtocolPanel resizes the splitter only for a panel
        // that was hidden.
        const bool wasHidden = protocolPanel_->isHidden();
        if (!protocolPanel_->showProtocol(installation_.connection(), installation_.folder().dir(),
                                          inst->id, form_)) {
            // An empty protocol closes the panel and says so.
            protocolPanel_->hide();
            showMessage(this, {Message::Icon::Information, "Сообщение", control::kProtocolEmpty});
            return;
        }
        revealProtocolPanel(wasHidden);
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
    }
}

void MainWindow::showProtocolOfAll() {
    try {
        const bool wasHidden = protocolPanel_->isHidden();
        if (protocolPanel_->showProtocolOfAll(installation_.connection(),
                                              installation_.folder().dir(), form_))
            revealProtocolPanel(wasHidden);
    } catch (const std::exception& e) {
        showMessage(this, Message::error(e.what()));
    }
}

void MainWindow::setLiveControl(bool on) {
    // Unchanged values return at once, so nothing is written again.
    if (on == liveControl_)
        return;
    applyLiveControl(on);
    try {
        schema::writeSetting(installation_.connection(), kLiveControlSetting, on ? "1" : "0");
    } catch (const std::exception& e) {
        // The switch holds for this session all the same.
        showMessage(this, Message::error(e.what()));
    }
}

void MainWindow::applyLiveControl(bool on) {
    liveControl_ = on;
    if (liveControlItem_) {
        // Blocking the action's signals keeps setChecked from calling setLiveControl and storing
        // the setting during a reload.
        const QSignalBlocker quiet(liveControlItem_);
        liveControlItem_->setChecked(on);
    }
    for (SectionPage* p : pages_)
        p->setLiveControl(on, &liveTyped_);
}

// captions_ hold the plain section names, because the tab text may carry a count. Indexes outside
// captions_ fall back to the tab text.
QString MainWindow::sectionCaption(int index) const {
    return index >= 0 && index < static_cast<int>(captions_.size())
               ? captions_[std::size_t(index)]
               : cxPageControl1_->tabText(index);
}

// With broken = 3 the tab reads "caption (3)", gets a tooltip with the count and dark red text.
// With 0 it gets back its plain caption, an empty tooltip and the default colour.
void MainWindow::showBrokenCount(SectionPage* page, int broken) {
    const int index = cxPageControl1_->indexOf(page);
    if (index < 0)
        return;
    // A page whose rows are not on screen shows no count: its rows may be old.
    if (page != openPage_)
        broken = 0;
    const QString caption = sectionCaption(index);
    cxPageControl1_->setTabText(index, broken ? QStringLiteral("%1 (%2)").arg(caption).arg(broken)
                                              : caption);
    cxPageControl1_->setTabToolTip(
        index,
        broken ? QStringLiteral("Нарушено соотношений контроля: %1").arg(broken) : QString());
    cxPageControl1_->tabBar()->setTabTextColor(index, broken ? QColor(0x9c, 0x00, 0x06) : QColor());
}

// Opens the section, form of study, sub-page and cell that a protocol entry points to, switching
// the institution first when needed.
void MainWindow::goToProtocolEntry(const control::ErrorEntry& entry) {
    const std::optional<control::EntryTarget> target = control::targetOf(entry);
    SectionPage* p = target ? page(target->section) : nullptr;
    if (!p) {
        showMessage(this, Message::error("Запись протокола не указывает на ячейку формы."));
        return;
    }
    if (currentInstitutionId() != entry.id && !picker_->setCurrentId(entry.id)) {
        showMessage(this, Message::error("Образовательного учреждения этой записи протокола (ID " +
                                         std::to_string(entry.id) + ") нет в списке."));
        return;
    }
    {
        // Tab, form of study and sub-page are set first, then opened once.
        reopening_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{reopening_};
        cxPageControl1_->setCurrentIndex(cxPageControl1_->indexOf(p));
        if (RadioGroup* radio = p->radioGroup(); radio && target->vo > 0)
            radio->setItemIndex((target->vo - 1) / 2);
        if (auto* fixed = qobject_cast<ClassifierSectionPage*>(p)) {
            // The totals sub-page by default; an entry with a dicVal goes to the sub-page whose
            // dataRow is the entry's row.
            int sub = fixed->sectionLayout().totalsPage();
            if (target->dicVal != 0)
                for (std::size_t i = 0; i < fixed->sectionLayout().pages.size(); ++i)
                    if (fixed->sectionLayout().pages[i].dataRow == target->row)
                        sub = static_cast<int>(i);
            fixed->subPages()->setCurrentIndex(sub);
        }
    }
    onPageChanged();
    // openPage_ differs when onPageChanged failed, and that path has already shown its message.
    if (openPage_ != p)
        return; // the page could not be opened; the message is shown

    // The first visible grid holding a row with the entry's idRow and dicVal gets the cursor.
    for (SectionGrid* grid : p->grids()) {
        auto* model = qobject_cast<SectionTableModel*>(grid->model());
        if (!model || !grid->isVisibleTo(p))
            continue;
        const std::vector<DataRow>& rows = model->rows();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const DataRow& r) {
            return r.idRow == target->row && r.dicVal == target->dicVal;
        });
        if (row == rows.end())
            continue;
        const auto& columns = model->columns();
        // The ratio's first column, or the first value column when it has none.
        int column = -1;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].kind != GridColumn::Kind::Value)
                continue;
            if (columns[c].gr == target->column) {
                column = static_cast<int>(c);
                break;
            }
            if (column < 0)
                column = static_cast<int>(c);
        }
        // When the grid has no value column, column stays -1 and the cursor goes to column 0.
        const QModelIndex at =
            model->index(static_cast<int>(row - rows.begin()), std::max(0, column));
        grid->setFocus(Qt::OtherFocusReason);
        grid->setCurrentIndex(at);
        grid->scrollTo(at, QAbstractItemView::PositionAtCenter);
        break;
    }

    // Both sides as the data now stand: the clerk may have corrected them.
    QString sides;
    try {
        const std::optional<control::ErrorEntry> now =
            control::recheckEntry(installation_.connection(), entry);
        // No result means the ratio now holds; a failed recheck shows its error text instead of
        // the sides.
        sides = now ? qs(control::sidesText(now->leftSide, now->rightSide))
                    : QStringLiteral("соотношение теперь выполняется");
    } catch (const std::exception& e) {
        sides = QString::fromUtf8(e.what());
    }
    // Appended below the line that showInfoLine wrote during onPageChanged.
    infoLine_->setText(infoLine_->text() +
                       QStringLiteral("<br><span style=\"font-weight:normal\">%1: %2</span>")
                           .arg(qs(entry.name).toHtmlEscaped(), sides.toHtmlEscaped()));
}

void MainWindow::revealProtocolPanel(bool wasHidden) {
    protocolPanel_->show();
    // A protocol that appears gets a third of the room (at least 192
    // pixels); afterwards the user's splitter position holds.
    const QList<int> sizes = protocolSplitter_->sizes();
    // With a total of 800 pixels the panel gets max(192, 266) = 266 and the page 534. With 250 the
    // panel gets 192 and the page max(100, 58) = 100.
    if (wasHidden && sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        const int panel = std::max(192, total / 3);
        protocolSplitter_->setSizes({std::max(100, total - panel), panel});
    }
}

void MainWindow::connectOutputCommands() {
    OutputCommands::Window window;
    window.widget = this;
    window.finishEditing = [this] { finishEditing(); };
    // OutputCommands reaches the window only through these callbacks.
    window.currentInstitution = [this] { return currentInstitutionId(); };
    window.institutionName = [this](std::int64_t id) {
        const auto& list = picker_->institutions();
        const int at = findInstitution(list, id);
        // An institution not in the picker is named by its decimal ID.
        return at >= 0 ? list[std::size_t(at)].name : std::to_string(id);
    };
    window.showProtocolOfAll = [this] { showProtocolOfAll(); };
    window.reload = [this] {
        reloadDatabase();
        onPageChanged();
    };
    outputCommands_ = new OutputCommands(installation_, std::move(window), this);
    for (QAction* command : {branchDataItem_, ministryItem_, sendItem_, backupItem_}) {
        // The tag stored in buildCommandBar chooses what run does for this command.
        const int tag = command->property("tag").toInt();
        command->setEnabled(true);
        connect(command, &QAction::triggered, this, [this, tag] { outputCommands_->run(tag); });
    }
    restoreItem_->setEnabled(true);
    connect(restoreItem_, &QAction::triggered, this, [this] { outputCommands_->restoreBackup(); });
    serverAddressItem_->setEnabled(true);
    connect(serverAddressItem_, &QAction::triggered, this,
            [this] { outputCommands_->askServerAddress(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Whatever closes the window, a value still in a cell editor is kept.
    finishEditing();
    if (const InstitutionItem* inst = picker_->current())
        rememberInstitution(inst->id);
    // The grids lose the focus as the window goes: nothing is read or written after this.
    closed_ = true;
    installation_.close();
    event->accept();
}

} // namespace lun7::ui
