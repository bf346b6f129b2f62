#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/connection.h"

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

    // Connects to "host[:port]" (port 80 when none is given), by name or numeric address.
    // While the connection is slow to come, `cancelled` (when given) is looked at every few
    // milliseconds: once it holds, the attempt ends as failed with ECANCELED. The name lookup
    // itself is not interruptible.
    ConnectResult Connect(const std::string& address, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* cancelled = nullptr);

    // Takes over `fd`, a stream socket that is already connected (one end of a socketpair when
    // a test or a fuzzer plays the peer in the same process), with the same time-out on every
    // send and receive. False (and `fd` closed) when the time-out cannot be set.
    bool Adopt(int fd, std::chrono::milliseconds timeout);

    ssize_t Send(const void* data, size_t length) override;
    // Send holds nothing back.
    bool Flush() override { return true; }
    ssize_t Receive(void* data, size_t length) override;
    bool IsReusable() override;
    int LastError() const override { return lastError_; }
    // Shuts the connection down in both directions and closes it.
    void Close() override;
    void Interrupt() const override;

    // The connected socket (-1 when none), for an encryption layer that reads and writes it
    // itself; the bytes buffered here are then not used.
    int Descriptor() const { return fd_; }

private:
    ssize_t Fail(int error);

    int fd_ = -1;
    int lastError_ = 0;
    std::array<uint8_t, 16384> readBuffer_{};
    size_t readStart_ = 0;
    size_t readEnd_ = 0;
};

}  // namespace vlm
