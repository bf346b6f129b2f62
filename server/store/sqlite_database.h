#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/store/sql_database.h"

struct sqlite3;

namespace vlm::server {

// One connection to a database file, in WAL mode so that another process (an admin command, a
// test) can read and write while the server runs.
class SqliteDatabase : public SqlDatabase {
public:
    // With `claimsPath`, a second database file is attached as "claims", for rows that outlive
    // no server (the claims of uploads in progress): written without syncing, as a crash ends
    // them anyway, so that they cost an upload no wait for the disk.
    explicit SqliteDatabase(const std::string& path, const std::string& claimsPath = "");

    SqlDialect Dialect() const override { return SqlDialect::kSqlite; }
    void Execute(const char* sql) override;
    std::unique_ptr<SqlStatement> PrepareStatement(std::string_view sql) override;
    void Begin() override { Execute("BEGIN IMMEDIATE"); }
    const char* LockRows() const override { return ""; }
    const char* ClockSeconds() const override { return "CAST(strftime('%s', 'now') AS INTEGER)"; }

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace vlm::server
