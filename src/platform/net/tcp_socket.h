#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/address_race.h"
#include "platform/net/connect_report.h"
#include "platform/net/connection.h"
#include "platform/deployment_settings.h"
#include "platform/net/socket_api.h"

namespace vlm {

// A blocking TCP stream connection. Every wait (connect, send, receive) is bounded by the
// time-out given to Connect, so a silent peer can never hold the caller forever.
//
// Received bytes pass through a small buffer inside the connection: a caller reading one byte
// at a time costs one system call per buffer fill, and the bytes it has not asked for yet stay
// here for its next Receive exactly as they would have stayed in the kernel.
class TcpSocket final : public Connection {
public:
    enum class ConnectResult {
        kConnected,
        kCreateFailed,   // no socket could be made (LastError says why)
        kConnectFailed,  // the address is unusable, unknown or did not accept in time
    };

    TcpSocket() = default;
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to `endpoint`, by name or numeric address: the addresses `resolver` finds are
    // raced (RaceConnect, IPv6 first), the first to connect wins, all within `timeout`. While
    // the connection is slow to come, `cancelled` (when given) is looked at every few
    // milliseconds: once it holds, the attempt ends as failed with ECANCELED. The name lookup
    // itself is not interruptible. Report() tells how it went.
    ConnectResult Connect(const HostPort& endpoint, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* cancelled = nullptr,
                          const Resolver& resolver = LookUpName);
    // The addresses the last Connect tried, how each ended, and why it failed.
    const ConnectReport& Report() const { return report_; }

    // Takes over `socket`, a stream socket that is already connected (one end of a pair when a
    // test or a fuzzer plays the peer in the same process), with the same time-out on every send
    // and receive. False (and `socket` closed) when the time-out cannot be set.
    bool Adopt(NativeSocket socket, std::chrono::milliseconds timeout);

    ssize_t Send(const void* data, size_t length) override;
    // Send holds nothing back.
    bool Flush() override { return true; }
    ssize_t Receive(void* data, size_t length) override;
    bool IsReusable() override;
    int LastError() const override { return lastError_; }
    // Shuts the connection down in both directions and closes it.
    void Close() override;
    void Interrupt() const override;

    // Reads up to `length` bytes from the socket itself, past the buffer: for an exchange ahead
    // of an encryption layer that reads the socket itself. Waits no later than `deadline`, and
    // ends soon after `cancelled` (when given) holds: -1 with ETIMEDOUT or ECANCELED then.
    ssize_t ReceiveDirect(void* data, size_t length, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<bool>* cancelled);

    // The connected socket (kNoSocket when none), for an encryption layer that reads and writes
    // it itself; the bytes buffered here are then not used.
    NativeSocket Native() const { return socket_; }

private:
    ssize_t Fail(int error);

    NativeSocket socket_ = kNoSocket;
    int lastError_ = 0;
    ConnectReport report_;
    std::array<uint8_t, 16384> readBuffer_{};
    size_t readStart_ = 0;
    size_t readEnd_ = 0;
};

}  // namespace vlm
