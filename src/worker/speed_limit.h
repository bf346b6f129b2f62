#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "protocol/send_pacer.h"

namespace vlm {

// The time the speed limit reads and waits by; tests replace it with one they move by hand.
class PacingClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~PacingClock() = default;
    virtual TimePoint Now() const = 0;
    virtual void SleepFor(std::chrono::nanoseconds span) = 0;
};

// The steady clock and a real sleep.
PacingClock& SystemPacingClock();

// The upload's speed limit: one token bucket shared by all the transfers of a run, safe to use
// from several threads. Each permission is paid for at the rate in the order it was asked; a
// connection that was idle may send at most kBurst worth of the rate at once, so the bytes sent
// in any span stay within the rate times the span plus that burst.
class SpeedLimit final : public SendPacer {
public:
    // The most a connection sends at once after being idle, as time at the rate.
    static constexpr std::chrono::milliseconds kBurst{50};
    // Pieces are about this much time at the rate: with all transfers at once, each connection
    // still moves every few seconds, well within any server's read time-out.
    static constexpr int64_t kPiecesPerSecond = 8;
    static constexpr size_t kSmallestPiece = 64;
    static constexpr size_t kLargestPiece = 2048;
    // The longest single sleep, so that a cancel is seen promptly.
    static constexpr std::chrono::milliseconds kLongestSleep{20};

    explicit SpeedLimit(PacingClock& clock = SystemPacingClock()) : clock_(clock) {}

    // Bytes per second over all transfers; 0 for no limit. A new rate holds from now on: what
    // was paid for at the old one is not asked again.
    void SetRate(int64_t bytesPerSecond);
    int64_t Rate() const { return rate_.load(); }

    size_t PieceSize() const override;
    // Zero without a limit.
    std::chrono::nanoseconds Reserve(size_t bytes) override;
    // Sleeps in short steps, checking `cancelled` between them.
    bool Wait(std::chrono::nanoseconds span, const std::atomic<bool>& cancelled) override;

private:
    PacingClock& clock_;
    std::atomic<int64_t> rate_{0};
    std::mutex lock_;
    // When every byte granted so far will have been paid for at the rate; guarded by lock_.
    PacingClock::TimePoint paidUntil_{};
};

}  // namespace vlm
