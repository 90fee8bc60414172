#pragma once

#include <string>

namespace lun7::db {

class Connection;

// Scope guard of a unit of work: everything between construction and commit()
// is written together or not at all. The destructor rolls back an uncommitted
// transaction and never throws. Guards nest: an inner guard is a savepoint of
// the outer one. The outermost takes the write lock at once (BEGIN IMMEDIATE),
// so that two connections of the program never deadlock half-way.
//
// Unlike a statement, a guard (this one and ReadTransaction) refers to the
// Connection object itself, since it must see at its end whether the
// connection is still open: the object stays where it is while a guard lives.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& connection_;
    std::string savepoint_; // empty for the outermost guard
    bool open_ = true;
};

// Scope guard of a consistent read over several statements: everything read
// while it lives comes from one state of the database, so a value another
// program changes meanwhile is seen by all of the statements or by none (a
// package's hash and its rows, the control's two loads).
//
// In rollback journal mode the engine holds the shared lock of the file from
// the guard's first read to its end; another connection's write waits for
// that (up to its busy timeout) instead of slipping in between two
// statements. The guard takes the lock at once, so the state is the one of its
// construction. Inside an open transaction (a Transaction, another
// ReadTransaction) it does nothing: that one already holds the lock. Only
// reads belong inside: a write would have to wait for the other readers while
// they wait for it, and the engine refuses it at once.
class ReadTransaction {
public:
    explicit ReadTransaction(Connection& connection);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Connection& connection_;
    bool own_ = false; // began here, ends here
};

} // namespace lun7::db
