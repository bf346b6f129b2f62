#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/connection.h"

namespace vlm {

// Holds an exchange on `connection` to one deadline, whatever the peer does: once it has passed,
// the connection is interrupted and every wait on it fails at once. Each wait is bounded by the
// connection's time-out on its own, but a peer that trickles a byte just within it (inside one
// encrypted record, too) would keep the exchange going for ever. Must end before the connection
// is closed.
class ConnectionDeadline {
public:
    ConnectionDeadline(const Connection& connection,
                       std::chrono::steady_clock::time_point deadline);
    ~ConnectionDeadline();
    ConnectionDeadline(const ConnectionDeadline&) = delete;
    ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;  // the exchange ended before the deadline
    std::thread watch_;
};

}  // namespace vlm
