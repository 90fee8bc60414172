#pragma once

#include "ControlModel.h"

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

class QAction;
class QRect;
class QToolBar;

namespace lun7::db {
class Connection;
struct RowSet;
} // namespace lun7::db

namespace lun7::ui {

class ReportPreview;
class EntryHighlight;

// The control protocol at the bottom of the main window: a tool bar (print,
// export to a text file, export to PDF, close) over the preview of the
// protocol laid out by the layout file "RezultProverka.fr3" of the program
// folder, with the entries of the stored query Q_Err_Rep as its data source
// "T_Control". Each printed entry leads to its cell: a double click on it, or
// Enter on the current one (a click or the Up and Down keys choose it, and a
// frame shows it), tells the window which entry it is.
class ProtocolPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kLayoutFile = "RezultProverka.fr3";
    static constexpr const char* kDataSource = "T_Control";

    explicit ProtocolPanel(QWidget* parent = nullptr);

    // Reads the protocol of the institution and form (Q_Err_Rep) and lays it
    // out with the layout file of programDir. True, and the panel shown, when
    // the protocol has entries; false, and the panel cleared and hidden, when
    // it has none (the layout is then not read). Throws std::runtime_error
    // with the user's message when the layout file is missing or broken, and
    // db::DbError when the query fails; the panel keeps what it showed then.
    bool showProtocol(db::Connection& conn, const std::filesystem::path& programDir,
                      std::int64_t institution, int form);
    // The same for the protocol of every institution (Q_Err_Rep_All_OU), as
    // the output commands show it when they refuse a package.
    bool showProtocolOfAll(db::Connection& conn, const std::filesystem::path& programDir, int form);
    // Empties the preview and forgets the protocol.
    void clear();
    bool hasProtocol() const;

    // The protocol as a text file (UTF-8) / as a PDF file; false when the file
    // cannot be written or there is no protocol. Nothing is opened.
    bool exportText(const QString& path) const;
    bool exportPdf(const QString& path) const;

    // The entries of the protocol shown, in the order printed; empty when
    // none is shown or the printed records could not be told apart.
    const control::Protocol& entries() const { return entries_; }
    // The entry chosen (framed), -1 when none.
    int currentEntry() const { return current_; }
    // Chooses an entry and scrolls it into view (-1: none).
    void setCurrentEntry(int index);
    // The entry printed under a point of the preview's viewport; -1 when none.
    int entryAt(const QPoint& viewportPoint) const;
    // Where an entry is printed in the preview's viewport (its first lines);
    // empty when it is not printed.
    QRect entryRect(int index) const;
    // Tells the window to lead to the entry's cell.
    void activateEntry(int index);

    ReportPreview* preview() const { return preview_; }
    QToolBar* toolBar() const { return toolBar_; }
    QAction* printAction() const { return print_; }
    QAction* exportTextAction() const { return exportText_; }
    QAction* exportPdfAction() const { return exportPdf_; }
    QAction* closeAction() const { return close_; }

signals:
    // "Закрыть" was pressed: the panel has hidden and cleared itself; the
    // main window hides the splitter above it.
    void closeRequested();
    // An entry was double-clicked, or Enter pressed on it.
    void entryActivated(const control::ErrorEntry& entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool showRows(const db::RowSet& rows, const std::filesystem::path& programDir,
                  control::Protocol entries);
    // Which placed lines print which entry (the lines of its band, between
    // its "Формула контроля: " line and the next heading or entry).
    void mapEntries(const db::RowSet& rows);
    // An entry's band on a sheet in millimetres, as wide as the text area.
    struct EntryArea {
        int entry = 0;
        int page = 0;
        double x = 0, y = 0, width = 0, height = 0;
    };
    QRect areaInViewport(const EntryArea& area) const;
    friend class EntryHighlight;
    void printClick();
    void exportTextClick();
    void exportPdfClick();
    void closeClick();
    // Where an export is offered by default: beside the program.
    QString defaultPath(const char* name) const;
    void updateActions();

    QToolBar* toolBar_ = nullptr;
    QAction* print_ = nullptr;
    QAction* exportText_ = nullptr;
    QAction* exportPdf_ = nullptr;
    QAction* close_ = nullptr;
    ReportPreview* preview_ = nullptr;
    std::filesystem::path programDir_;
    control::Protocol entries_;
    std::vector<EntryArea> areas_;
    int current_ = -1;
    EntryHighlight* highlight_ = nullptr;
};

} // namespace lun7::ui
