/*
 * Builds the section pages of the entry window: a bold heading, an optional one-line study-form
 * choice, and one or more SectionGrids, each over its own SectionTableModel parented to the page.
 * BuiltSectionPage takes its columns from the form description, with an optional appendix grid
 * below a splitter. ClassifierSectionPage gives each classifier page a tab, then adds a totals tab
 * that may have an appendix grid of its own. Every model's written values run the live control:
 * rows are gathered from the models on screen, checked against the context read at open(), and the
 * resulting marks are pushed back into those models. A refused value travels from the model to its
 * grid's noteRefusal, and then on through the grid's refused signal to the page's inputRefused.
 */
#include "SectionPage.h"

#include "CellRules.h"
#include "CellText.h"
#include "ColumnFit.h"
#include "EntryButtonDelegate.h"
#include "GridFooter.h"
#include "SectionGrid.h"
#include "SectionTableModel.h"
#include "ValueDelegate.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "schema/ClassifierSections.h"
#include "schema/Domains.h"

#include <QButtonGroup>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <set>
#include <stdexcept>

namespace lun7::ui {

namespace {

// The explicit size means the view needs no terminating null, and its bytes are read as UTF-8.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The format of the classifier rows' whole-number columns
// (schema::kLastWholeNumberClassifierColumn); the others have the general one.
constexpr const char* kClassifierFormat = "0";

// Code 1 is left-aligned and 2 is centred; 0 and any unknown code fall to the right. The left and
// right cases are also centred vertically.
Qt::Alignment alignmentOf(int code) {
    switch (code) {
    case 1:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case 2:
        return Qt::AlignCenter;
    default:
        return Qt::AlignRight | Qt::AlignVCenter;
    }
}

// Grid columns from the description: ID_ROW_NAME is the row's name, ID_ROW its
// displayed number, GRk a value; the descriptive columns stay in place when
// the grid scrolls sideways.
std::vector<GridColumn> describedColumns(const std::vector<ColumnDescription>& description,
                                         int& frozen) {
    // frozen is an out-parameter, reset here so that a caller's leftover value never survives.
    std::vector<GridColumn> columns;
    frozen = 0;
    for (const auto& d : description) {
        // Graph numbers must run 1, 2, 3… in order. A description numbered 1, 2, 4 throws at its
        // third entry, because 4 differs from columns.size() + 1 = 3; a repeated number throws
        // too.
        if (d.number != static_cast<int>(columns.size()) + 1)
            throw std::runtime_error("Описание формы: в разделе нарушен порядок граф (графа " +
                                     std::to_string(d.number) + ")");
        GridColumn c;
        c.title = qs(d.name);
        // A width of zero or less from the description falls back to 80.
        c.width = d.width > 0 ? d.width : 80;
        c.alignment = alignmentOf(d.alignment);
        // Fields are matched without regard to ASCII case. RowName and RowNumber columns keep a
        // default gr and default formats.
        if (equalsIgnoreAsciiCase(d.field, "ID_ROW_NAME")) {
            c.kind = GridColumn::Kind::RowName;
        } else if (equalsIgnoreAsciiCase(d.field, "ID_ROW")) {
            c.kind = GridColumn::Kind::RowNumber;
        } else if (int gr = valueColumnOfField(d.field); gr > 0) {
            c.kind = GridColumn::Kind::Value;
            c.gr = gr;
            c.displayFormat = d.displayFormat;
            c.editFormat = d.editFormat;
        } else {
            throw std::runtime_error("Описание формы: неизвестное поле графы \"" + d.field + "\"");
        }
        // frozen ends as the number of the last column marked typeCol 1, so every column up to it
        // freezes. If only column 3 is marked, columns 1 to 3 stay in place.
        if (d.typeCol == 1)
            frozen = d.number;
        columns.push_back(std::move(c));
    }
    return columns;
}

// The described widths, widened where the program's font needs more room: a
// value column shows ten digits whole, a caption never has to break a word.
void applyWidths(SectionGrid* grid, const std::vector<GridColumn>& columns) {
    // Column i of the grid is column i of the model, since both come from the same vector. The
    // value flag and the display format's decimals go to fittedColumnWidth.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const GridColumn& c = columns[i];
        grid->setColumnWidth(
            static_cast<int>(i),
            fittedColumnWidth(c.title, c.width, grid->font(), grid->horizontalHeader()->font(),
                              c.kind == GridColumn::Kind::Value, formatDecimals(c.displayFormat)));
    }
}

// The display and edit formats of the described value columns, read anew: a
// description changed under a running program shows at the next opening.
void applyDescribedFormats(SectionTableModel* model, db::Connection& conn, int form, int section,
                           bool appendix) {
    // A null model does nothing, so callers pass appendixModel_ without checking whether the page
    // has an appendix.
    if (!model)
        return;
    // Only the value columns (typeCol 2 with a mappable field) are updated, looked up by GR number
    // rather than by position.
    for (const auto& c : formColumns(conn, form, section, appendix))
        if (c.typeCol == 2)
            if (int gr = valueColumnOfField(c.field); gr > 0)
                model->setValueFormat(gr, c.displayFormat, c.editFormat);
}

// Word wrap lets a long caption or OKEI line take more lines instead of widening the page.
QLabel* makeLabel(const QString& objectName, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

// A bold centred heading with a rule under it, at least 25 pixels high; a long
// title wraps rather than being cut.
QLabel* makeHeading(const QString& objectName, const QString& text, QWidget* parent) {
    auto* label = makeLabel(objectName, text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(25);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("QLabel { border-bottom: 1px solid palette(mid); "
                                        "padding: 2px; }"));
    return label;
}

} // namespace

// ---- RadioGroup -----------------------------------------------------------

RadioGroup::RadioGroup(const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(QStringLiteral("Выберите форму обучения"), parent),
      buttons_(new QButtonGroup(this)) {
    // Item i goes to row i / columns and column i % columns. With 5 items in 2 columns, item 4
    // lands on row 2, column 0.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        // The button id is the item index, so checkedId() and button(index) both speak in item
        // indexes.
        buttons_->addButton(b, i);
        layout->addWidget(b, i / columns, i % columns);
    }
    // With any items at all, the first one starts checked, so itemIndex() begins at 0.
    if (auto* first = buttons_->button(0))
        first->setChecked(true);
    // idClicked follows user clicks, so setItemIndex, which only calls setChecked, does not emit
    // itemClicked.
    connect(buttons_, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
}

int RadioGroup::itemIndex() const {
    // -1 when no button is checked, for example in an empty group.
    return buttons_->checkedId();
}

void RadioGroup::setItemIndex(int index) {
    // An index with no button is ignored, and the current choice stays.
    if (auto* b = buttons_->button(index))
        b->setChecked(true);
}

int RadioGroup::count() const {
    return static_cast<int>(buttons_->buttons().size());
}

QString RadioGroup::itemText(int index) const {
    auto* b = buttons_->button(index);
    // An empty string for an index with no button.
    return b ? b->text() : QString();
}

// ---- SectionPage ----------------------------------------------------------

SectionPage::SectionPage(int section, QWidget* parent) : QWidget(parent), section_(section) {
    // The object name and the "tag" property both carry the section number; section 3 gives
    // "cxTab3".
    setObjectName(QStringLiteral("cxTab%1").arg(section));
    setProperty("tag", section);
    // Later code casts layout() back to QVBoxLayout, which holds because it is set here.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
}

// Without a study-form choice vo is 0. An unchecked group (-1) is read as item 0.
int SectionPage::vo() const {
    if (!radio_)
        return 0;
    const int item = radio_->itemIndex();
    return schema::voFromRadioItem(item >= 0 ? item : 0);
}

bool SectionPage::commitPendingEdit() {
    // The commit is written first so that it runs for every grid; with || any first, it would be
    // skipped once one grid had returned true.
    bool any = false;
    for (SectionGrid* g : grids())
        any = g->commitPendingEdit() || any;
    return any;
}

QLabel* SectionPage::addHeading(const QString& objectName, const QString& text) {
    auto* label = makeHeading(objectName, text, this);
    // The static_cast relies on the QVBoxLayout installed by the SectionPage constructor.
    static_cast<QVBoxLayout*>(layout())->addWidget(label);
    return label;
}

void SectionPage::addStudyFormChoice() {
    const schema::SectionInfo* info = schema::sectionInfo(section_);
    // With no section info, or an empty choice list, no group is made: radio_ stays null and vo()
    // returns 0.
    QStringList items;
    if (info)
        for (std::string_view item : schema::studyFormChoice(*info))
            items.push_back(qs(item));
    if (items.isEmpty())
        return;
    // One line of items, however many.
    radio_ = new RadioGroup(items, static_cast<int>(items.size()), this);
    radio_->setObjectName(QStringLiteral("RadioGroup_%1").arg(section_));
    static_cast<QVBoxLayout*>(layout())->addWidget(radio_);
    // A click on a study form emits changed.
    connect(radio_, &RadioGroup::itemClicked, this, &SectionPage::changed);
}

SectionTableModel* SectionPage::makeModel(db::Connection& conn) {
    auto* model = new SectionTableModel(conn, this);
    connect(model, &SectionTableModel::cellsWritten, this,
            [this, model](const std::vector<CellWrite>& cells) {
                emit cellsWritten(model->key(), cells);
            });
    // After the window has noted the written cells, so that a suggestion
    // the protocol would make shows at once.
    connect(model, &SectionTableModel::valueWritten, this, &SectionPage::updateLiveControl);
    return model;
}

void SectionPage::setLiveControl(bool on, const control::TypedCells* typed) {
    // Only the pointer is stored, so the typed cells must stay alive while live control may run.
    liveOn_ = on;
    typed_ = typed;
    updateLiveControl();
}

void SectionPage::openLiveControl(db::Connection& conn, const SectionKey& key,
                                  bool classifierRows) {
    // A classifier sub-page reads its own rows only.
    liveContext_ = classifierRows ? std::vector<control::LoadRow>()
                                  : control::readLiveContext(conn, key.institution, key.form,
                                                             key.vo, key.section);
    updateLiveControl();
}

void SectionPage::updateLiveControl() {
    bool classifierRows = false;
    const std::vector<SectionTableModel*> models = modelsOnScreen(classifierRows);
    // broken_ is emptied first, so with control off, or no models on screen, every mark is removed
    // and a count of 0 is emitted.
    broken_.clear();
    if (liveOn_ && !models.empty()) {
        // All rows are labelled with the first model's key, and the models on one page are opened
        // with the same key.
        const SectionKey& key = models.front()->key();
        control::PageRows page{key.institution, key.form, key.vo, key.section, classifierRows, {}};
        // A row shown in two grids counts once.
        std::set<std::pair<int, std::int64_t>> seen;
        for (SectionTableModel* model : models)
            for (const DataRow& r : model->rows()) {
                // Rows are told apart by (idRow, dicVal). A pair already seen in an earlier model
                // is skipped.
                if (!seen.insert({r.idRow, r.dicVal}).second)
                    continue;
                control::LoadRow row;
                row.id = key.institution;
                row.form = key.form;
                row.vo = key.vo;
                row.section = key.section;
                row.row = r.idRow;
                row.dicVal = r.dicVal;
                row.values = r.values;
                page.rows.push_back(row);
            }
        // With no typed cells given, the check runs against a shared empty set.
        static const control::TypedCells none;
        broken_ = control::checkPage(page, liveContext_, typed_ ? *typed_ : none);
    }
    // Each marked cell collects the texts of every broken ratio that names it; the same text is
    // kept once. A cell in two broken ratios shows two messages.
    SectionTableModel::LiveMarks marks;
    for (const control::BrokenRatio& ratio : broken_) {
        const QString text = QStringLiteral("Формула контроля: %1\nОшибка: %2")
                                 .arg(qs(ratio.entry.name), qs(ratio.entry.err));
        for (const control::PageCell& cell : ratio.cells) {
            QStringList& texts = marks[cell];
            if (!texts.contains(text))
                texts.push_back(text);
        }
    }
    // Every model on screen gets the whole map, including cells that belong to the other grid.
    for (SectionTableModel* model : models)
        model->setLiveMarks(marks);
    // The count is of broken ratios, not of marked cells.
    emit liveControlChanged(static_cast<int>(broken_.size()));
}

SectionGrid* SectionPage::makeGrid(const QString& objectName, SectionTableModel* model, int frozen,
                                   bool filtered, QWidget* parent) {
    auto* grid = new SectionGrid(parent);
    grid->setObjectName(objectName);
    grid->setProperty("tag", section_);
    // The value delegate both draws and edits the cells, and it also sees the grid's events
    // through the filter installed next.
    auto* values = new ValueDelegate(section_, filtered, grid);
    grid->setItemDelegate(values);
    grid->installEventFilter(values);
    grid->setModel(model);
    // The widths are applied after setModel, once the grid has the model's columns to size.
    applyWidths(grid, model->columns());
    grid->setFrozenColumnCount(frozen);
    connect(grid, &SectionGrid::left, this, &SectionPage::gridLeft);
    // A refused value: the grid puts the cursor back, the window says why.
    connect(model, &SectionTableModel::inputRefused, grid, &SectionGrid::noteRefusal);
    connect(grid, &SectionGrid::refused, this, &SectionPage::inputRefused);
    return grid;
}

// ---- BuiltSectionPage -----------------------------------------------------

BuiltSectionPage::BuiltSectionPage(db::Connection& conn, int form,
                                   const SectionDescription& description, QWidget* parent)
    : SectionPage(description.section, parent) {
    // box is the QVBoxLayout installed by the SectionPage constructor.
    auto* box = static_cast<QVBoxLayout*>(layout());
    addHeading(QStringLiteral("lblName_%1").arg(section_),
               qs(description.nameShort + ". " + description.caption));
    addStudyFormChoice();

    int frozen = 0;
    mainModel_ = makeModel(conn);
    mainModel_->setColumns(describedColumns(formColumns(conn, form, section_, false), frozen));
    // Without an appendix there is a single grid with stretch 1. appendixModel_ and appendix_ stay
    // null, and the later methods check for that.
    if (!description.appendix) {
        main_ = makeGrid(QStringLiteral("DBGrid_%1").arg(section_), mainModel_, frozen, true, this);
        box->addWidget(main_, 1);
        return;
    }

    // Main rows above, the appendix rows with their own heading below a splitter.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("cxSplitter_%1_Appendix").arg(section_));
    splitter->setHandleWidth(8);
    splitter->setOpaqueResize(true);
    splitter->setChildrenCollapsible(false);
    main_ = makeGrid(QStringLiteral("DBGrid_%1").arg(section_), mainModel_, frozen, true, splitter);
    splitter->addWidget(main_);

    auto* lower = new QWidget(splitter);
    auto* lowerBox = new QVBoxLayout(lower);
    lowerBox->setContentsMargins(0, 0, 0, 0);
    lowerBox->setSpacing(2);
    auto* panel = new QFrame(lower);
    panel->setObjectName(QStringLiteral("Panel_%1_Appendix").arg(section_));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(4, 2, 4, 2);
    panelBox->setSpacing(0);
    auto* caption = makeLabel(QStringLiteral("lblName_%1_Appendix").arg(section_),
                              qs(description.appendix->caption), panel);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    panelBox->addWidget(caption);
    panelBox->addWidget(makeLabel(QStringLiteral("lblOKEI_%1_Appendix").arg(section_),
                                  qs(description.appendix->okei), panel));
    lowerBox->addWidget(panel);

    int appendixFrozen = 0;
    appendixModel_ = makeModel(conn);
    appendixModel_->setColumns(
        describedColumns(formColumns(conn, form, section_, true), appendixFrozen));
    appendix_ = makeGrid(QStringLiteral("DBGrid_%1_Appendix").arg(section_), appendixModel_,
                         appendixFrozen, true, lower);
    lowerBox->addWidget(appendix_, 1);
    splitter->addWidget(lower);
    // Extra height goes to the lower (appendix) part; both parts start at 300.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 300});
    box->addWidget(splitter, 1);
}

void BuiltSectionPage::open(db::Connection& conn, const SectionKey& key) {
    // The appendix rows are used only when the page has an appendix model.
    OrdinaryRows rows = loadSectionPage(conn, key);
    mainModel_->setRows(key, std::move(rows.main));
    if (appendixModel_)
        appendixModel_->setRows(key, std::move(rows.appendix));
    openLiveControl(conn, key, false);
}

std::vector<SectionTableModel*> BuiltSectionPage::modelsOnScreen(bool& classifierRows) const {
    // A built page always shows ordinary rows.
    classifierRows = false;
    if (appendixModel_)
        return {mainModel_, appendixModel_};
    return {mainModel_};
}

void BuiltSectionPage::clear() {
    mainModel_->clearRows();
    if (appendixModel_)
        appendixModel_->clearRows();
}

std::vector<SectionGrid*> BuiltSectionPage::grids() const {
    if (appendix_)
        return {main_, appendix_};
    return {main_};
}

// The appendix counts only while it has the focus; otherwise the main grid is active, even when
// the focus is outside the page.
SectionGrid* BuiltSectionPage::activeGrid() const {
    if (appendix_ && appendix_->hasFocus())
        return appendix_;
    return main_;
}

void BuiltSectionPage::applyColumnFormats(db::Connection& conn, int form) {
    applyDescribedFormats(mainModel_, conn, form, section_, false);
    applyDescribedFormats(appendixModel_, conn, form, section_, true);
}

void BuiltSectionPage::applyReadOnlyCells(db::Connection& conn, int form) {
    // Crossed cells are set for the main model only.
    mainModel_->setCrossedCells(readOnlyCells(conn, form, section_));
}

// ---- ClassifierSectionPage ------------------------------------------------

ClassifierSectionPage::ClassifierSectionPage(db::Connection& conn, int form,
                                             const ClassifierSection& layout, QWidget* parent)
    : SectionPage(layout.section, parent), layout_(layout) {
    // The constructor's parameter named layout hides QWidget::layout(), so the call is qualified.
    auto* box = static_cast<QVBoxLayout*>(QWidget::layout());
    addHeading(QStringLiteral("lblName_%1").arg(section_), QString::fromUtf8(layout.heading));
    addStudyFormChoice();

    subPages_ = new QTabWidget(this);
    subPages_->setObjectName(QStringLiteral("cxPageControl_%1").arg(section_));
    box->addWidget(subPages_, 1);
    // Switching sub-pages emits changed.
    connect(subPages_, &QTabWidget::currentChanged, this, &SectionPage::changed);

    // The row commands of the classifier column's "…" button.
    rowMenu_ = new QMenu(this);
    addRecord_ = rowMenu_->addAction(QStringLiteral("Добавить запись"));
    deleteRecord_ = rowMenu_->addAction(QStringLiteral("Удалить запись"));
    connect(addRecord_, &QAction::triggered, this, &SectionPage::addRecordRequested);
    connect(deleteRecord_, &QAction::triggered, this, &SectionPage::deleteRecordRequested);
    // The clicked index is not passed on: the menu pops up at the mouse cursor, and its actions
    // only emit the page's record signals.
    entryButtons_ = new EntryButtonDelegate(this);
    connect(entryButtons_, &EntryButtonDelegate::buttonClicked, this,
            [this](const QModelIndex&) { rowMenu_->popup(QCursor::pos()); });

    // The value columns are the section's described ones (GR4 onwards).
    int unused = 0;
    const std::vector<GridColumn> values =
        describedColumns(formColumns(conn, form, section_, false), unused);
    // Tabs 0 to pages.size() - 1 are the classifier pages, in the order of layout_.pages, and the
    // totals tab follows them.
    for (std::size_t p = 0; p < layout.pages.size(); ++p)
        addClassifierSubPage(conn, static_cast<int>(p), values);
    addTotalsSubPage(conn, form, values);
}

QWidget* ClassifierSectionPage::addSubPage(const QString& caption, const QString& rowLabel) {
    auto* page = new QWidget(subPages_);
    auto* pageBox = new QVBoxLayout(page);
    pageBox->setContentsMargins(2, 2, 2, 2);
    pageBox->setSpacing(2);
    pageBox->addWidget(makeHeading(QString(), rowLabel, page));
    pageBox->addWidget(makeLabel(QString(), QStringLiteral("Код по ОКЕИ: человек-792"), page));
    subPages_->addTab(page, caption);
    return page;
}

void ClassifierSectionPage::addClassifierSubPage(db::Connection& conn, int index,
                                                 const std::vector<GridColumn>& values) {
    // index must lie within layout_.pages.
    const ClassifierPage& cp = layout_.pages[std::size_t(index)];
    QWidget* page = addSubPage(QString::fromUtf8(cp.caption), QString::fromUtf8(cp.rowLabel));
    auto* model = makeModel(conn);
    std::vector<GridColumn> columns;
    GridColumn entry;
    entry.kind = GridColumn::Kind::RowName;
    entry.title = QString::fromUtf8(layout_.entryTitle);
    entry.width = layout_.nameWidth;
    entry.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    columns.push_back(entry);
    // Each value column is a copy. Columns up to kLastWholeNumberClassifierColumn take the
    // whole-number format for display and editing; the rest get empty formats.
    for (GridColumn c : values) {
        c.displayFormat = c.editFormat =
            c.gr <= schema::kLastWholeNumberClassifierColumn ? kClassifierFormat : "";
        columns.push_back(c);
    }
    model->setColumns(std::move(columns));
    // The rule depends only on the section, the sub-page index and the GR number, never on the
    // row.
    model->setCellRule([section = section_, index](const DataRow&, int gr) {
        return classifierCellRule(section, index, gr);
    });
    auto* grid = makeGrid(QStringLiteral("DBGrid_%1_%2").arg(section_).arg(index), model,
                          layout_.frozenEntry ? 1 : 0, false, page);
    grid->setItemDelegateForColumn(0, entryButtons_);
    // The same commands by a right click, also on a sub-page without rows yet.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            // The position is the viewport's, below the header.
            [this, grid](const QPoint& at) { rowMenu_->popup(grid->viewport()->mapToGlobal(at)); });
    // The overlay is a separate view that draws column 0 itself, so it needs the button delegate
    // as well.
    if (grid->frozenView())
        grid->frozenView()->setItemDelegateForColumn(0, entryButtons_);
    page->layout()->addWidget(grid);
    page->layout()->addWidget(new GridFooter(grid, model, page));
    // Besides the live control, a classifier value also emits classifierValueWritten.
    connect(model, &SectionTableModel::valueWritten, this, &SectionPage::classifierValueWritten);
    classifierModels_.push_back(model);
    classifierGrids_.push_back(grid);
}

void ClassifierSectionPage::addTotalsSubPage(db::Connection& conn, int form,
                                             const std::vector<GridColumn>& values) {
    // "Итоговые строки": the ordinary rows, named and numbered.
    QWidget* page =
        addSubPage(QStringLiteral("Итоговые строки"), QString::fromUtf8(layout_.totalsLabel));
    GridColumn name;
    name.kind = GridColumn::Kind::RowName;
    name.title = QString::fromUtf8(layout_.totalsNameTitle);
    name.width = layout_.nameWidth;
    name.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    GridColumn number;
    number.kind = GridColumn::Kind::RowNumber;
    number.title = QStringLiteral("№ строки|2");
    // Wide enough for "№ строки" to wrap between its words.
    number.width = 50;
    number.alignment = Qt::AlignCenter;
    std::vector<GridColumn> totalsColumns = {name, number};
    totalsColumns.insert(totalsColumns.end(), values.begin(), values.end());
    totalsModel_ = makeModel(conn);
    totalsModel_->setColumns(totalsColumns);
    // The totals rule looks at the row's displayed number as well as the GR number.
    totalsModel_->setCellRule([section = section_](const DataRow& row, int gr) {
        return totalsCellRule(section, row.rowDisplay, gr);
    });
    // Name and number form the frozen pair. The totals grid takes the section's plain grid name.
    totals_ = makeGrid(QStringLiteral("DBGrid_%1").arg(section_), totalsModel_, 2, false, page);

    const auto appendixColumns = formColumns(conn, form, section_, true);
    // Without appendix columns the totals grid stands alone, and appendixModel_, appendix_ and
    // appendixSplitter_ stay null.
    if (appendixColumns.empty()) {
        page->layout()->addWidget(totals_);
        return;
    }
    // 2.1.3: its appendix rows (one value column) under the totals.
    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->setHandleWidth(8);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(totals_);
    int unusedFrozen = 0;
    // The appendix grid starts from copies of the name and number columns, with its own title and
    // name width.
    std::vector<GridColumn> appendix = {name, number};
    appendix[0].title = QStringLiteral(" |1");
    appendix[0].width = layout_.appendixNameWidth;
    for (GridColumn c : describedColumns(appendixColumns, unusedFrozen))
        appendix.push_back(c);
    appendixModel_ = makeModel(conn);
    appendixModel_->setColumns(appendix);
    appendix_ = makeGrid(QStringLiteral("DBGrid_%1_Appendix").arg(section_), appendixModel_, 2,
                         false, splitter);
    // Reached by a click; Tab stays among the totals.
    appendix_->setFocusPolicy(Qt::ClickFocus);
    splitter->addWidget(appendix_);
    // These are starting sizes only; the first open() of the totals refits them to the totals'
    // rows.
    splitter->setSizes({325, 200});
    appendixSplitter_ = splitter;
    splitter->setStretchFactor(1, 1);
    page->layout()->addWidget(splitter);
}

// Null for an index outside the classifier grids, including the totals tab.
SectionGrid* ClassifierSectionPage::classifierGrid(int page) const {
    return page >= 0 && page < static_cast<int>(classifierGrids_.size())
               ? classifierGrids_[std::size_t(page)]
               : nullptr;
}

// Null on the totals tab, or when no tab is current.
const ClassifierPage* ClassifierSectionPage::currentClassifierPage() const {
    const int page = subPages_->currentIndex();
    return page >= 0 && page < static_cast<int>(layout_.pages.size())
               ? &layout_.pages[std::size_t(page)]
               : nullptr;
}

bool ClassifierSectionPage::onTotalsPage() const {
    return subPages_->currentIndex() == layout_.totalsPage();
}

SectionTableModel* ClassifierSectionPage::classifierModel(int page) const {
    return page >= 0 && page < static_cast<int>(classifierModels_.size())
               ? classifierModels_[std::size_t(page)]
               : nullptr;
}

void ClassifierSectionPage::open(db::Connection& conn, const SectionKey& key) {
    // The current tab decides what is loaded: the totals data, or the rows of that classifier
    // page.
    const int page = subPages_->currentIndex();
    ClassifierPageData data = loadClassifierPage(conn, key, page);
    if (data.totals) {
        // The classifier list is emptied when the totals are shown.
        list_.clear();
        totalsModel_->setRows(key, std::move(data.ordinary.main));
        if (appendixModel_)
            appendixModel_->setRows(key, std::move(data.ordinary.appendix));
        // The first time: the totals show all their rows, the appendix rows
        // have the rest (the header is taller than the described height allowed for).
        if (appendixSplitter_ && !appendixSized_) {
            // Suppose the sizes are 325 + 200 = 525 and the totals need 300: the result is {300,
            // 225}. appendixSized_ is set only when the space sufficed, so a splitter too small
            // (not yet laid out, for example) is tried again at the next open().
            const int total =
                appendixSplitter_->sizes().value(0) + appendixSplitter_->sizes().value(1);
            const int upper = totals_->heightForAllRows();
            if (total > upper) {
                appendixSplitter_->setSizes({upper, total - upper});
                appendixSized_ = true;
            }
        }
        openLiveControl(conn, key, false);
        return;
    }
    // Here the current tab is a classifier page, and its index selects the model directly.
    list_ = std::move(data.list);
    classifierModels_[std::size_t(page)]->setRows(key, std::move(data.classifier));
    openLiveControl(conn, key, true);
}

std::vector<SectionTableModel*> ClassifierSectionPage::modelsOnScreen(bool& classifierRows) const {
    // The totals tab shows ordinary rows; any other tab shows classifier rows.
    classifierRows = !onTotalsPage();
    if (classifierRows) {
        SectionTableModel* model = classifierModel(subPages_->currentIndex());
        // An empty list when no classifier model matches, so updateLiveControl checks nothing and
        // clears every mark.
        return model ? std::vector<SectionTableModel*>{model} : std::vector<SectionTableModel*>{};
    }
    if (appendixModel_)
        return {totalsModel_, appendixModel_};
    return {totalsModel_};
}

void ClassifierSectionPage::clear() {
    for (auto* m : classifierModels_)
        m->clearRows();
    totalsModel_->clearRows();
    if (appendixModel_)
        appendixModel_->clearRows();
}

std::vector<SectionGrid*> ClassifierSectionPage::grids() const {
    // The classifier grids, in tab order, then the totals grid and the appendix grid when there is
    // one.
    std::vector<SectionGrid*> all = classifierGrids_;
    all.push_back(totals_);
    if (appendix_)
        all.push_back(appendix_);
    return all;
}

SectionGrid* ClassifierSectionPage::activeGrid() const {
    const int page = subPages_->currentIndex();
    // A classifier tab gives its own grid. On the totals tab the appendix counts only while it has
    // the focus.
    if (page < static_cast<int>(classifierGrids_.size()))
        return classifierGrids_[std::size_t(page)];
    return appendix_ && appendix_->hasFocus() ? appendix_ : totals_;
}

void ClassifierSectionPage::applyColumnFormats(db::Connection& conn, int form) {
    // The classifier models keep the whole-number or empty formats set at construction; only the
    // totals and appendix models are read anew.
    applyDescribedFormats(totalsModel_, conn, form, section_, false);
    applyDescribedFormats(appendixModel_, conn, form, section_, true);
}

} // namespace lun7::ui
