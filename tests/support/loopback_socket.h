#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/socket_api.h"

namespace vlm::test {

// Owns one socket and closes it on destruction.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(NativeSocket socket) : socket_(socket) {}
    ~UniqueSocket() { Reset(); }
    UniqueSocket(UniqueSocket&& other) noexcept
        : socket_(std::exchange(other.socket_, kNoSocket)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) {
            Reset();
            socket_ = std::exchange(other.socket_, kNoSocket);
        }
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    NativeSocket Get() const { return socket_; }
    bool Valid() const { return socket_ != kNoSocket; }
    void Reset() {
        if (Valid()) CloseSocket(socket_);
        socket_ = kNoSocket;
    }

private:
    NativeSocket socket_ = kNoSocket;
};

// Where a client connects: one address of a host with its port.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// How many connections the system queues for a LoopbackListener until they are accepted;
// kBoundOnly: the port is bound and never listens, so every connect to it is refused.
using Backlog = std::optional<int>;
inline constexpr Backlog kBoundOnly = std::nullopt;

// A TCP port on 127.0.0.1, held until the object goes. Throws std::runtime_error with the reason
// when the port cannot be had.
class LoopbackListener {
public:
    // Binds `port` (0: a free port, read back) and listens with `backlog`.
    explicit LoopbackListener(Backlog backlog, uint16_t port = 0);

    NativeSocket socket() const { return socket_.Get(); }
    uint16_t port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string address() const;

    // Waits up to `limit` until a connection is queued.
    bool WaitForConnection(std::chrono::milliseconds limit) const;
    // The next queued connection (waits for one); invalid when accepting failed.
    UniqueSocket Accept() const;

private:
    UniqueSocket socket_;
    uint16_t port_ = 0;
};

// A loopback port whose listener's queue is full and never taken from: a further connect to it
// gets no answer at all (the system drops its SYN) until the connecting side gives up. Throws
// std::runtime_error when the queue cannot be filled.
class UnansweredPort {
public:
    UnansweredPort();

    uint16_t port() const { return listener_.port(); }
    // "127.0.0.1:<port>".
    std::string address() const { return listener_.address(); }

private:
    LoopbackListener listener_;
    std::vector<UniqueSocket> queued_;  // the connections that fill the queue
};

// Each address of `host` (a name or a numeric IPv4 or IPv6 address) with `port`; throws
// std::runtime_error when there is none.
std::vector<SocketAddress> ResolveAddresses(const std::string& host, uint16_t port);
// A stream socket for `to`, bound to the numeric local address `from` when given, not yet
// connected; throws std::runtime_error with the reason.
UniqueSocket ClientSocket(const SocketAddress& to, const char* from = nullptr);
// Connects `socket` to `to`; throws std::runtime_error with the reason.
void Connect(const UniqueSocket& socket, const SocketAddress& to);
// A connection to `host`:`port`, each address of the host tried in turn, from `from` when
// given; throws std::runtime_error with the reason the last try failed.
UniqueSocket ConnectTo(const std::string& host, uint16_t port, const char* from = nullptr);

// Sends every byte; false when the connection broke first (never SIGPIPE).
bool SendAll(NativeSocket socket, std::string_view bytes);
// Waits up to `limitMs` (-1: for ever) until `socket` has bytes, an end or a connection to take.
bool WaitReadable(NativeSocket socket, int limitMs);

}  // namespace vlm::test
