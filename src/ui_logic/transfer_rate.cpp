/*
 * Estimates the upload speed and the time left from time-stamped byte counts kept over a sliding
 * window. Add keeps the deque trimmed so that one sample at or before the window's start remains.
 * BytesPerSecond divides the bytes by the span between the first and last samples. PaceFor caps
 * that rate at the speed limit and derives the time left from it.
 */
#include "ui_logic/transfer_rate.h"

#include <algorithm>
#include <cmath>

#include "worker/transfer_worker.h"

namespace vlm {

void TransferRate::Add(Clock::time_point at, int64_t done) {
    // A drop in done marks a new run; keeping the old samples would give a negative rate.
    if (!samples_.empty() && done < samples_.back().done) samples_.clear();
    // A sample no later than the last one replaces its count, so times stay strictly increasing.
    if (!samples_.empty() && at <= samples_.back().at) {
        samples_.back().done = done;
        return;
    }
    samples_.push_back({at, done});
    // One sample at or before the window's start stays, so that the rate covers the whole window.
    while (samples_.size() >= 2 && samples_[1].at <= at - kWindow) samples_.pop_front();
}

std::optional<double> TransferRate::BytesPerSecond() const {
    if (samples_.size() < 2) return std::nullopt;
    const Clock::duration span = samples_.back().at - samples_.front().at;
    if (span < kShortestSpan) return std::nullopt;
    return static_cast<double>(samples_.back().done - samples_.front().done) /
           std::chrono::duration<double>(span).count();
}

TransferPace TransferRate::PaceFor(int64_t remaining, int64_t limit) const {
    TransferPace pace;
    if (remaining <= 0) return pace;
    pace.bytesPerSecond = BytesPerSecond();
    if (pace.bytesPerSecond && limit > 0)
        pace.bytesPerSecond = std::min(*pace.bytesPerSecond, static_cast<double>(limit));
    if (!pace.bytesPerSecond || *pace.bytesPerSecond <= 0) return pace;
    // Example: 10,000 bytes at 3,000 per second gives ceil(3.33) = 4 seconds. Beyond
    // kLongestTimeLeft the rate is still given, but the time left stays empty.
    const double seconds = std::ceil(static_cast<double>(remaining) / *pace.bytesPerSecond);
    if (seconds <= std::chrono::seconds(kLongestTimeLeft).count())
        pace.timeLeft = std::chrono::seconds(static_cast<int64_t>(seconds));
    return pace;
}

TransferPace FollowRun(TransferRate& rate, TransferRate::Clock::time_point at,
                       const TransferStatus& status) {
    // While counting, no sample is added, but a pace is still computed from the samples already
    // held.
    if (!status.counting) rate.Add(at, status.runBytesDone);
    return rate.PaceFor(status.runBytes - status.runBytesDone, status.speedLimit);
}

}  // namespace vlm
