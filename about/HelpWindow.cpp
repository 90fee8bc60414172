/*
 * Shows the guide in a window. The constructor reads every page once into pages_, then builds a
 * toolbar, a contents tree, a search tab and a QTextBrowser, and connects them. Every way of
 * opening a topic goes through showTopic: a contents item, the home action, a search hit or a
 * caller such as showGuide. showTopic sets the browser's source and then calls followSource, which
 * marks the matching contents item. The browser's own moves (back, forward, links inside pages)
 * reach followSource through sourceChanged. search keeps the hits in found_ and the words in
 * foundWords_; openHit reads them by row, so row n of hits_ is always found_[n].
 */
#include "HelpWindow.h"

#include "core/FileText.h"

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace lun7::ui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// What a contents item leads to.
constexpr int kPageRole = Qt::UserRole;
// Each contents item carries its page's file name under kPageRole and an anchor under kAnchorRole;
// an empty anchor stands for the top of the page.
constexpr int kAnchorRole = Qt::UserRole + 1;

} // namespace

HelpWindow::HelpWindow(std::filesystem::path folder, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(std::move(folder)) {
    // readGuide throws std::runtime_error when the contents page cannot be read, before any child
    // widget exists; showGuide catches it and reports it in a message instead of showing a window.
    pages_ = about::readGuide(folder_);
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Руководство пользователя ЛУН-7"));
    // Closing deletes the window, so the next showGuide finds no child HelpWindow, makes a new one
    // and reads the guide from disk again.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1040, 720);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Назад"));
    back_->setShortcut(QKeySequence::Back);
    back_->setToolTip(QStringLiteral("Назад (Alt+Влево)"));
    forward_ =
        bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Вперёд"));
    forward_->setShortcut(QKeySequence::Forward);
    forward_->setToolTip(QStringLiteral("Вперёд (Alt+Вправо)"));
    home_ =
        bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Содержание"));
    home_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    home_->setToolTip(QStringLiteral("Содержание (Alt+Home)"));
    box->addWidget(bar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    side_ = new QTabWidget(splitter);
    contents_ = new QTreeWidget(side_);
    contents_->setObjectName(QStringLiteral("tvContents"));
    contents_->setHeaderHidden(true);
    contents_->setRootIsDecorated(true);
    side_->addTab(contents_, QStringLiteral("Содержание"));

    auto* searchPage = new QWidget(side_);
    auto* searchBox = new QVBoxLayout(searchPage);
    searchBox->setContentsMargins(4, 4, 4, 4);
    searchBox->addWidget(new QLabel(QStringLiteral("Искать слова:"), searchPage));
    searchField_ = new QLineEdit(searchPage);
    searchField_->setObjectName(QStringLiteral("edSearch"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setPlaceholderText(QStringLiteral("например: резервная копия"));
    searchBox->addWidget(searchField_);
    searchNote_ = new QLabel(searchPage);
    searchNote_->setWordWrap(true);
    searchBox->addWidget(searchNote_);
    hits_ = new QListWidget(searchPage);
    hits_->setObjectName(QStringLiteral("lstHits"));
    hits_->setWordWrap(true);
    hits_->setAlternatingRowColors(true);
    searchBox->addWidget(hits_, 1);
    side_->addTab(searchPage, QStringLiteral("Поиск"));

    browser_ = new QTextBrowser(splitter);
    browser_->setObjectName(QStringLiteral("tbPage"));
    // Relative image sources and page links are resolved against the guide's folder.
    browser_->setSearchPaths({QString::fromStdString(folder_.string())});
    // Links with a scheme such as http: go to the system's browser rather than being loaded into
    // this window.
    browser_->setOpenExternalLinks(true);
    // The pages' look: the guide's style sheet (which a browser reads from
    // their <link>) is the document's own here.
    if (const auto css = readWholeFile(folder_ / "style.css"))
        browser_->document()->setDefaultStyleSheet(QString::fromStdString(*css));
    splitter->addWidget(side_);
    splitter->addWidget(browser_);
    // Only the browser (index 1) takes extra width when the window grows; 280 + 760 matches the
    // 1040 the window was resized to.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 760});
    box->addWidget(splitter, 1);

    // Needs pages_ to be read and contents_ to exist, so it comes after both.
    buildContents();

    // The history is empty at first; from here on backwardAvailable and forwardAvailable keep both
    // actions in step with it.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
    connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
    connect(home_, &QAction::triggered, this, [this] { showTopic(about::contentsTopic()); });
    // Back, forward and links followed inside a page change the source without going through
    // showTopic; this keeps the contents tree in step with them as well.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { followSource(); });
    connect(contents_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        showTopic({item->data(0, kPageRole).toString().toStdString(),
                   item->data(0, kAnchorRole).toString().toStdString()});
    });
    // A single click opens the topic as well as Enter or a double click (itemActivated).
    connect(contents_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        showTopic({item->data(0, kPageRole).toString().toStdString(),
                   item->data(0, kAnchorRole).toString().toStdString()});
    });
    // The search runs only on Enter, not on each keystroke.
    connect(searchField_, &QLineEdit::returnPressed, this,
            [this] { search(searchField_->text()); });
    connect(hits_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openHit(hits_->row(item)); });
    connect(hits_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openHit(hits_->row(item)); });

    // Ctrl+F: the search, from anywhere in the window.
    auto* find = new QAction(this);
    find->setShortcuts(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        // Index 1 is the search tab, the second tab added.
        side_->setCurrentIndex(1);
        searchField_->setFocus(Qt::ShortcutFocusReason);
        searchField_->selectAll();
    });
    addAction(find);
}

