#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace vlm {

// Holds an upload's bytes back to a speed shared by all its connections. A client reserves each
// piece before it sends it, never a piece larger than PieceSize(), and waits as long as the
// reservation says, so that no connection idles long enough between pieces for the server to
// give up on it.
class SendPacer {
public:
    virtual ~SendPacer() = default;
    // The most bytes to send on one reservation.
    virtual size_t PieceSize() const = 0;
    // Grants `bytes` and says how long from now the caller must wait before sending them.
    virtual std::chrono::nanoseconds Reserve(size_t bytes) = 0;
    // Waits `span`; returns false as soon as `cancelled` is set while it waits.
    virtual bool Wait(std::chrono::nanoseconds span, const std::atomic<bool>& cancelled) = 0;
};

}  // namespace vlm
