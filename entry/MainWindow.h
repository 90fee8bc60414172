#pragma once

#include "EntryState.h"
#include "SectionData.h"
#include "control/ControlModel.h"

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
    // "Отчет" (menu "Печатные формы"): commits, then the window "Отчеты".
    void showReports();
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
    // "Контроль при вводе": the ratios of the page on screen checked after
    // each value written, their cells marked and their number in the tab's
    // caption; remembered in the database's setting "live-control".
    void setLiveControl(bool on);
    bool liveControl() const { return liveControl_; }
    // The cells written since the last control run: the protocol names a
    // fitting value for a ratio of a cell and a sum that has one of them.
    const control::TypedCells& typedSinceControl() const { return typedSinceControl_; }
    // Leads to the cell of a protocol entry: its institution, section, form of
    // study and classifier entry, the row and the first column its ratio
    // names, with both sides of the ratio as the data now stand and their
    // difference in the information line.
    void goToProtocolEntry(const control::ErrorEntry& entry);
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
    // The section's caption without the number of broken ratios.
    QString sectionCaption(int index) const;
    void showBrokenCount(SectionPage* page, int broken);
    // The control while typing on or off, without writing the setting.
    void applyLiveControl(bool on);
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
    bool liveControl_ = true;
    control::TypedCells typedSinceControl_;
    // The cells the marks on screen suggest values for: those of the last run
    // until the next value is written, then typedSinceControl_.
    control::TypedCells liveTyped_;
    std::vector<QString> captions_;
    QAction* liveControlItem_ = nullptr;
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
