#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>

class QAction;
class QToolBar;

namespace lun7::db {
class Connection;
struct RowSet;
} // namespace lun7::db

namespace lun7::ui {

class ReportPreview;

// The control protocol at the bottom of the main window: a tool bar (print,
// export to a text file, export to PDF, close) over the preview of the
// protocol laid out by the layout file "RezultProverka.fr3" of the program
// folder, with the entries of the stored query Q_Err_Rep as its data source
// "T_Control".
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

private:
    bool showRows(const db::RowSet& rows, const std::filesystem::path& programDir);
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
};

} // namespace lun7::ui
