#pragma once

#include <string>

namespace lun7::db {

class Connection;

// Scope guard of a unit of work: everything between construction and commit()
// is written together or not at all. The destructor rolls back an uncommitted
// transaction and never throws. Guards nest: an inner guard is a savepoint of
// the outer one. The outermost takes the write lock at once (BEGIN IMMEDIATE),
// so that two connections of the program never deadlock half-way.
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

} // namespace lun7::db