// One top-level item per page in the order of pages_, so the contents page comes first. The
// contents page is labelled "Содержание" and gets no children; every other page gets one child per
// <h2> heading with an id, in page order. The tooltip repeats the full text for items too narrow
// to show it.
void HelpWindow::buildContents() {
    for (const about::GuidePage& page : pages_) {
        auto* item = new QTreeWidgetItem(contents_);
        const bool isContents = page.file == about::kGuideContents;
        item->setText(0, isContents ? QStringLiteral("Содержание") : qs(page.title));
        item->setData(0, kPageRole, qs(page.file));
        item->setData(0, kAnchorRole, QString());
        item->setToolTip(0, qs(page.title));
        if (isContents)
            continue;
        for (const about::GuideHeading& h : page.headings) {
            auto* child = new QTreeWidgetItem(item);
            child->setText(0, qs(h.text));
            child->setToolTip(0, qs(h.text));
            child->setData(0, kPageRole, qs(page.file));
            child->setData(0, kAnchorRole, qs(h.anchor));
        }
    }
}

// A topic whose page is not in pages_ falls back to the contents topic, anchor included, so
// sectionTopic of an unknown section and a stale link both land on the contents page.
void HelpWindow::showTopic(const about::GuideTopic& topic) {
    // Only a page of the guide is shown; anything else is its contents.
    bool known = false;
    for (const about::GuidePage& page : pages_)
        known = known || page.file == topic.page;
    const about::GuideTopic shown = known ? topic : about::contentsTopic();
    // The browser is given an absolute file URL; the anchor becomes its fragment.
    QUrl url = QUrl::fromLocalFile(QString::fromStdString((folder_ / shown.page).string()));
    if (!shown.anchor.empty())
        url.setFragment(qs(shown.anchor));
    if (browser_->source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment) &&
        !shown.anchor.empty()) {
        // The same page: only its place changes (the history keeps one entry).
        browser_->setSource(url);
        browser_->scrollToAnchor(qs(shown.anchor));
    } else {
        browser_->setSource(url);
    }
    // A topic without an anchor always starts at the top of its page, whatever scroll position the
    // browser kept.
    if (shown.anchor.empty())
        browser_->verticalScrollBar()->setValue(0);
    // Called here directly as well, so the contents match after every showTopic whether or not the
    // browser reports a source change; repeating it only sets the same item again.
    followSource();
}

