#pragma once

#include "EntryState.h"
#include "SectionData.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace lun7 {
class Installation;
}

namespace lun7::ui {

class InstitutionPicker;
class OutputCommands;
class ProtocolPanel;
class SectionPage;

// The main window, where the form is filled in: the command bar, the
// institution picker, the information line, one tab per section and, hidden
// until a control protocol is shown, the protocol panel. It owns the current
// state every other window reads: institution, form, section, form of study.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Throws when the form description cannot be read or is broken.
    explicit MainWindow(Installation& installation, QWidget* parent = nullptr);

    // Reconnects, rereads the installation type and the institution list and
    // makes the institution of Temp.txt (else ID 1) current. Failures are shown
    // as "Ошибка подключения к БД - …"; returns false then.
    bool reloadDatabase();
    // Reopens the data of the section, sub-page and form of study on screen
    // for the current institution.
    void onPageChanged();
    // "Реквизиты": the requisites window; the data are reloaded after it.
    void showRequisites();
    // Writes Temp.txt with the institution's ID.
    void rememberInstitution(std::int64_t id);
    // Commits what is typed into the page on screen and, on a classifier
    // sub-page, recomputes the totals of the classifier sections.
    void finishEditing();
    // Recomputes the totals of the classifier sections for the institution and
    // form of study on screen (errors are shown).
    void updateTotals();
    // The popup items of a classifier grid: the classifier window, and the
    // removal of the current classifier row.
    void addClassifierEntry();
    void removeClassifierEntry();
    // "Протокол контроля": commits, checks the current institution against
    // every control ratio and shows the protocol (or says it is empty).
    void runControlCommand();
    // Shows the protocol of the current institution in the panel at the bottom.
    void showControlProtocol();
    // Shows the protocol of every institution there (a refused package).
    void showProtocolOfAll();
    // The output commands and the restore of a backup.
    OutputCommands* outputCommands() const { return outputCommands_; }

    int form() const { return form_; }
    int typeDb() const { return typeDb_; }
    int currentVo() const { return currentVo_; }
    int currentSection() const;
    // ID and PARENT_ID of the current institution; 0 when none.
    std::int64_t currentInstitutionId() const;
    std::int64_t currentInstitutionParentId() const;

    QTabWidget* sections() const { return cxPageControl1_; }
    SectionPage* page(int section) const;
    SectionPage* currentPage() const;
    InstitutionPicker* picker() const { return picker_; }
    QLabel* infoLine() const { return infoLine_; }
    ProtocolPanel* protocolPanel() const { return protocolPanel_; }
    QToolBar* commandBar() const { return commandBar_; }
    // The command of that caption (button or menu item); nullptr if none.
    QAction* command(const QString& caption) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCommandBar();
    void buildSectionPages();
    void addSectionShortcuts();
    // The section step tabs on (back when negative), past a disabled tab.
    void stepSection(int step);
    void showInstallationCommands();
    void showInfoLine(int vo);
    QAction* addMenuButton(const QString& caption, QMenu* menu);
    void runTotals(const SectionKey& key);
    void revealProtocolPanel(bool wasHidden);
    void connectOutputCommands();
    void leaveOpenPage();

    Installation& installation_;
    int form_;
    int typeDb_ = 0;
    int currentVo_ = 0;
    bool reopening_ = false;
    bool inFinishEditing_ = false;
    bool closed_ = false;
    // The page whose data is on screen; whose rows they are, and whether
    // their totals are due, is state_.
    QPointer<SectionPage> openPage_;
    EntryState state_;

    QToolBar* commandBar_ = nullptr;
    QAction* outputMenu_ = nullptr;
    QAction* outputSeparator_ = nullptr;
    QAction* branchDataItem_ = nullptr;
    QAction* loadBranchItem_ = nullptr;
    QAction* ministryItem_ = nullptr;
    QAction* sendItem_ = nullptr;
    QAction* serverAddressItem_ = nullptr;
    QAction* backupItem_ = nullptr;
    QAction* restoreItem_ = nullptr;
    OutputCommands* outputCommands_ = nullptr;
    std::vector<QAction*> commands_;

    InstitutionPicker* picker_ = nullptr;
    QLabel* infoLine_ = nullptr;
    QTabWidget* cxPageControl1_ = nullptr;
    QSplitter* protocolSplitter_ = nullptr;
    ProtocolPanel* protocolPanel_ = nullptr;
    std::vector<SectionPage*> pages_;
};

} // namespace lun7::ui
