#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vlm::server {

// A failed SQLite call; the message carries SQLite's own text.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement. Byte strings (names, logins, digests) are bound and read as BLOBs so
// that any byte survives unchanged.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQL.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view bytes);
    // True while a row is available; false when the statement is done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    int64_t Int(int column) const;
    std::string Bytes(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One connection to a database file, in WAL mode so that another process (an admin command, a
// test) can read and write while the server runs.
class Database {
public:
    explicit Database(const std::string& path);

    // Runs one or more statements that return no rows.
    void Execute(const char* sql);
    Statement Prepare(std::string_view sql) { return Statement(db_.get(), sql); }
    int64_t LastInsertId() const;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

// BEGIN IMMEDIATE on construction; rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace vlm::server
