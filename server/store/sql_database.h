#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlm::server {

// A failed storage call; the message carries the database's or the system's own text.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transaction the database aborted because it ran into another one (each waited for a lock
// the other held, or their changes could not be put in an order). An ordinary event between
// servers sharing a database: the transaction, run again from its start, can succeed
// (RunTransaction).
class TransactionConflict : public StorageError {
public:
    using StorageError::StorageError;
};

// The database gave up waiting: for a lock that another session held too long, or for a statement
// that took too long. Nothing is wrong with the request; it may go again later (503).
class DatabaseBusy : public StorageError {
public:
    using StorageError::StorageError;
};

// A COMMIT whose answer was lost (the connection broke) and whose outcome could not be found out
// afterwards: the transaction may have committed or not. A caller treats it as both: a row it
// wrote may name a blob, which then stays, for the sweep to remove should no row name it.
class CommitOutcomeUnknown : public StorageError {
public:
    using StorageError::StorageError;
};

// The SQL each database engine spells its own way; everything else the store writes once.
enum class SqlDialect { kSqlite, kPostgres };

// One statement of a database engine. Parameters are written `?` in the SQL and numbered from 1.
// Byte strings (names, logins, digests) are bound and read as binary so that any byte survives
// unchanged.
class SqlStatement {
public:
    virtual ~SqlStatement() = default;
    virtual void BindInt(int index, int64_t value) = 0;
    virtual void BindBytes(int index, std::string_view bytes) = 0;
    // True while a row is available; false when the statement is done.
    virtual bool Step() = 0;
    virtual int64_t Int(int column) const = 0;
    virtual std::string Bytes(int column) const = 0;
};

// A statement as the store uses it: bound in a chain, then run or stepped through.
class Statement {
public:
    explicit Statement(std::unique_ptr<SqlStatement> statement)
        : statement_(std::move(statement)) {}

    Statement& Bind(int index, int64_t value) {
        statement_->BindInt(index, value);
        return *this;
    }
    Statement& Bind(int index, std::string_view bytes) {
        statement_->BindBytes(index, bytes);
        return *this;
    }
    bool Step() { return statement_->Step(); }
    // Runs a statement whose rows, if any, are not needed.
    void Run() {
        while (Step()) {
        }
    }
    int64_t Int(int column) const { return statement_->Int(column); }
    std::string Bytes(int column) const { return statement_->Bytes(column); }

private:
    std::unique_ptr<SqlStatement> statement_;
};

// One connection to the database that holds the accounts, folders and files: SQLite in the data
// folder, or a PostgreSQL server that several nodes share. Not safe for use from two threads at
// once; the store serialises its use.
class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;

    virtual SqlDialect Dialect() const = 0;
    // Runs one or more statements that take no parameters and return no rows.
    virtual void Execute(const char* sql) = 0;
    virtual std::unique_ptr<SqlStatement> PrepareStatement(std::string_view sql) = 0;
    Statement Prepare(std::string_view sql) { return Statement(PrepareStatement(sql)); }
    // Opens a transaction that will write: SQLite takes its write lock at once, so the figures a
    // transaction reads are those it writes against; PostgreSQL's transactions lock the rows
    // they depend on (LockRows).
    virtual void Begin() = 0;
    virtual void Commit() { Execute("COMMIT"); }
    virtual void Rollback() { Execute("ROLLBACK"); }
    // What follows a SELECT that locks the rows it reads until the transaction ends ("" where
    // the transaction already excludes every other writer).
    virtual const char* LockRows() const = 0;
    // An SQL expression for the database's clock in whole seconds since 1970: every node reads
    // one clock, whatever its own says.
    virtual const char* ClockSeconds() const = 0;
};

// A write transaction (SqlDatabase::Begin); rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(SqlDatabase& db) : db_(db) { db_.Begin(); }
    ~Transaction() {
        if (!done_) {
            try {
                db_.Rollback();
            } catch (const StorageError&) {
                // The failure that ends the transaction already undid it.
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit() {
        db_.Commit();
        done_ = true;
    }

private:
    SqlDatabase& db_;
    bool done_ = false;
};

// How many times RunTransaction starts a transaction that keeps running into others.
inline constexpr int kTransactionTries = 5;

// Waits a short random time, longer after each of `conflicts`, so that two transactions that
// ran into each other do not meet again at once.
void PauseAfterConflict(int conflicts);

// Runs `body(transaction)` in a write transaction, which the body commits (or, returning without
// committing, rolls back), and returns what the body returns. A transaction the database aborts
// for a conflict is rolled back and the body run again from its start, after PauseAfterConflict,
// up to kTransactionTries times; the last conflict is thrown. So the body starts with nothing
// from an earlier run: what it finds for later (blobs to remove, ids) lives in its own locals,
// and it changes nothing outside the database before its commit.
template <typename Body>
auto RunTransaction(SqlDatabase& db, Body&& body) {
    for (int conflicts = 1;; ++conflicts) {
        try {
            Transaction transaction(db);
            return body(transaction);
        } catch (const TransactionConflict&) {
            if (conflicts == kTransactionTries) throw;
        }
        PauseAfterConflict(conflicts);
    }
}

}  // namespace vlm::server
