/*
 * Stands between the server under test and PostgreSQL. The constructor starts a TcpRelay to the
 * database's port and rewrites the connection string to point at it. Each relayed connection
 * registers with PostgresRelay. Its pumps report client bytes to SawRequest and ask KeepsAnswer
 * before forwarding server bytes. Every decision is taken under mutex_.
 */
#include "postgres_relay.h"

#include <sys/socket.h>

#include <stdexcept>

namespace vlm::test {
namespace {

// "postgresql://vlm@127.0.0.1:PORT/NAME": where the host and port are, and the port.
struct Address {
    size_t hostAt, pathAt;
    uint16_t port;
};
Address AddressOf(const std::string& database) {
    const size_t hostAt = database.find('@') + 1;
    const size_t pathAt = database.find('/', hostAt);
    const size_t colon = database.rfind(':', pathAt);
    if (hostAt == 0 || pathAt == std::string::npos || colon < hostAt) {
        throw std::runtime_error("relay: not a test database: " + database);
    }
    return {hostAt, pathAt,
            static_cast<uint16_t>(std::stoi(database.substr(colon + 1, pathAt - colon - 1)))};
}

// The simple query a COMMIT goes as: "Q", its length, the text and its end.
constexpr char kCommitQuery[] = "COMMIT";

}  // namespace

// Forwards each way on a thread of its own; whichever side ends or fails ends both.
class PostgresRelay::Connection : public RelayedConnection {
public:
    Connection(UniqueSocket client, UniqueSocket server, PostgresRelay& relay)
        : RelayedConnection(std::move(client), std::move(server)), relay_(relay) {
        // Registers even when refused, so the destructor's Closed has an entry to erase.
        if (!relay_.Opened(*this)) {
            Serve({[this] { Break(); }});
            return;
        }
        Serve({[this] { Pump(true); }, [this] { Pump(false); }});
    }
    ~Connection() override { relay_.Closed(*this); }

private:
    // Client bytes reach SawRequest before being sent on. Server chunks go on only while
    // KeepsAnswer agrees, so a lost answer never reaches the client though the database has
    // committed.
    void Pump(bool request) {
        const int from = request ? client() : server();
        const int to = request ? server() : client();
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            const std::string bytes(buffer, static_cast<size_t>(got));
            if (request) {
                relay_.SawRequest(*this, bytes);
            } else if (!relay_.KeepsAnswer(*this)) {
                break;
            }
            if (!SendAll(to, bytes)) break;
        }
        Break();
    }

    PostgresRelay& relay_;
};

PostgresRelay::PostgresRelay(const std::string& database) {
    const Address address = AddressOf(database);
    relay_ = std::make_unique<TcpRelay>(
        0, 16, "127.0.0.1", address.port, [this](UniqueSocket client, UniqueSocket server) {
            return std::make_unique<Connection>(std::move(client), std::move(server), *this);
        });
    // Keeps scheme, user and database name, replacing only host and port with the relay's address.
    throughRelay_ =
        database.substr(0, address.hostAt) + relay_->address() + database.substr(address.pathAt);
}

void PostgresRelay::LoseCommitAnswerAfter(const std::string& marker, bool thenUnreachable) {
    const std::lock_guard<std::mutex> hold(mutex_);
    marker_ = marker;
    // Forgetting the last arming's connection and commit flag lets the new marker match any
    // connection.
    marked_ = nullptr;
    commitSent_ = false;
    thenUnreachable_ = thenUnreachable;
}

void PostgresRelay::SetReachable(bool reachable) {
    const std::lock_guard<std::mutex> hold(mutex_);
    reachable_ = reachable;
    if (reachable) return;
    // Connections opened from now on are refused by Opened. Those already open are broken here,
    // under the lock that keeps Closed from changing open_ meanwhile.
    for (Connection* connection : open_) connection->Break();
}

bool PostgresRelay::Opened(Connection& connection) {
    const std::lock_guard<std::mutex> hold(mutex_);
    open_.insert(&connection);
    return reachable_;
}

void PostgresRelay::Closed(Connection& connection) {
    const std::lock_guard<std::mutex> hold(mutex_);
    open_.erase(&connection);
}

void PostgresRelay::SawRequest(Connection& connection, const std::string& bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (marker_.empty()) return;
    // A statement goes whole in one send of libpq, and so does a COMMIT.
    if (!marked_ && bytes.find(marker_) != std::string::npos) marked_ = &connection;
    // Only the marked connection's COMMIT counts; a chunk holding both the marker and COMMIT arms
    // and triggers at once.
    if (marked_ == &connection && bytes.find(kCommitQuery) != std::string::npos) {
        commitSent_ = true;
    }
}

bool PostgresRelay::KeepsAnswer(Connection& connection) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (marker_.empty() || marked_ != &connection || !commitSent_) return true;
    // Clearing the marker disarms, so only the first answer chunk after the COMMIT is lost.
    // Unreachability refuses later connections; this one ends as its pump breaks.
    marker_.clear();
    ++lost_;
    if (thenUnreachable_) reachable_ = false;
    return false;
}

}  // namespace vlm::test
