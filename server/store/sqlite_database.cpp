/*
 * Implements SqlDatabase on SQLite: a connection opened in WAL mode with a busy time-out and,
 * given a claims path, a second database file attached as claims. Its statements wrap
 * sqlite3_stmt, with byte strings bound and read as blobs. Each failing SQLite call goes through
 * Fail, which throws DatabaseBusy for SQLITE_BUSY and StorageError otherwise.
 */
#include "server/store/sqlite_database.h"

#include <sqlite3.h>

namespace vlm::server {
namespace {

// How long a call waits for another connection's lock before SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    // Adds SQLite's last error text; with no handle, "out of memory" instead.
    const std::string reason =
        std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // Another process held the database beyond the busy time-out.
    if (db && sqlite3_errcode(db) == SQLITE_BUSY) throw DatabaseBusy(reason);
    throw StorageError(reason);
}

// Byte strings are BLOBs, so that any byte survives unchanged.
class SqliteStatement : public SqlStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
        // The length is passed, so `sql` needs no terminating NUL; anything after the first
        // statement is ignored.
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK) {
            Fail(db, "prepare");
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void BindInt(int index, int64_t value) override {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
    }
    void BindBytes(int index, std::string_view bytes) override {
        // A zero-length blob must still be a blob, not NULL: give SQLite a valid pointer.
        const char* data = bytes.empty() ? "" : bytes.data();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end once the call returns.
        if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
            Fail(db_, "bind");
        }
    }
    bool Step() override {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail(db_, "step");
    }
    int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
    std::string Bytes(int column) const override {
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        // A NULL column, like an empty blob, reads as an empty string.
        return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                    : std::string();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

void SqliteDatabase::Closer::operator()(sqlite3* db) const { sqlite3_close(db); }

SqliteDatabase::SqliteDatabase(const std::string& path, const std::string& claimsPath) {
    sqlite3* db = nullptr;
    // NOMUTEX: the connection does no locking of its own; one thread at a time must use it.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    db_.reset(db);  // the handle exists even on failure and holds the reason
    if (rc != SQLITE_OK) Fail(db, "open " + path);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Foreign keys are off in SQLite unless each connection turns them on; FULL syncs at each
    // commit.
    Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    if (!claimsPath.empty()) {
        SqliteStatement attach(db, "ATTACH DATABASE ? AS claims");
        attach.BindBytes(1, claimsPath);
        attach.Step();
        // Commits to the attached claims file are not synced to disk.
        Execute("PRAGMA claims.journal_mode=WAL; PRAGMA claims.synchronous=OFF;");
    }
}

void SqliteDatabase::Execute(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail(db_.get(), "execute");
    }
}

std::unique_ptr<SqlStatement> SqliteDatabase::PrepareStatement(std::string_view sql) {
    return std::make_unique<SqliteStatement>(db_.get(), sql);
}

}  // namespace vlm::server
