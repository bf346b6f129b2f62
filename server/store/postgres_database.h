#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/store/sql_database.h"

typedef struct pg_conn PGconn;

namespace vlm::server {

// One connection to a PostgreSQL server, which several vlm-server nodes share. Transactions run
// at READ COMMITTED and lock the rows they depend on; one the server aborts for running into
// another (a deadlock, a serialization failure) throws TransactionConflict, to be run again. A
// connection lost between transactions is made again at the next statement; one lost inside a
// transaction fails it. When the answer to a COMMIT is lost, the transaction's outcome is asked
// for on a new connection: a commit that happened succeeds, one that did not fails, and one whose
// outcome can't be had throws CommitOutcomeUnknown. No session waits without end: a lock is
// waited for 5 s, a statement runs 30 s, a transaction idles 60 s at most (DatabaseBusy for the
// first two), and TCP keepalives find a database that has gone.
class PostgresDatabase : public SqlDatabase {
public:
    // `connection`: any libpq connection string ("postgresql://user@host:5432/db" or
    // "host=... dbname=..."). Throws StorageError with libpq's reason when it cannot connect.
    explicit PostgresDatabase(const std::string& connection);

    SqlDialect Dialect() const override { return SqlDialect::kPostgres; }
    void Execute(const char* sql) override;
    std::unique_ptr<SqlStatement> PrepareStatement(std::string_view sql) override;
    void Begin() override;
    void Commit() override;
    void Rollback() override;
    const char* LockRows() const override { return " FOR UPDATE"; }
    const char* ClockSeconds() const override {
        return "CAST(EXTRACT(EPOCH FROM clock_timestamp()) AS BIGINT)";
    }

private:
    enum class Outcome { kCommitted, kRolledBack, kUnknown };

    // A usable connection, made again when it was lost outside a transaction.
    PGconn* Connection();
    // After the answer to the COMMIT of transaction `id` was lost: how the transaction ended,
    // asked on a new connection, waiting a little while it is still under way.
    Outcome OutcomeOf(int64_t id);

    struct Closer {
        void operator()(PGconn* connection) const;
    };
    std::unique_ptr<PGconn, Closer> connection_;
    bool inTransaction_ = false;
    int64_t transactionId_ = 0;  // of the transaction under way
};

}  // namespace vlm::server
