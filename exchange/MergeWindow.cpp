/*
 * Builds and runs the branch merge dialog: a toolbar of four actions sits over a vertical
 * splitter, with the read package's institutions in the upper panel and the database's branches,
 * each with a presence icon, in the lower one. The window opens its own connection on first show
 * and closes it in done(). readPackage fills package_ and the upper grid, listDatabaseBranches
 * refills branches_ and the lower grid, and applyPanelRule then picks which panels show and which
 * actions are enabled. Add and replace both pass through connected(), run the exchange call inside
 * write(), and then refresh the lower list with the new or replaced branch selected.
 */
#include "MergeWindow.h"

#include "BranchComparisonDialog.h"
#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "core/db/DbError.h"
#include "schema/Domains.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace lun7::ui {

namespace {

// Converts by explicit length, so the view does not need to end in a null character.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A single sink shared by every MergeWindow in the process, built on first use as a function-local
// static. It starts empty, and while it is empty replaceChosenBranch shows BranchComparisonDialog.
MergeWindow::ComparisonSink& comparisonSink() {
    static MergeWindow::ComparisonSink sink;
    return sink;
}

// The pictures of "Есть" and "Нет" in the list of the database's branches:
// a green disc with a tick, a grey ring with a dash.
QIcon presenceIcon(bool hasData) {
    // The pixmap starts transparent, so on the grid's background only the disc or the ring is
    // seen.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasData) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0x8B, 0x3E));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QPainterPath tick;
        tick.moveTo(4.5, 8.5);
        tick.lineTo(7, 11);
        tick.lineTo(11.5, 5.5);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1.5));
        p.setBrush(QColor(0xF2, 0xF2, 0xF2));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    }
    return QIcon(pixmap);
}

// The grid is read-only and selects one whole row at most, so currentRow() names the chosen
// branch. Tab moves focus out of the grid instead of between its cells. The column count follows
// the number of headings.
QTableWidget* makeGrid(QWidget* parent, const QStringList& headings) {
    auto* grid = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    grid->setHorizontalHeaderLabels(headings);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->verticalHeader()->setFixedWidth(14);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setTabKeyNavigation(false);
    return grid;
}

// The tooltip repeats the whole text, which a narrow column may cut off.
QTableWidgetItem* textItem(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setToolTip(item->text());
    return item;
}

// A stored date (ISO text) as the regional settings show it: "25.12.2012",
// with the time when it is not midnight.
std::string shownDate(const std::string& iso) {
    // Text that does not begin as yyyy-mm-dd is returned unchanged. Example: "2012-12-25T09:30:00"
    // gives "25.12.2012 9:30:00", with day, month and year reordered and the hour's leading zero
    // dropped. Both "2012-12-25 00:00:00" and a bare "2012-12-25" give only "25.12.2012".
    if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-')
        return iso;
    std::string text = iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
    if (iso.size() >= 19 && iso.substr(11, 8) != "00:00:00") {
        std::string time = iso.substr(11, 8);
        if (time[0] == '0')
            time.erase(0, 1);
        text += " " + time;
    }
    return text;
}

// An error message carrying the exception text; it is used for failures in listing, reading,
// comparing and writing, while a failed connection is shown as a warning instead.
Message failure(const std::string& text) {
    return Message::error(text);
}

} // namespace

// Installs the new sink and returns the one it replaced, so a caller can put that one back
// afterwards. Passing an empty function brings the comparison dialog back.
MergeWindow::ComparisonSink MergeWindow::setComparisonSink(ComparisonSink sink) {
    ComparisonSink previous = std::move(comparisonSink());
    comparisonSink() = std::move(sink);
    return previous;
}

