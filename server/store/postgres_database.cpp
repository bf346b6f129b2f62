#include "server/store/postgres_database.h"

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "server/base/server_log.h"

namespace vlm::server {
namespace {

// How long the outcome of a transaction whose COMMIT lost its answer is asked for while it is
// still under way (its session may not have seen its connection end yet), and how often.
constexpr auto kOutcomeWait = std::chrono::seconds(10);
constexpr auto kOutcomePoll = std::chrono::milliseconds(100);

// Type ids of the parameters (pg_type): every number is a bigint, every byte string a bytea.
constexpr Oid kInt8 = 20;
constexpr Oid kBytea = 17;

std::string Reason(PGconn* connection) {
    std::string text = connection ? PQerrorMessage(connection) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

struct ResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

std::string_view StateOf(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

// Whether the server aborted the statement's transaction for running into another one: a
// deadlock (40P01) or a serialization failure (40001).
bool IsConflict(const PGresult* result) {
    const auto state = StateOf(result);
    return state == "40P01" || state == "40001";
}

// Whether the statement ended at a time-out of the session: its lock (55P03) or its own (57014).
bool IsTimeOut(const PGresult* result) {
    const auto state = StateOf(result);
    return state == "55P03" || state == "57014";
}

// The result, or StorageError (TransactionConflict for a conflict) with the server's reason.
Result Checked(PGconn* connection, PGresult* raw, std::string_view what) {
    Result result(raw);
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string reason = result ? PQresultErrorMessage(result.get()) : Reason(connection);
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        reason = std::string(what) + ": " + reason;
        if (IsConflict(result.get())) throw TransactionConflict(reason);
        if (IsTimeOut(result.get())) throw DatabaseBusy(reason);
        throw StorageError(reason);
    }
    return result;
}

// The store writes parameters as `?`; PostgreSQL numbers them ($1, $2, ...).
std::string NumberedParameters(std::string_view sql) {
    std::string numbered;
    int next = 1;
    for (const char c : sql) {
        if (c == '?') {
            numbered += "$" + std::to_string(next++);
        } else {
            numbered += c;
        }
    }
    return numbered;
}

// Runs at the first Step with the parameters bound; the rows come back whole, as text (bytea as
// its escaped text, unescaped on reading).
class PostgresStatement : public SqlStatement {
public:
    PostgresStatement(PGconn* connection, std::string_view sql)
        : connection_(connection), sql_(NumberedParameters(sql)) {}

    void BindInt(int index, int64_t value) override {
        Parameter(index) = {std::to_string(value), kInt8, 0};
    }
    void BindBytes(int index, std::string_view bytes) override {
        Parameter(index) = {std::string(bytes), kBytea, 1};
    }
    bool Step() override {
        if (!result_) Run();
        return ++row_ < PQntuples(result_.get());
    }
    int64_t Int(int column) const override {
        if (PQgetisnull(result_.get(), row_, column)) return 0;
        // A sum beyond the range stops at its end, as the store's own arithmetic does.
        return std::strtoll(PQgetvalue(result_.get(), row_, column), nullptr, 10);
    }
    std::string Bytes(int column) const override {
        if (PQgetisnull(result_.get(), row_, column)) return {};
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row_, column)),
            &length);
        if (!bytes) throw StorageError("read a byte string: out of memory");
        std::string text(reinterpret_cast<const char*>(bytes), length);
        PQfreemem(bytes);
        return text;
    }

private:
    struct Value {
        std::string bytes;
        Oid type = kInt8;
        int format = 0;  // 0 text, 1 binary
    };
    Value& Parameter(int index) {
        if (static_cast<size_t>(index) > parameters_.size()) parameters_.resize(index);
        return parameters_[index - 1];
    }
    void Run() {
        std::vector<Oid> types;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const auto& parameter : parameters_) {
            types.push_back(parameter.type);
            values.push_back(parameter.bytes.data());
            lengths.push_back(static_cast<int>(parameter.bytes.size()));
            formats.push_back(parameter.format);
        }
        result_ =
            Checked(connection_,
                    PQexecParams(connection_, sql_.c_str(), static_cast<int>(values.size()),
                                 types.data(), values.data(), lengths.data(), formats.data(), 0),
                    "query");
    }

    PGconn* connection_;
    std::string sql_;
    std::vector<Value> parameters_;
    Result result_;
    int row_ = -1;
};

}  // namespace

void PostgresDatabase::Closer::operator()(PGconn* connection) const { PQfinish(connection); }

