#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "support/tcp_relay.h"

namespace vlm::test {

// The network between vlm-server and the test's PostgreSQL: a TCP relay that forwards the
// database's connections and can fail them as a network does.
class PostgresRelay {
public:
    // Relays to the server of `database`, a connection string of TestPostgres.
    explicit PostgresRelay(const std::string& database);
    PostgresRelay(const PostgresRelay&) = delete;
    PostgresRelay& operator=(const PostgresRelay&) = delete;

    // The same database, reached through the relay.
    const std::string& Database() const { return throughRelay_; }

    // Arms one loss: on the first connection that sends a statement containing `marker`, the
    // answer to the COMMIT that follows is lost, the connection breaking as it arrives (after the
    // database has committed); with `thenUnreachable`, the database is unreachable from then on.
    void LoseCommitAnswerAfter(const std::string& marker, bool thenUnreachable = false);
    // Answers lost so far.
    int LostAnswers() const { return lost_; }
    // Unreachable, every connection breaks and every new one is closed at once; else the
    // database is reached again.
    void SetReachable(bool reachable);

private:
    class Connection;
    friend class Connection;

    // What a connection's client sent; false when the answer to come is to be lost.
    void SawRequest(Connection& connection, const std::string& bytes);
    bool KeepsAnswer(Connection& connection);
    // A connection starts (false: it is to end at once) or ends.
    bool Opened(Connection& connection);
    void Closed(Connection& connection);

    std::string throughRelay_;
    std::mutex mutex_;
    std::string marker_;  // armed while not empty
    Connection* marked_ = nullptr;
    bool commitSent_ = false;
    bool thenUnreachable_ = false;
    bool reachable_ = true;
    std::set<Connection*> open_;
    std::atomic<int> lost_{0};
    std::unique_ptr<TcpRelay> relay_;  // last: its connections use the state above
};

}  // namespace vlm::test