// Builds the whole widget tree at fixed sizes. The database is not touched here; the connection is
// opened on the first show.
MergeWindow::MergeWindow(ProgramFolder folder, std::int64_t head, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), head_(head) {
    // Object names let widgets be looked up with findChild.
    setObjectName(QStringLiteral("TfrmLoadData"));
    setModal(true);
    resize(877, 649);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    commandBar_ = new QToolBar(this);
    commandBar_->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    commandBar_->setIconSize(QSize(32, 32));
    commandBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Icons come from the current style's standard set.
    auto icon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };
    chooseAction_ =
        commandBar_->addAction(icon(QStyle::SP_DialogOpenButton), QStringLiteral("Выбрать файл"));
    chooseAction_->setShortcut(QKeySequence::Open);
    commandBar_->addSeparator();
    addAction_ = commandBar_->addAction(icon(QStyle::SP_FileDialogNewFolder),
                                        QStringLiteral("Добавить филиал"));
    addAction_->setShortcut(Qt::Key_Insert);
    // Add stays disabled until applyPanelRule finds a read package with at least one institution.
    addAction_->setEnabled(false);
    commandBar_->addSeparator();
    replaceAction_ = commandBar_->addAction(icon(QStyle::SP_BrowserReload),
                                            QStringLiteral("Заменить данные филиала"));
    replaceAction_->setToolTip(QStringLiteral("Заменить филиал"));
    replaceAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    replaceAction_->setEnabled(false);
    commandBar_->addSeparator();
    exitAction_ =
        commandBar_->addAction(icon(QStyle::SP_DialogCloseButton), QStringLiteral("Выйти"));
    box->addWidget(commandBar_);
    connect(chooseAction_, &QAction::triggered, this, [this] { chooseFile(); });
    connect(addAction_, &QAction::triggered, this, [this] { addChosenBranch(); });
    connect(replaceAction_, &QAction::triggered, this, [this] { replaceChosenBranch(); });
    connect(exitAction_, &QAction::triggered, this, [this] { close(); });

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("cxSplitter1"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(6);

    upperPanel_ = new QWidget(splitter_);
    upperPanel_->setObjectName(QStringLiteral("pnlTop"));
    auto* upper = new QVBoxLayout(upperPanel_);
    upper->setContentsMargins(4, 4, 4, 4);
    readGrid_ =
        makeGrid(upperPanel_, {QStringLiteral("Наименование филиала"), QStringLiteral("ОКПО"),
                               QStringLiteral("Адрес"), QStringLiteral("Должность"),
                               QStringLiteral("ФИО ответственного"), QStringLiteral("Телефон"),
                               QStringLiteral("Дата")});
    readGrid_->setObjectName(QStringLiteral("DBGridEh_OU_FROM_XML"));
    // Widths of the seven columns, in heading order.
    const int readWidths[] = {210, 68, 150, 95, 135, 95, 80};
    for (int i = 0; i < 7; ++i)
        readGrid_->setColumnWidth(i, readWidths[i]);
    upper->addWidget(readGrid_, 1);
    // Both hints go under the read grid as plain text, so they are never taken for markup.
    for (std::string_view hint : {exchange::kAddHint, exchange::kReplaceHint}) {
        auto* label = new QLabel(qs(hint), upperPanel_);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        upper->addWidget(label);
    }
    splitter_->addWidget(upperPanel_);

    lowerPanel_ = new QWidget(splitter_);
    lowerPanel_->setObjectName(QStringLiteral("pnlBottom"));
    auto* lower = new QVBoxLayout(lowerPanel_);
    lower->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel(qs(exchange::kDatabaseBranchesTitle), lowerPanel_);
    title->setObjectName(QStringLiteral("lblDatabaseBranches"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    lower->addWidget(title);
    databaseGrid_ = makeGrid(
        lowerPanel_, {QStringLiteral("Наличие данных"), QStringLiteral("Наименование филиала")});
    databaseGrid_->setObjectName(QStringLiteral("DBGridEh_OU_FROM_DB"));
    databaseGrid_->setColumnWidth(0, 110);
    databaseGrid_->horizontalHeader()->setStretchLastSection(true);
    lower->addWidget(databaseGrid_, 1);
    splitter_->addWidget(lowerPanel_);
    // Starting heights of the upper and lower panels.
    splitter_->setSizes({330, 270});
    box->addWidget(splitter_, 1);

    // Hidden until a package is read.
    upperPanel_->hide();
    lowerPanel_->hide();
}

MergeWindow::~MergeWindow() = default;

// All three widgets must be visible. isVisible is false for a widget whose ancestor is hidden, so
// this is false before the window itself is shown.
bool MergeWindow::splitterShown() const {
    return splitter_->isVisible() && upperPanel_->isVisible() && lowerPanel_->isVisible();
}

// The setup runs only on the first show: the window is centred on the primary screen's free area,
// the connection is opened and the branches are listed. Later show events only reach QDialog.
void MergeWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    setWindowTitle(qs(exchange::kMergeCaption));
    // primaryScreen() can be null; the window then stays where Qt placed it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    connectDatabase();
    listDatabaseBranches();
}

// Accept, reject and the exit action's close() all end here, since QDialog turns a close into
// reject(). The window's connection is therefore closed before the dialog returns.
void MergeWindow::done(int result) {
    conn_.close();
    QDialog::done(result);
}

void MergeWindow::connectDatabase() {
    // Any earlier connection is closed first, so a retry never leaves two open. On failure conn_
    // stays closed, which connected() checks later.
    conn_.close();
    try {
        conn_.open(folder_.database().string(), ProgramFolder::kDatabaseKey);
    } catch (const std::exception& e) {
        showMessage(this,
                    {Message::Icon::Warning, "Ошибка", std::string(kDbConnectError) + e.what()});
    }
}

bool MergeWindow::connected() {
    if (conn_.isOpen())
        return true;
    // The database could not be opened when the window was shown: tried
    // again, and on success the lists are brought up to date before anything
    // is written, so that the clerk chooses from what the database holds.
    connectDatabase();
    // On success the lists are refreshed but false is still returned. The clerk then sees the
    // fresh lists and has to start the action again.
    if (conn_.isOpen()) {
        listDatabaseBranches();
        applyPanelRule();
    }
    return false;
}

// Rebuilds branches_ and the lower grid. A closed connection or a failed query leaves the list
// empty, and applyPanelRule reads that as no branches. select picks the row holding that branch
// id; without it, or when no row matches, the first row is chosen.
void MergeWindow::listDatabaseBranches(std::optional<std::int64_t> select) {
    branches_.clear();
    try {
        if (conn_.isOpen())
            branches_ = exchange::databaseBranches(conn_, schema::kFormId);
    } catch (const std::exception& e) {
        showMessage(this, failure(e.what()));
    }
    databaseGrid_->setRowCount(static_cast<int>(branches_.size()));
    // Both icons are drawn once per process, on the first call.
    static const QIcon yes = presenceIcon(true);
    static const QIcon no = presenceIcon(false);
    int current = branches_.empty() ? -1 : 0;
    for (int i = 0; i < static_cast<int>(branches_.size()); ++i) {
        const exchange::DatabaseBranch& b = branches_[std::size_t(i)];
        // The text "Есть" or "Нет" goes with the icon, so the cell can also be read as text.
        auto* presence = new QTableWidgetItem(
            b.hasData ? yes : no, b.hasData ? QStringLiteral("Есть") : QStringLiteral("Нет"));
        databaseGrid_->setItem(i, 0, presence);
        databaseGrid_->setItem(i, 1, textItem(b.name));
        if (select && b.id == *select)
            current = i;
    }
    if (current >= 0)
        databaseGrid_->selectRow(current);
}

// Needs package_ to be set. There is one row per package institution, and the seven columns take
// the fields named in kShown in heading order; the Data field is passed through shownDate.
void MergeWindow::fillReadGrid() {
    const auto& institutions = package_->institutions;
    readGrid_->setRowCount(static_cast<int>(institutions.size()));
    static constexpr std::string_view kShown[] = {
        "NAME", "OKPO", "POST", "Responsible_Position", "Responsible_Fio", "Responsible_Tel",
        "Data"};
    for (int i = 0; i < static_cast<int>(institutions.size()); ++i)
        for (int c = 0; c < 7; ++c) {
            std::string text = db::toText(institutions[std::size_t(i)].value(kShown[c]));
            if (kShown[c] == "Data")
                text = shownDate(text);
            readGrid_->setItem(i, c, textItem(text));
        }
    // As the branches are read, the last one is the current: it is what
    // "Добавить филиал" adds while the list is hidden.
    if (!institutions.empty())
        readGrid_->selectRow(static_cast<int>(institutions.size()) - 1);
}

// With no database branches there is nothing to replace, so only the lower list shows and Replace
// is off. Otherwise both panels show. Add and Replace both require a read package with at least
// one institution.
void MergeWindow::applyPanelRule() {
    const bool read = package_ && !package_->institutions.empty();
    if (branches_.empty()) {
        upperPanel_->hide();
        lowerPanel_->show();
        addAction_->setEnabled(read);
        replaceAction_->setEnabled(false);
    } else {
        upperPanel_->show();
        lowerPanel_->show();
        addAction_->setEnabled(read);
        replaceAction_->setEnabled(read);
    }
}

// Returns -1 when there is no package, the package is empty, or no row is current. The range check
// also covers a grid whose row count is out of step with the package.
int MergeWindow::chosenReadBranch() const {
    if (!package_ || package_->institutions.empty())
        return -1;
    const int row = readGrid_->currentRow();
    return row >= 0 && row < static_cast<int>(package_->institutions.size()) ? row : -1;
}

int MergeWindow::chosenDatabaseBranch() const {
    const int row = databaseGrid_->currentRow();
    return row >= 0 && row < static_cast<int>(branches_.size()) ? row : -1;
}

// The dialog opens in the program folder. Cancelling returns without a message. A path that is not
// a regular file gets noFileChosenMessage, and that includes a status error reported through error
// instead of thrown.
void MergeWindow::chooseFile() {
    const auto chosen =
        askFileToOpen(this, QStringLiteral("Открыть"), folder_.dir(),
                      qs(exchange::kBranchArchiveName), qs(exchange::kBranchArchiveFilter));
    if (!chosen)
        return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(*chosen, error)) {
        showMessage(this, exchange::noFileChosenMessage());
        return;
    }
    readPackage(*chosen);
}

