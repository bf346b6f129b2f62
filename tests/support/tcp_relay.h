#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace vlm::test {

// One connection through a TcpRelay: the client's socket and the server's, served by threads of
// the proxy that made it. A proxy derives its connection from this, keeps there what it needs
// per connection and starts its threads with Serve at the end of its constructor.
class RelayedConnection {
public:
    RelayedConnection(UniqueSocket client, UniqueSocket server);
    virtual ~RelayedConnection() = default;
    RelayedConnection(const RelayedConnection&) = delete;
    RelayedConnection& operator=(const RelayedConnection&) = delete;

    // Both sockets, open while a thread of the connection runs.
    NativeSocket client() const { return client_.Get(); }
    NativeSocket server() const { return server_.Get(); }

    // Shuts both sockets down: every wait, read and send on them ends at once and both peers
    // see the connection end. A proxy whose threads also wait on state of their own ends those
    // waits too. The relay breaks every connection left when it stops.
    virtual void Break();

protected:
    // Serves the connection with one thread per task; once every task has returned, both
    // sockets close. Called once.
    void Serve(std::vector<std::function<void()>> tasks);

private:
    friend class TcpRelay;
    bool Finished() const;
    void Join();

    mutable std::mutex mutex_;
    UniqueSocket client_;
    UniqueSocket server_;
    size_t running_ = 0;
    std::vector<std::thread> threads_;
};

// What every TCP proxy of the tests and benchmarks shares: it listens on a loopback port,
// connects each client to the target and hands both sockets to the proxy, which makes a
// RelayedConnection of them. A client whose target cannot be reached sees its connection closed
// before any byte. Connections whose threads have all ended go at the next accept; the
// destructor breaks the others and waits for their threads, so a proxy declares its relay as
// its last member.
class TcpRelay {
public:
    using MakeConnection =
        std::function<std::unique_ptr<RelayedConnection>(UniqueSocket client, UniqueSocket server)>;

    // Listens on `listenPort` (0: a free port) with room for `backlog` clients waiting to be
    // accepted, and relays to `targetHost`:`targetPort` (a name or a numeric address). Throws
    // std::runtime_error with the reason when it cannot listen.
    TcpRelay(uint16_t listenPort, int backlog, std::string targetHost, uint16_t targetPort,
             MakeConnection make);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    uint16_t port() const { return listener_.port(); }
    // "127.0.0.1:<port>".
    std::string address() const { return listener_.address(); }

private:
    void AcceptLoop();
    // Lets go the connections whose threads have all ended (every one when `everyOne`, waiting
    // for its threads); with mutex_ held.
    void Reap(bool everyOne);

    LoopbackListener listener_;
    std::string targetHost_;
    uint16_t targetPort_;
    MakeConnection make_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::vector<std::unique_ptr<RelayedConnection>> connections_;
    std::thread acceptThread_;
};

}  // namespace vlm::test
