#include "Transaction.h"

#include "Connection.h"

#include <atomic>

namespace lun7::db {

namespace {
std::atomic<unsigned> savepointCounter{0};
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
    if (connection_.inTransaction()) {
        savepoint_ = "lun7_sp" + std::to_string(++savepointCounter);
        connection_.exec("SAVEPOINT " + savepoint_ + ";");
    } else {
        connection_.exec("BEGIN IMMEDIATE;");
    }
}

Transaction::~Transaction() {
    if (!open_ || !connection_.isOpen())
        return;
    try {
        if (savepoint_.empty())
            connection_.exec("ROLLBACK;");
        else
            connection_.exec("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_ + ";");
    } catch (...) {
        // A failed rollback leaves nothing to do here: the engine rolls back the
        // journal when the connection closes or at the next open.
    }
}

void Transaction::commit() {
    if (!open_)
        return;
    if (savepoint_.empty())
        connection_.exec("COMMIT;");
    else
        connection_.exec("RELEASE " + savepoint_ + ";");
    open_ = false;
}

ReadTransaction::ReadTransaction(Connection& connection) : connection_(connection) {
    if (connection_.inTransaction())
        return;
    connection_.exec("BEGIN;");
    own_ = true;
    try {
        connection_.exec("SELECT count(*) FROM sqlite_master;");
    } catch (...) {
        try {
            connection_.exec("ROLLBACK;");
        } catch (...) {
        }
        throw;
    }
}

ReadTransaction::~ReadTransaction() {
    if (!own_ || !connection_.isOpen() || !connection_.inTransaction())
        return;
    try {
        // Nothing was written: ending it only gives the lock back. (COMMIT
        // rather than ROLLBACK, which would abort a statement still reading.)
        connection_.exec("COMMIT;");
    } catch (...) {
        try {
            connection_.exec("ROLLBACK;");
        } catch (...) {
            // Closing the connection ends it.
        }
    }
}

} // namespace lun7::db