PostgresDatabase::PostgresDatabase(const std::string& connection) {
    // The connection string comes last, so that what it says wins over these defaults. The
    // session's settings go with every connection made again, too.
    const char* keywords[] = {"connect_timeout",  "keepalives",
                              "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout",
                              "application_name", "options",
                              "dbname",           nullptr};
    const char* values[] = {"10",
                            "1",
                            "10",
                            "5",
                            "3",
                            "30000",
                            "vlm-server",
                            "-c client_min_messages=warning -c lock_timeout=5s "
                            "-c statement_timeout=30s -c idle_in_transaction_session_timeout=60s",
                            connection.c_str(),
                            nullptr};
    connection_.reset(PQconnectdbParams(keywords, values, 1));
    if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) {
        throw StorageError("cannot connect to the database: " + Reason(connection_.get()));
    }
}

PGconn* PostgresDatabase::Connection() {
    PGconn* connection = connection_.get();
    if (PQstatus(connection) == CONNECTION_OK) return connection;
    if (inTransaction_)
        throw StorageError("lost the connection to the database: " + Reason(connection));
    PQreset(connection);
    if (PQstatus(connection) != CONNECTION_OK) {
        throw StorageError("cannot connect to the database again: " + Reason(connection));
    }
    return connection;
}

void PostgresDatabase::Execute(const char* sql) {
    PGconn* connection = Connection();
    Checked(connection, PQexec(connection, sql), "execute");
}

std::unique_ptr<SqlStatement> PostgresDatabase::PrepareStatement(std::string_view sql) {
    return std::make_unique<PostgresStatement>(Connection(), sql);
}

void PostgresDatabase::Begin() {
    PGconn* connection = Connection();
    // The transaction's id, in the same round trip: should the answer to its COMMIT be lost, its
    // outcome is asked for by it.
    const Result result =
        Checked(connection, PQexec(connection, "BEGIN; SELECT txid_current()"), "begin");
    transactionId_ = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    inTransaction_ = true;
}

void PostgresDatabase::Commit() {
    // Never on a connection made again: there, COMMIT would find nothing to commit and succeed. A
    // connection found lost here never sent the COMMIT: the server rolls the transaction back.
    PGconn* connection = nullptr;
    try {
        connection = Connection();
    } catch (const StorageError&) {
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
    Result result(PQexec(connection, "COMMIT"));
    if (PQstatus(connection) != CONNECTION_OK) {
        // The COMMIT may have reached the server, and committed, before the connection broke.
        const std::string reason = "commit: lost the connection (" + Reason(connection) + ")";
        switch (OutcomeOf(transactionId_)) {
            case Outcome::kCommitted:
                LogLine(reason + "; the transaction had committed");
                return;
            case Outcome::kRolledBack:
                throw StorageError(reason + "; the transaction was rolled back");
            case Outcome::kUnknown:
                throw CommitOutcomeUnknown(reason +
                                           "; whether the transaction committed is unknown");
        }
    }
    result = Checked(connection, result.release(), "commit");
    // A transaction that failed ends in a ROLLBACK, even when asked to commit.
    if (std::string_view(PQcmdStatus(result.get())) != "COMMIT") {
        throw StorageError("commit: the transaction was rolled back");
    }
}

PostgresDatabase::Outcome PostgresDatabase::OutcomeOf(int64_t id) {
    const auto deadline = std::chrono::steady_clock::now() + kOutcomeWait;
    for (;;) {
        try {
            auto query = Prepare(
                "SELECT CASE txid_status(?) WHEN 'committed' THEN 1 WHEN 'aborted' THEN 2 "
                "WHEN 'in progress' THEN 3 ELSE 0 END");
            query.Bind(1, id).Step();
            switch (query.Int(0)) {
                case 1:
                    return Outcome::kCommitted;
                case 2:
                    return Outcome::kRolledBack;
                case 3:
                    break;  // its session has not ended yet
                default:
                    return Outcome::kUnknown;  // too old to be known
            }
        } catch (const StorageError& error) {
            LogLine(std::string("cannot ask whether a transaction committed: ") + error.what());
        }
        if (std::chrono::steady_clock::now() >= deadline) return Outcome::kUnknown;
        std::this_thread::sleep_for(kOutcomePoll);
    }
}

void PostgresDatabase::Rollback() {
    inTransaction_ = false;
    // Nothing to roll back on a connection made again (after a lost COMMIT answer, say).
    PGconn* connection = connection_.get();
    if (PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) != PQTRANS_IDLE) {
        Execute("ROLLBACK");
    }
}

}  // namespace vlm::server
