#pragma once

#include "core/Message.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"

#include <optional>

namespace lun7 {

// The installation in its program folder: owns the program's one database
// connection, shared by every window, and decides at start-up what the first
// window is (setting the database up on the first start).
class Installation {
public:
    explicit Installation(ProgramFolder folder) : folder_(std::move(folder)) {}

    // What start-up leads to.
    enum class Next {
        MainWindow,       // the database is set up (or was just set up from the institution file)
        BranchNameDialog, // a new branch installation: ask for the branch's name
        Quit              // nothing to show but the message; the program ends
    };
    struct Outcome {
        Next next;
        std::optional<Message> message;
    };

    // Opens the database and performs the first-run set-up where the database
    // has no institution yet. Never throws: every failure is an Outcome with
    // its message, and the connection is then closed.
    Outcome start();

    // Closes the connection if open and opens it again (the main window's reload).
    void reconnect();
    void close() noexcept { connection_.close(); }

    db::Connection& connection() noexcept { return connection_; }
    const ProgramFolder& folder() const noexcept { return folder_; }

    // TYPE_DB of T_TYPE_DB (first record; 0 when the table is empty).
    int typeDb();
    // Whether T_INSTITUTION has at least one record.
    bool isSetUp();

private:
    ProgramFolder folder_;
    db::Connection connection_;
};

} // namespace lun7
