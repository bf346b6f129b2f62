/*
 * Tests TransferRate, which keeps (time, bytes done) samples and gives a rate over the most recent
 * seconds. PaceFor turns that rate and the bytes remaining into a pace: the rate capped by any
 * speed limit, and the time left rounded up. FollowRun feeds a TransferStatus to a TransferRate,
 * ignoring the counting phase before a run.
 */
#include "ui_logic/transfer_rate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fixed time point, so every sample time is exact and repeatable.
const TransferRate::Clock::time_point kStart{std::chrono::hours(1000)};

struct Sample {
    int64_t atMs;  // since kStart
    int64_t done;
};

TransferRate Fed(const std::vector<Sample>& samples) {
    TransferRate rate;
    // Samples are added in the order given, with times offset from kStart.
    for (const Sample& sample : samples) rate.Add(kStart + milliseconds(sample.atMs), sample.done);
    return rate;
}

// A sample a second for `secondsLong` seconds from `fromS`, `perSecond` bytes more each time.
std::vector<Sample> Steady(int64_t fromS, int64_t secondsLong, int64_t startDone,
                           int64_t perSecond) {
    // Gives secondsLong + 1 samples. For example, Steady(0, 2, 0, 1 << 20) gives 0, 1M and 2M at
    // 0, 1000 and 2000 ms.
    std::vector<Sample> samples;
    for (int64_t s = 0; s <= secondsLong; ++s)
        samples.push_back({(fromS + s) * 1000, startDone + s * perSecond});
    return samples;
}

std::vector<Sample> Joined(std::vector<Sample> first, const std::vector<Sample>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST(TransferRate, RateOverTheLastSecondsAndTheTimeLeft) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        int64_t remaining;
        std::optional<double> bytesPerSecond;
        std::optional<seconds> timeLeft;
        int64_t limit = 0;  // the run's speed limit, bytes per second
    };
    // A rate needs a span of at least 2000 ms: 1999 ms gives none. Worked rows: 3 bytes a second
    // with 10 left is 3.33 s, rounded up to 4. The later of two samples at 2000 ms gives 400 bytes
    // over 2 s, 200 a second, so 400 left takes 2 s. Over seconds 10 to 15 the bytes go from 1000
    // to 6000, so the rate is 1000, not the earlier 100. A drop in bytes done restarts the
    // samples. A limit of 1000 caps a measured 4000, so 8000 left takes 8 s.
    const Case cases[] = {
        {"no sample", {}, 1000, std::nullopt, std::nullopt},
        {"one sample", {{0, 500}}, 1000, std::nullopt, std::nullopt},
        {"too short a span to tell", {{0, 0}, {1999, 4000}}, 1000, std::nullopt, std::nullopt},
        {"steady", Steady(0, 2, 0, 1 << 20), 10 << 20, 1 << 20, seconds(10)},
        {"the time left is rounded up", Steady(0, 3, 0, 3), 10, 3.0, seconds(4)},
        {"two samples at one moment count as the later", {{0, 0}, {2000, 100}, {2000, 400}},
         400, 200.0, seconds(2)},
        {"only the last five seconds count",
         Joined(Steady(0, 10, 0, 100), Steady(11, 4, 2000, 1000)), 5000, 1000.0, seconds(5)},
        {"stalled: no time left", Joined(Steady(0, 2, 0, 500), Steady(3, 5, 1000, 0)), 1000,
         0.0, std::nullopt},
        {"fewer bytes done: a new run starts over",
         Joined(Steady(0, 5, 0, 1000), {{6000, 0}, {7000, 100}}), 1000, std::nullopt,
         std::nullopt},
        {"nothing remains: no pace", Steady(0, 3, 0, 1000), 0, std::nullopt, std::nullopt},
        {"more done than counted: no pace", Steady(0, 3, 0, 1000), -20, std::nullopt,
         std::nullopt},
        {"longer than anyone plans by", Steady(0, 3, 0, 1), int64_t{1} << 30, 1.0, std::nullopt},
        {"a burst above the limit promises no more than the limit", Steady(0, 3, 0, 4000), 8000,
         1000.0, seconds(8), 1000},
        {"below the limit the measured rate holds", Steady(0, 3, 0, 500), 1000, 500.0,
         seconds(2), 1000},
        {"a limit does not invent a rate", {{0, 0}, {1000, 4000}}, 1000, std::nullopt,
         std::nullopt, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rate is built from this row's samples, then asked for its pace with the row's
        // remaining bytes and limit.
        const TransferPace pace = Fed(c.samples).PaceFor(c.remaining, c.limit);
        EXPECT_EQ(pace.bytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(pace.timeLeft, c.timeLeft);
    }
}

// A block of 64 KB every half second, looked at ten times a second: once the window is full the
// rate stays at the blocks' average whichever tick looks, instead of leaping at each block.
TEST(TransferRate, BlocksDoNotMakeTheRateJump) {
    // A 64 KB block every five ticks of 100 ms gives an average of 128 KB a second. From tick 60
    // (6 s in), every look must fall within 10% of it.
    constexpr int64_t kBlock = 64 << 10;
    TransferRate rate;
    for (int64_t tick = 0; tick <= 200; ++tick) {
        const int64_t done = (tick / 5) * kBlock;
        rate.Add(kStart + milliseconds(tick * 100), done);
        if (tick < 60) continue;
        SCOPED_TRACE(tick);
        ASSERT_TRUE(rate.BytesPerSecond());
        EXPECT_NEAR(*rate.BytesPerSecond(), 2 * kBlock, 0.1 * 2 * kBlock);
    }
}

// A run looked at once a second: ten seconds of counting, then 1000 bytes a second of 10000.
TEST(TransferRate, FollowingARunLeavesItsCountingOut) {
    TransferRate rate;
    TransferStatus status;
    status.counting = true;
    // While the status says counting, no rate is given, however much runBytes grows.
    for (int s = 0; s <= 10; ++s) {
        status.runFiles = s;
        status.runBytes = s * 1000;
        const TransferPace pace = FollowRun(rate, kStart + seconds(s), status);
        EXPECT_FALSE(pace.bytesPerSecond);
    }
    status.counting = false;
    // The first sample after counting ends has runBytesDone still 0, which starts the measured
    // span at 10 s.
    FollowRun(rate, kStart + seconds(10), status);
    status.runBytesDone = 1000;
    // One second after that start the span is too short for a rate.
    EXPECT_FALSE(FollowRun(rate, kStart + seconds(11), status).bytesPerSecond);
    status.runBytesDone = 2000;
    const TransferPace pace = FollowRun(rate, kStart + seconds(12), status);
    // 2000 bytes over 2 s gives 1000 a second. With runBytes at 10000, the 8000 left take 8 s.
    EXPECT_EQ(pace.bytesPerSecond, 1000.0);
    EXPECT_EQ(pace.timeLeft, seconds(8));
}

}  // namespace
}  // namespace vlm
