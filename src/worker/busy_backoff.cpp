/*
 * Paces retries while the server refuses: each refusal's wait doubles, a success resets it, and
 * refusing for too long ends the retries.
 */
#include "worker/busy_backoff.h"

#include <algorithm>

namespace vlm {

void BusyBackoff::GotThrough() {
    std::lock_guard<std::mutex> hold(lock_);
    refusingSince_.reset();
    nextWait_ = kFirstWait;
}

std::optional<std::chrono::milliseconds> BusyBackoff::Refused() {
    std::lock_guard<std::mutex> hold(lock_);
    const Clock::time_point now = now_();
    if (!refusingSince_) refusingSince_ = now;
    if (now - *refusingSince_ > kGiveUpAfter) return std::nullopt;
    const std::chrono::milliseconds wait = nextWait_;
    // Successive waits run 250, 500, 1000, 2000, then 4000 ms each time.
    nextWait_ = std::min(nextWait_ * 2, kLongestWait);
    return wait;
}

}  // namespace vlm
