#pragma once

#include "Guide.h"

#include <QWidget>
#include <filesystem>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace lun7::ui {

// The user's guide in a window of its own beside the main window: the
// contents (the pages and their chapters) and a search over every page on
// the left, the page on the right, "Назад", "Вперёд" and "Содержание" above.
// It stays open while the clerk works; F1 brings it back on another topic.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // folder: the guide's folder. Throws std::runtime_error when it holds no
    // contents page.
    explicit HelpWindow(std::filesystem::path folder, QWidget* parent = nullptr);

    // Shows the page and anchor of topic (the contents page when that page is
    // not in the guide).
    void showTopic(const about::GuideTopic& topic);
    // The topic on screen: its page and the anchor it was opened at.
    about::GuideTopic currentTopic() const;
    // Searches every page for the words and lists the pages found; their count.
    int search(const QString& words);
    // Opens the page of the search's hit at row, at the first of the words.
    void openHit(int row);

    QTextBrowser* browser() const { return browser_; }
    QTreeWidget* contents() const { return contents_; }
    QLineEdit* searchField() const { return searchField_; }
    QListWidget* hits() const { return hits_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QAction* homeAction() const { return home_; }
    const std::vector<about::GuidePage>& pages() const { return pages_; }

private:
    void buildContents();
    void followSource();

    std::filesystem::path folder_;
    std::vector<about::GuidePage> pages_;
    std::vector<about::GuideHit> found_;
    QString foundWords_;
    QTextBrowser* browser_ = nullptr;
    QTabWidget* side_ = nullptr;
    QTreeWidget* contents_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QListWidget* hits_ = nullptr;
    QLabel* searchNote_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* home_ = nullptr;
};

} // namespace lun7::ui
