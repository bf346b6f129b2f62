/*
 * Paces uploads with one token bucket whose debt is kept as a time point, paidUntil_. Reserve adds
 * each request's cost at the current rate to that point and returns how long the caller must wait.
 * Wait sleeps that span in short steps on the pacing clock, and PieceSize sizes the pieces a
 * sender reserves. SetRate and Reserve change paidUntil_ only under lock_, while the rate is an
 * atomic that PieceSize and the first check in Reserve read without the lock.
 */
#include "worker/speed_limit.h"

#include <algorithm>
#include <thread>

namespace vlm {
namespace {

class SystemClock final : public PacingClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    void SleepFor(std::chrono::nanoseconds span) override { std::this_thread::sleep_for(span); }
};

}  // namespace

PacingClock& SystemPacingClock() {
    // A function-local static is built once, on first call, even if several threads call at the
    // same moment.
    static SystemClock clock;
    return clock;
}

void SpeedLimit::SetRate(int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> guard(lock_);
    // A negative rate is taken as 0, no limit.
    rate_ = std::max<int64_t>(bytesPerSecond, 0);
    // Pulling paidUntil_ back to now drops the backlog granted at the old rate, so the next
    // Reserve starts paying from now.
    paidUntil_ = std::min(paidUntil_, clock_.Now());
}

size_t SpeedLimit::PieceSize() const {
    const int64_t rate = rate_.load();
    // Example: a rate of 1000 gives 1000 / 8 = 125 bytes, 100 gives 12 and is raised to 64, and
    // 100000 is capped at 2048.
    if (rate == 0) return kLargestPiece;
    return std::clamp(static_cast<size_t>(rate / kPiecesPerSecond), kSmallestPiece, kLargestPiece);
}

std::chrono::nanoseconds SpeedLimit::Reserve(size_t bytes) {
    // Fast path without the lock; the rate is read again under the lock because SetRate may have
    // changed it in between.
    if (rate_.load() == 0) return {};
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t rate = rate_.load();
    if (rate == 0) return {};
    const PacingClock::TimePoint now = clock_.Now();
    // Time not used while idle is not saved up: the burst alone may go at once.
    paidUntil_ = std::max(paidUntil_, now) +
                 std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 1'000'000'000 / rate);
    // Example at 1000 bytes per second after idling: 100 bytes cost 100 ms, paidUntil_ becomes now
    // + 100 ms, and the wait is 100 - 50 = 50 ms.
    return std::max(std::chrono::nanoseconds(paidUntil_ - kBurst - now),
                    std::chrono::nanoseconds::zero());
}

bool SpeedLimit::Wait(std::chrono::nanoseconds span, const std::atomic<bool>& cancelled) {
    const PacingClock::TimePoint until = clock_.Now() + span;
    while (!cancelled) {
        const auto left = until - clock_.Now();
        if (left <= std::chrono::nanoseconds::zero()) return true;
        // Example: a 50 ms span sleeps 20, 20 and 10 ms, checking the flag before each sleep.
        clock_.SleepFor(std::min<std::chrono::nanoseconds>(left, kLongestSleep));
    }
    // Reached only when the flag was set before the span ran out.
    return false;
}

}  // namespace vlm
