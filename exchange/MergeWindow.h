#pragma once

#include "BranchMerge.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QSplitter;
class QTableWidget;
class QToolBar;
class QWidget;

namespace lun7::ui {

// "Объединение данных филиала" (TfrmLoadData): a branch package is chosen,
// its branches are listed over the branches of the database, and the read
// branch chosen is added as a new branch or put in place of the database
// branch chosen. The window works on a connection of its own, opened when
// it is shown and closed when it goes; the main window's connection stays
// idle meanwhile and reads everything anew once the window is closed.
class MergeWindow : public QDialog {
    Q_OBJECT
public:
    // head: the head institution a branch is put under (the PARENT_ID of the
    // institution chosen in the main window).
    MergeWindow(ProgramFolder folder, std::int64_t head, QWidget* parent = nullptr);
    ~MergeWindow() override;

    // "Выбрать файл": asks for izfmw2i.zip and reads it.
    void chooseFile();
    // Reads the package at zip into the upper list; a package that cannot be
    // read leaves both lists as they were and shows why.
    void readPackage(const std::filesystem::path& zip);
    // "Добавить филиал": the read branch chosen becomes a new branch.
    void addChosenBranch();
    // "Заменить данные филиала": the database branch chosen gets the data of
    // the read branch chosen, after the comparison and the question.
    void replaceChosenBranch();

    QAction* chooseAction() const { return chooseAction_; }
    QAction* addAction() const { return addAction_; }
    QAction* replaceAction() const { return replaceAction_; }
    QAction* exitAction() const { return exitAction_; }
    QToolBar* commandBar() const { return commandBar_; }
    QTableWidget* readGrid() const { return readGrid_; }
    QTableWidget* databaseGrid() const { return databaseGrid_; }
    QWidget* upperPanel() const { return upperPanel_; }
    QWidget* lowerPanel() const { return lowerPanel_; }
    QSplitter* splitter() const { return splitter_; }
    // Whether the bar between the two lists can be seen.
    bool splitterShown() const;

    // Shows the comparison before a replacement; true to go on to the
    // question. Tests install a sink that answers instead of the dialog.
    using ComparisonSink = std::function<bool(const exchange::BranchComparison&)>;
    static ComparisonSink setComparisonSink(ComparisonSink sink);

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void done(int result) override;

private:
    void connectDatabase();
    // Whether the window's connection is open; when it is not, it is opened
    // again (a failure is shown) and false is returned either way.
    bool connected();
    void listDatabaseBranches(std::optional<std::int64_t> select = std::nullopt);
    void fillReadGrid();
    void applyPanelRule();
    // The row chosen in a list; -1 for none.
    int chosenReadBranch() const;
    int chosenDatabaseBranch() const;
    // Runs a write with a progress dialog; false when it failed or was
    // cancelled (the message is shown; the database is as it was).
    bool write(const QString& label,
               const std::function<void(const exchange::MergeProgress&)>& run);

    ProgramFolder folder_;
    std::int64_t head_;
    db::Connection conn_;
    bool shownOnce_ = false;
    std::unique_ptr<exchange::BranchPackage> package_;
    std::vector<exchange::DatabaseBranch> branches_;

    QToolBar* commandBar_ = nullptr;
    QAction* chooseAction_ = nullptr;
    QAction* addAction_ = nullptr;
    QAction* replaceAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* upperPanel_ = nullptr;
    QWidget* lowerPanel_ = nullptr;
    QTableWidget* readGrid_ = nullptr;
    QTableWidget* databaseGrid_ = nullptr;
};

} // namespace lun7::ui
