#pragma once

#include "LockFile.h"
#include "Value.h"

#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace lun7::db {

class Statement;

// The one connection to an installation's encrypted database file.
//
// The caller gives the file's key (the program's: ProgramFolder::kDatabaseKey).
// Opening an existing file never creates one: a missing or foreign file, or
// one made with another key, is an error that carries the engine's text. Each
// open connection holds the shared lock of the file (LockFile) for as long as
// it is open. The file is kept in rollback journal mode with full
// synchronisation, so that every committed write survives a crash of the
// program or of the machine.
//
// A statement that finds the file held by another connection (a write of
// another program, a read transaction while this one writes) waits for it up
// to kBusyTimeoutMs, from the very first read of open() on; after that it
// fails with a DbError in the user's words (kDatabaseBusy).
class Connection {
public:
    // How long a statement waits for the file held by another connection.
    static constexpr int kBusyTimeoutMs = 5000;

    enum class OpenMode {
        Existing, // the program's mode: the file must be there
        Create    // the database builder's mode: a new file is made
    };

    Connection() = default;
    Connection(const std::string& path, std::string_view key, OpenMode mode = OpenMode::Existing);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const std::string& path, std::string_view key, OpenMode mode = OpenMode::Existing);
    void close() noexcept;
    bool isOpen() const noexcept { return db_ != nullptr; }
    const std::string& path() const noexcept { return path_; }
    // Another wait than kBusyTimeoutMs (0: fail at once), e.g. for a check that
    // must not keep the user waiting.
    void setBusyTimeout(int milliseconds);

    // Runs one or more statements without parameters.
    void exec(std::string_view sql);
    // A statement with ":NAME" parameters, bound by name or by position (see Statement).
    Statement prepare(std::string_view sql);
    // A stored query of the database opened by name (see StoredQuery.h).
    Statement query(std::string_view name);

    int changes() const;
    bool inTransaction() const;

    sqlite3* handle() const noexcept { return db_; }
    // Throws DbError with the engine's current message, prefixed by context if given.
    [[noreturn]] void fail(std::string_view context = {}) const;

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<LockFile> lock_;
    std::string path_;
};

} // namespace lun7::db