// The package is read into a local and moved into package_ only on success, so a failed read
// leaves the old package and both grids as they were. The wait cursor is restored on both paths to
// keep the override-cursor stack balanced.
void MergeWindow::readPackage(const std::filesystem::path& zip) {
    std::unique_ptr<exchange::BranchPackage> read;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        read = std::make_unique<exchange::BranchPackage>(exchange::readBranchPackage(zip));
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        // The lists keep what an earlier package brought.
        showMessage(this, failure(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    package_ = std::move(read);
    fillReadGrid();
    // The database's list as it is now (another program may have changed
    // it since the window opened), the branch chosen kept.
    const int chosen = chosenDatabaseBranch();
    listDatabaseBranches(chosen >= 0 ? std::optional(branches_[std::size_t(chosen)].id)
                                     : std::nullopt);
    applyPanelRule();
    if (package_->institutions.empty())
        showMessage(this, exchange::noBranchInPackageMessage());
    else
        readGrid_->setFocus();
}

// The bar's range is 0..1 until the callback reports counts. It appears only once the write has
// lasted half a second. Auto reset and auto close are off, so the dialog does not vanish mid-run
// when the value reaches the maximum. A MergeCancelled thrown by run is shown as a cancellation
// with the database unchanged; any other exception is shown as an error.
bool MergeWindow::write(const QString& label,
                        const std::function<void(const exchange::MergeProgress&)>& run) {
    QProgressDialog progress(label, QStringLiteral("Отмена"), 0, 1, this);
    progress.setObjectName(QStringLiteral("MergeProgress"));
    progress.setWindowTitle(qs(exchange::kMergeCaption));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<Message> problem;
    try {
        run([&progress](std::size_t written, std::size_t total) {
            // The maximum is kept at 1 or more, so a total of 0 gives an ordinary bar instead of a
            // busy one. written is capped at total; for example, written 5 and total 3 give
            // maximum 3 and value 3. processEvents lets the bar repaint and Cancel be clicked
            // during the write; the callback returns false once Cancel has been pressed.
            progress.setMaximum(static_cast<int>(std::max<std::size_t>(total, 1)));
            progress.setValue(static_cast<int>(std::min(written, total)));
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
    } catch (const exchange::MergeCancelled&) {
        problem = Message{Message::Icon::Information, "Сообщение",
                          "Загрузка данных филиала отменена. БД не изменена."};
    } catch (const std::exception& e) {
        problem = failure(e.what());
    }
    QApplication::restoreOverrideCursor();
    progress.reset();
    progress.hide();
    if (problem)
        showMessage(this, *problem);
    return !problem;
}

// Steps in order: a read row must be chosen, then the connection is checked (which may refresh the
// lists and stop), then the same-name question is asked, then the write runs. After success the id
// returned by addBranch is selected in the refreshed list.
void MergeWindow::addChosenBranch() {
    const int read = chosenReadBranch();
    if (read < 0 || !connected())
        return;
    const std::string name = exchange::institutionName(package_->institutions[std::size_t(read)]);
    // When a question comes back, answering No stops the add before anything is written.
    if (const auto question = exchange::sameNameQuestion(name, branches_))
        if (!askYesNo(this, *question))
            return;
    std::int64_t added = 0;
    if (!write(QStringLiteral("Добавление филиала…"), [&](const exchange::MergeProgress& p) {
            added =
                exchange::addBranch(conn_, *package_, std::size_t(read), head_, schema::kFormId, p);
        }))
        return;
    showMessage(this, exchange::addedMessage(name));
    listDatabaseBranches(added);
    applyPanelRule();
}

// Needs a chosen row in both lists. The comparison and the hasData check run before the question,
// and an exception in either stops with a message and no write.
void MergeWindow::replaceChosenBranch() {
    const int read = chosenReadBranch();
    const int target = chosenDatabaseBranch();
    if (read < 0 || target < 0 || !connected())
        return;
    // Copied by value because listDatabaseBranches later rebuilds branches_.
    const exchange::DatabaseBranch branch = branches_[std::size_t(target)];
    const std::string name = exchange::institutionName(package_->institutions[std::size_t(read)]);
    bool hasData = false;
    try {
        const exchange::BranchComparison comparison = exchange::compareBranch(
            conn_, *package_, std::size_t(read), branch.id, head_, schema::kFormId);
        // An installed sink answers in place of the dialog; false, like a rejected dialog, stops
        // the replacement.
        if (comparisonSink()) {
            if (!comparisonSink()(comparison))
                return;
        } else {
            BranchComparisonDialog dialog(comparison, this);
            if (dialog.exec() != QDialog::Accepted)
                return;
        }
        hasData = exchange::institutionHasAnyData(conn_, branch.id);
    } catch (const std::exception& e) {
        showMessage(this, failure(e.what()));
        return;
    }
    if (!askYesNo(this, exchange::replaceQuestion(branch.name, name, hasData)))
        return;
    if (!write(QStringLiteral("Замена данных филиала…"), [&](const exchange::MergeProgress& p) {
            exchange::replaceBranch(conn_, *package_, std::size_t(read), branch.id, head_,
                                    schema::kFormId, p);
        }))
        return;
    showMessage(this, exchange::replacedMessage(name));
    // "Refresh as on show": the list read anew, the replaced branch chosen.
    listDatabaseBranches(branch.id);
    applyPanelRule();
}

} // namespace lun7::ui
