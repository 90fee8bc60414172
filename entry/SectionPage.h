#pragma once

#include "SectionData.h"
#include "control/LiveControl.h"

#include <QGroupBox>
#include <QWidget>

class QAction;
class QButtonGroup;
class QMenu;
class QLabel;
class QSplitter;
class QTabWidget;

namespace lun7::db {
class Connection;
}

namespace lun7::ui {

class EntryButtonDelegate;
class SectionGrid;
class SectionTableModel;
struct GridColumn;

// "Выберите форму обучения": the form-of-study choice of a section page.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QStringList& items, int columns, QWidget* parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);
    int count() const;
    QString itemText(int index) const;

signals:
    void itemClicked(int index);

private:
    QButtonGroup* buttons_;
};

// One tab of the section tab set. The tab knows its grids; the main window's
// dispatcher tells it whose data to show.
class SectionPage : public QWidget {
    Q_OBJECT
public:
    SectionPage(int section, QWidget* parent = nullptr);

    int section() const { return section_; }
    // The form of study chosen on the page: 0 for a page without a choice,
    // else 1, 3, 5 or 7 from the radio group.
    int vo() const;
    RadioGroup* radioGroup() const { return radio_; }

    // Loads the data of the page as it now stands (form of study, sub-page).
    virtual void open(db::Connection& conn, const SectionKey& key) = 0;
    // Empties the grids (while the dispatcher reloads, and when nothing can be shown).
    virtual void clear() = 0;
    // The grids of the page; the first is the one that takes the focus.
    virtual std::vector<SectionGrid*> grids() const = 0;
    // The grid the user sees and types into now.
    virtual SectionGrid* activeGrid() const = 0;

    // Commits an edit still open in one of the page's grids; true if there was one.
    bool commitPendingEdit();

    // The control while typing: on, the ratios the rows on screen break are
    // marked after each value written, with the suggestions of the protocol
    // for the cells in typed (the window's set, read at each evaluation; may
    // be null); off, no cell is marked.
    void setLiveControl(bool on, const control::TypedCells* typed);
    bool liveControlOn() const { return liveOn_; }
    // Evaluates the ratios of the rows on screen and marks the cells they read.
    void updateLiveControl();
    // The ratios the rows on screen break, as the last evaluation found them.
    const std::vector<control::BrokenRatio>& brokenRatios() const { return broken_; }

signals:
    // The page's choice changed (form of study or sub-page): reopen it.
    void changed();
    // The focus left one of the page's grids.
    void gridLeft();
    // A typed value was refused or could not be written.
    void inputRefused(const QString& message);
    // The popup items of a classifier grid's "…" button.
    void addRecordRequested();
    void deleteRecordRequested();
    // A value of a classifier row was written: the totals no longer hold.
    void classifierValueWritten();
    // Values of the rows of key were written (typed, pasted, cleared, undone).
    void cellsWritten(const SectionKey& key, const std::vector<CellWrite>& cells);
    // The number of ratios the rows on screen break changed (0 when off).
    void liveControlChanged(int broken);

protected:
    QLabel* addHeading(const QString& objectName, const QString& text);
    // The choice of the form of study, with the items of the section's forms
    // (schema::studyFormChoice); none for a section not split by form of study.
    void addStudyFormChoice();
    // A grid over model; filtered: the key filter of the grids built from the
    // form description applies.
    SectionGrid* makeGrid(const QString& objectName, SectionTableModel* model, int frozen,
                          bool filtered, QWidget* parent);
    SectionTableModel* makeModel(db::Connection& conn);
    // The grids' models whose rows are on screen; classifierRows when they
    // hold classifier rows.
    virtual std::vector<SectionTableModel*> modelsOnScreen(bool& classifierRows) const = 0;
    // After the rows of key are in place: the rows of other sections the
    // page's ratios read, then the marks.
    void openLiveControl(db::Connection& conn, const SectionKey& key, bool classifierRows);

    int section_;
    RadioGroup* radio_ = nullptr;

private:
    bool liveOn_ = true;
    const control::TypedCells* typed_ = nullptr;
    std::vector<control::LoadRow> liveContext_;
    std::vector<control::BrokenRatio> broken_;
};

