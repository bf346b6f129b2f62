/*
 * TcpRelay's constructor starts an accept thread that checks every 20 ms whether the relay is
 * stopping. For each accepted client it connects to the target and hands both sockets to the
 * proxy's factory, whose RelayedConnection runs its own task threads through Serve. The relay's
 * connection list is guarded by its mutex. Finished connections are joined and dropped on the next
 * accept, and the destructor stops the loop, breaks the remaining connections and joins them.
 */
#include "support/tcp_relay.h"

#include <stdexcept>

namespace vlm::test {

RelayedConnection::RelayedConnection(UniqueSocket client, UniqueSocket server)
    : client_(std::move(client)), server_(std::move(server)) {}

void RelayedConnection::Break() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (client_.Valid()) ShutdownSocket(client_.Get());
    if (server_.Valid()) ShutdownSocket(server_.Get());
}

void RelayedConnection::Serve(std::vector<std::function<void()>> tasks) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The count is set under the mutex before any thread starts, and each thread takes the same
    // mutex before counting down. So a task that returns at once cannot bring the count to zero
    // while others are still being started.
    running_ = tasks.size();
    for (auto& task : tasks) {
        threads_.emplace_back([this, task = std::move(task)] {
            task();
            std::lock_guard<std::mutex> guard(mutex_);
            // Only the last thread to finish closes the sockets, so client() and server() stay
            // open while any task of the connection runs.
            if (--running_ > 0) return;
            client_.Reset();
            server_.Reset();
        });
    }
}

bool RelayedConnection::Finished() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_ == 0;
}

void RelayedConnection::Join() {
    for (std::thread& thread : threads_) thread.join();
}

TcpRelay::TcpRelay(uint16_t listenPort, int backlog, std::string targetHost, uint16_t targetPort,
                   MakeConnection make)
    : listener_(backlog, listenPort),
      targetHost_(std::move(targetHost)),
      targetPort_(targetPort),
      make_(std::move(make)) {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TcpRelay::~TcpRelay() {
    // Setting stopping_ ends the accept loop within one 20 ms wait. The thread is joined before
    // mutex_ is taken because the loop takes mutex_ itself when it adds a connection.
    stopping_ = true;
    acceptThread_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    // Breaking first makes threads blocked on their sockets return, so the joins in Reap(true) can
    // finish.
    for (const auto& connection : connections_) connection->Break();
    Reap(true);
}

void TcpRelay::AcceptLoop() {
    // How often the loop looks whether the relay is stopping.
    constexpr int kStopCheckMs = 20;
    while (!stopping_) {
        // The timeout exists only so that stopping_ is looked at again; a client that is not yet
        // waiting just goes round the loop.
        if (!WaitReadable(listener_.socket(), kStopCheckMs)) continue;
        UniqueSocket client = listener_.Accept();
        if (!client.Valid()) continue;
        UniqueSocket server;
        try {
            server = ConnectTo(targetHost_, targetPort_);
        } catch (const std::runtime_error&) {
            // The client meets the refusal as a connection closed before any byte.
            continue;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Finished connections go, so that a long run does not pile up threads.
        Reap(false);
        connections_.push_back(make_(std::move(client), std::move(server)));
    }
}

void TcpRelay::Reap(bool everyOne) {
    // Finished takes each connection's own mutex, not the relay's, so calling it here with mutex_
    // held does not deadlock.
    std::erase_if(connections_, [everyOne](const std::unique_ptr<RelayedConnection>& connection) {
        if (!everyOne && !connection->Finished()) return false;
        connection->Join();
        return true;
    });
}

}  // namespace vlm::test
