/*
 * Builds a dialog for choosing where a file is written. A file system model, filtered to folders,
 * feeds a tree view, and the view's current index is the chosen folder. The constructor tries to
 * create the default folder, then selects it or its nearest existing ancestor, and keeps the
 * caption following the current folder. accept stores the writer's result only when the writer
 * returns; if it throws, the error is shown and the dialog stays open. chooseFolderAndWrite runs
 * the dialog modally and reads result() once it has closed.
 */
#include "FolderChooser.h"

#include "core/DesktopOpen.h"
#include "core/MessageBox.h"

#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <system_error>

namespace lun7::ui {

namespace {

QString qpath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

} // namespace

FolderChooser::FolderChooser(const std::filesystem::path& defaultFolder, Writer writer,
                             QWidget* parent)
    : QDialog(parent), writer_(std::move(writer)) {
    setObjectName(QStringLiteral("frmShellTView"));
    QFont tahoma = font();
    tahoma.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    setFont(tahoma);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    model_ = new QFileSystemModel(this);
    // Folders only; the tree is where a file goes, not which file.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    // The model begins loading from the root, so folders on every drive can be looked up by path
    // later.
    model_->setRootPath(QDir::rootPath());

    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("ShellTreeView"));
    tree_->setModel(model_);
    // Keeps only the name column (column 0), hiding the file system model's other columns.
    for (int c = 1; c < model_->columnCount(); ++c)
        tree_->hideColumn(c);
    tree_->header()->hide();
    tree_->setContextMenuPolicy(Qt::NoContextMenu);
    tree_->setDragEnabled(false);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    box->addWidget(tree_, 1);

    auto* panel = new QWidget(this);
    panel->setFixedHeight(50);
    auto* buttons = new QHBoxLayout(panel);
    buttons->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("OK"), panel);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), panel);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    box->addWidget(panel);
    connect(ok_, &QPushButton::clicked, this, &FolderChooser::accept);
    connect(cancel_, &QPushButton::clicked, this, &FolderChooser::reject);

    // The command's own folder beside the program is made once (one level)
    // and offered first; when it cannot be made, the nearest folder there is.
    std::error_code ignored;
    // Only the last level is created. A folder that already exists, or one that cannot be made
    // (for example, its parent is missing), only puts a code into ignored, so the dialog still
    // opens.
    std::filesystem::create_directory(defaultFolder, ignored);
    std::filesystem::path start = defaultFolder;
    // Walks up to the nearest folder that exists. For example, if /a/b/out could not be made but
    // /a/b exists, start becomes /a/b. The loop stops at the root, whose parent_path is itself, or
    // when a relative path runs out and becomes empty.
    while (!start.empty() && !std::filesystem::is_directory(start, ignored) &&
           start != start.parent_path())
        start = start.parent_path();
    // If start is not in the model, nothing is selected and the caption stays unset. selectFolder
    // sets the caption itself, so the handler connected below is only needed for later moves.
    selectFolder(start);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                setWindowTitle(QDir::toNativeSeparators(model_->filePath(current)));
                // A folder opens as it is chosen, as in the file manager.
                tree_->expand(current);
            });

    resize(336, 361);
    // Centres on the parent's screen, or else on the primary screen. With neither available, the
    // window keeps its default position.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

std::filesystem::path FolderChooser::selectedFolder() const {
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid())
        return {};
    return std::filesystem::path(model_->filePath(current).toStdString());
}

bool FolderChooser::selectFolder(const std::filesystem::path& folder) {
    // The index is invalid when the model has no such path, and then nothing changes.
    const QModelIndex index = model_->index(qpath(folder));
    if (!index.isValid())
        return false;
    tree_->setCurrentIndex(index);
    tree_->expand(index);
    tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    setWindowTitle(QDir::toNativeSeparators(model_->filePath(index)));
    return true;
}

void FolderChooser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The folders come in from the disk in the background and each arrival
    // lays the rows out anew: for a moment after opening, the tree keeps the
    // starting folder in view.
    auto* keep = new QTimer(this);
    keep->setInterval(100);
    // Fires every 100 ms. After 20 re-centring scrolls (about two seconds), the 21st tick deletes
    // the timer, which ends the loop. Each showing starts its own timer.
    connect(keep, &QTimer::timeout, this, [this, keep, ticks = 0]() mutable {
        if (++ticks > 20)
            keep->deleteLater();
        else
            tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    keep->start();
}

void FolderChooser::accept() {
    const std::filesystem::path folder = selectedFolder();
    // With no folder selected, OK does nothing and the dialog stays open.
    if (folder.empty())
        return;
    try {
        // result_ is set only when the writer returns. An exception not derived from
        // std::exception is not caught here.
        result_ = writer_(folder);
    } catch (const std::exception& e) {
        // The file was not written: the clerk may choose another folder.
        showMessage(this, Message::error(e.what()));
        return;
    }
    QDialog::accept();
}

void chooseFolderAndWrite(QWidget* parent, const std::filesystem::path& defaultFolder,
                          FolderChooser::Writer writer) {
    FolderChooser chooser(defaultFolder, std::move(writer), parent);
    // A result is set only by an OK that went through, so Cancel, the close box, or a writer that
    // always threw all end here with nothing shown.
    if (chooser.exec() != QDialog::Accepted || !chooser.result())
        return;
    const FolderChooser::Written& written = *chooser.result();
    // refused takes precedence over done: its message alone is shown, and no folder is opened.
    if (written.refused) {
        showMessage(parent, *written.refused);
        return;
    }
    if (written.done) {
        showMessage(parent, *written.done);
        // The closed dialog still holds its current index, so this opens the folder that was
        // written into.
        openWithDesktop(chooser.selectedFolder());
    }
}

} // namespace lun7::ui