// The file name without folder and the URL's fragment, which matches how GuidePage::file and the
// item roles name pages.
about::GuideTopic HelpWindow::currentTopic() const {
    const QUrl url = browser_->source();
    return {url.fileName().toStdString(), url.fragment().toStdString()};
}

// Takes the first top-level item whose page matches, then a child whose anchor equals the topic's
// anchor when that anchor is not empty. For example, entry.html#cells marks the child with anchor
// "cells" and expands entry.html, while plain entry.html marks the page's own item.
void HelpWindow::followSource() {
    // The contents follow the page on screen: its item, or its chapter's.
    const about::GuideTopic topic = currentTopic();
    QTreeWidgetItem* best = nullptr;
    for (int i = 0; i < contents_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = contents_->topLevelItem(i);
        if (item->data(0, kPageRole).toString().toStdString() != topic.page)
            continue;
        best = item;
        for (int j = 0; j < item->childCount(); ++j)
            if (item->child(j)->data(0, kAnchorRole).toString().toStdString() == topic.anchor &&
                !topic.anchor.empty())
                best = item->child(j);
        break;
    }
    // The tree's signals are held while its selection is set from code, and released when the
    // function returns.
    const QSignalBlocker quiet(contents_);
    if (best) {
        if (best->parent())
            best->parent()->setExpanded(true);
        contents_->setCurrentItem(best);
        contents_->scrollToItem(best);
    } else {
        contents_->clearSelection();
    }
}

// Callable from code too: it switches to the search tab and puts the words into the field when
// they differ. The words go to searchGuide as UTF-8, the form foldCase reads. simplified() trims
// the words and collapses inner blanks, so openHit can take the first word as the text before the
// first space.
int HelpWindow::search(const QString& words) {
    side_->setCurrentIndex(1);
    if (searchField_->text() != words)
        searchField_->setText(words);
    found_ = about::searchGuide(pages_, words.toStdString());
    foundWords_ = words.simplified();
    hits_->clear();
    for (const about::GuideHit& hit : found_) {
        auto* item =
            new QListWidgetItem(qs(hit.title) + QStringLiteral("\n") + qs(hit.excerpt), hits_);
        item->setToolTip(qs(hit.excerpt));
    }
    // Three notes: no words (searchGuide returns no hits), words with no hits, or the number of
    // pages found.
    if (foundWords_.isEmpty())
        searchNote_->setText(QStringLiteral("Введите одно или несколько слов и нажмите Enter."));
    else if (found_.empty())
        searchNote_->setText(QStringLiteral("Ничего не найдено: «%1».").arg(foundWords_));
    else
        searchNote_->setText(QStringLiteral("Найдено страниц: %1.").arg(found_.size()));
    // Only marks the first hit; its page opens on click or activation.
    if (!found_.empty())
        hits_->setCurrentRow(0);
    return static_cast<int>(found_.size());
}

// A row outside found_ (such as -1 for no item) does nothing. The hit's page opens at its top. The
// cursor is then moved to the start, so find, which searches forward from the cursor, selects the
// first occurrence of the first word on that page.
void HelpWindow::openHit(int row) {
    if (row < 0 || row >= static_cast<int>(found_.size()))
        return;
    showTopic({found_[std::size_t(row)].page, {}});
    // The first of the words, marked on the page (the search ignores case).
    const QString first = foundWords_.section(QLatin1Char(' '), 0, 0);
    QTextCursor top = browser_->textCursor();
    top.movePosition(QTextCursor::Start);
    browser_->setTextCursor(top);
    if (!first.isEmpty())
        browser_->find(first);
}

} // namespace lun7::ui
