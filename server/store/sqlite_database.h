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
    explicit SqliteDatabase(const std::string& path);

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
