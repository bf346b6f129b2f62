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

}  // namespace vlm::server