// A section built from the form description: heading, form of study, main
// grid and, for a section with appendix rows, an appendix grid under a splitter.
class BuiltSectionPage : public SectionPage {
    Q_OBJECT
public:
    BuiltSectionPage(db::Connection& conn, int form, const SectionDescription& description,
                     QWidget* parent = nullptr);

    void open(db::Connection& conn, const SectionKey& key) override;
    void clear() override;
    std::vector<SectionGrid*> grids() const override;
    SectionGrid* activeGrid() const override;

    SectionGrid* mainGrid() const { return main_; }
    SectionGrid* appendixGrid() const { return appendix_; }
    SectionTableModel* mainModel() const { return mainModel_; }
    SectionTableModel* appendixModel() const { return appendixModel_; }

    // The display and edit formats of the section's value columns, read anew
    // from the description.
    void applyColumnFormats(db::Connection& conn, int form);
    // Locks the cells of the section that do not apply (readOnlyCells).
    void applyReadOnlyCells(db::Connection& conn, int form);

protected:
    std::vector<SectionTableModel*> modelsOnScreen(bool& classifierRows) const override;

private:
    SectionGrid* main_ = nullptr;
    SectionGrid* appendix_ = nullptr;
    SectionTableModel* mainModel_ = nullptr;
    SectionTableModel* appendixModel_ = nullptr;
};

// One of the five classifier sections: its sub-pages each show the classifier
// rows of one row of the section; the last, "Итоговые строки", its ordinary rows.
class ClassifierSectionPage : public SectionPage {
    Q_OBJECT
public:
    ClassifierSectionPage(db::Connection& conn, int form, const ClassifierSection& layout,
                          QWidget* parent = nullptr);

    void open(db::Connection& conn, const SectionKey& key) override;
    void clear() override;
    std::vector<SectionGrid*> grids() const override;
    SectionGrid* activeGrid() const override;

    const ClassifierSection& sectionLayout() const { return layout_; }
    QTabWidget* subPages() const { return subPages_; }
    bool onTotalsPage() const;
    // The classifier list of the sub-page on screen (empty on the totals sub-page).
    const ClassifierList& classifierList() const { return list_; }
    SectionTableModel* classifierModel(int page) const;
    SectionGrid* classifierGrid(int page) const;
    // The sub-page on screen when it holds classifier rows; nullptr on the totals sub-page.
    const ClassifierPage* currentClassifierPage() const;
    SectionTableModel* totalsModel() const { return totalsModel_; }
    SectionTableModel* appendixModel() const { return appendixModel_; }

    // The display and edit formats of the totals and appendix grids' value
    // columns, read anew from the description.
    void applyColumnFormats(db::Connection& conn, int form);

    // The popup of the classifier column's "…" button.
    QMenu* rowMenu() const { return rowMenu_; }
    QAction* addRecordAction() const { return addRecord_; }
    QAction* deleteRecordAction() const { return deleteRecord_; }

protected:
    std::vector<SectionTableModel*> modelsOnScreen(bool& classifierRows) const override;

private:
    QWidget* addSubPage(const QString& caption, const QString& rowLabel);
    // The sub-page of layout_.pages[index]: its classifier rows over the section's values.
    void addClassifierSubPage(db::Connection& conn, int index,
                              const std::vector<GridColumn>& values);
    // "Итоговые строки", the last sub-page: the ordinary rows, and the appendix rows if any.
    void addTotalsSubPage(db::Connection& conn, int form, const std::vector<GridColumn>& values);

    const ClassifierSection& layout_;
    EntryButtonDelegate* entryButtons_ = nullptr;
    QMenu* rowMenu_ = nullptr;
    QAction* addRecord_ = nullptr;
    QAction* deleteRecord_ = nullptr;
    QTabWidget* subPages_ = nullptr;
    std::vector<SectionGrid*> classifierGrids_;
    std::vector<SectionTableModel*> classifierModels_;
    SectionGrid* totals_ = nullptr;
    SectionTableModel* totalsModel_ = nullptr;
    SectionGrid* appendix_ = nullptr;
    SectionTableModel* appendixModel_ = nullptr;
    QSplitter* appendixSplitter_ = nullptr;
    bool appendixSized_ = false;
    ClassifierList list_;
};

} // namespace lun7::ui
