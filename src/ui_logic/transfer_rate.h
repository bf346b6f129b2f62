#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace vlm {

struct TransferStatus;

// How fast the bytes go and how long the rest will take; either may be unknown.
struct TransferPace {
    std::optional<double> bytesPerSecond;
    std::optional<std::chrono::seconds> timeLeft;
};

// The pace of a run from samples of how many bytes were done when. The rate is taken over the
// last few seconds, so that it follows a change of pace without jumping at every block. The
// caller supplies the time of each sample, which keeps the estimate free of any real clock.
class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    // The span the rate is measured over.
    static constexpr Clock::duration kWindow = std::chrono::seconds(5);
    // The samples must span this much before the rate means anything.
    static constexpr Clock::duration kShortestSpan = std::chrono::seconds(2);
    // Nobody plans by a longer time left; a crawl of a few bytes a second would give absurd ones.
    static constexpr std::chrono::hours kLongestTimeLeft{100};

    // `done` bytes were done by `at`. Fewer than before means a new run: it starts over.
    void Add(Clock::time_point at, int64_t done);

    // Bytes per second; none until the samples span kShortestSpan.
    std::optional<double> BytesPerSecond() const;
    // The rate, and the time `remaining` bytes take at it (none while nothing moves). Neither
    // when nothing remains: the run is over, and a rate that fades after it tells nothing.
    // Under a speed limit (`limit` bytes per second, 0 for none) the rate is taken as no more
    // than the limit: a burst never promises an end sooner than the limit allows.
    TransferPace PaceFor(int64_t remaining, int64_t limit = 0) const;

private:
    struct Sample {
        Clock::time_point at;
        int64_t done;
    };
    std::deque<Sample> samples_;  // oldest first; the first one at or before the window's start
};

// Times the whole run of `status`, seen at `at`, and gives the pace of what remains of it, within
// the run's speed limit. The counting before the run sends nothing: it is left out, or it would
// drag the rate down.
TransferPace FollowRun(TransferRate& rate, TransferRate::Clock::time_point at,
                       const TransferStatus& status);

}  // namespace vlm
