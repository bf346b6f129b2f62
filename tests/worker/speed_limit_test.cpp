#include "worker/speed_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vlm {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Time that moves only when someone sleeps; safe to share between threads.
class FakePacingClock final : public PacingClock {
public:
    TimePoint Now() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return now_;
    }
    void SleepFor(nanoseconds span) override {
        std::lock_guard<std::mutex> guard(lock_);
        now_ += span;
        ++sleeps_;
    }
    // Moves to `at` unless it is past already.
    void MoveTo(TimePoint at) {
        std::lock_guard<std::mutex> guard(lock_);
        now_ = std::max(now_, at);
    }
    int Sleeps() const {
        std::lock_guard<std::mutex> guard(lock_);
        return sleeps_;
    }

private:
    mutable std::mutex lock_;
    TimePoint now_{std::chrono::hours(1000)};
    int sleeps_ = 0;
};

double SecondsOf(nanoseconds span) { return std::chrono::duration<double>(span).count(); }

// Several senders, each reserving a piece as soon as its last one was allowed to go, in the
// order their moments come (as threads would). Counts what each sent by `span` from the start.
struct Senders {
    Senders(FakePacingClock& clock, SpeedLimit& limit, size_t count)
        : clock_(clock), limit_(limit), readyAt(count, clock.Now()), sent(count, 0) {}

    void RunFor(nanoseconds span) {
        const PacingClock::TimePoint end = clock_.Now() + span;
        for (;;) {
            const auto next = std::min_element(readyAt.begin(), readyAt.end());
            if (*next >= end) break;
            clock_.MoveTo(*next);
            const size_t piece = limit_.PieceSize();
            *next = clock_.Now() + limit_.Reserve(piece);
            // The piece goes when its wait is over; it counts if that is within the span.
            if (*next <= end) sent[static_cast<size_t>(next - readyAt.begin())] += piece;
        }
        clock_.MoveTo(end);
    }
    int64_t Total() const {
        int64_t total = 0;
        for (const int64_t bytes : sent) total += bytes;
        return total;
    }

    FakePacingClock& clock_;
    SpeedLimit& limit_;
    std::vector<PacingClock::TimePoint> readyAt;
    std::vector<int64_t> sent;
};

// What a rate allows over a span: the rate times the span plus the burst, less at most a piece.
void ExpectWithinRate(int64_t sent, int64_t rate, nanoseconds span) {
    const double allowed = rate * (SecondsOf(span) + SecondsOf(SpeedLimit::kBurst));
    EXPECT_LE(sent, allowed + SpeedLimit::kLargestPiece);
    EXPECT_GE(sent, rate * SecondsOf(span) - 2.0 * SpeedLimit::kLargestPiece);
}

TEST(SpeedLimit, HoldsTheRateOverTheLongRunWhateverTheSenders) {
    for (const size_t senders : {size_t{1}, size_t{4}, size_t{16}}) {
        for (const int64_t rate : {int64_t{2} << 20, int64_t{100} << 10, int64_t{1} << 10}) {
            SCOPED_TRACE(std::to_string(senders) + " senders at " + std::to_string(rate));
            FakePacingClock clock;
            SpeedLimit limit(clock);
            limit.SetRate(rate);
            Senders run(clock, limit, senders);
            run.RunFor(seconds(10));
            ExpectWithinRate(run.Total(), rate, seconds(10));
            // Each gets its share, paid in the turn it asked, but for what one sender took of
            // the first burst.
            const auto [fewest, most] = std::minmax_element(run.sent.begin(), run.sent.end());
            EXPECT_LE(*most - *fewest,
                      rate * SecondsOf(SpeedLimit::kBurst) + 2.0 * limit.PieceSize());
        }
    }
}

TEST(SpeedLimit, AfterAnIdleSpellOnlyTheBurstGoesAtOnce) {
    FakePacingClock clock;
    SpeedLimit limit(clock);
    constexpr int64_t kRate = 1 << 20;
    limit.SetRate(kRate);
    Senders(clock, limit, 2).RunFor(seconds(1));
    clock.SleepFor(seconds(30));  // idle: nothing is saved up
    int64_t atOnce = 0;
    while (limit.Reserve(limit.PieceSize()) == nanoseconds::zero()) atOnce += limit.PieceSize();
    EXPECT_LE(atOnce, kRate * SecondsOf(SpeedLimit::kBurst));
    EXPECT_GE(atOnce, kRate * SecondsOf(SpeedLimit::kBurst) - SpeedLimit::kLargestPiece);
}

TEST(SpeedLimit, ANewRateHoldsFromThenOn) {
    struct Case {
        int64_t before;  // 0: no limit
        int64_t after;
    };
    for (const Case c : {Case{64 << 10, 1 << 20}, Case{1 << 20, 64 << 10}, Case{0, 256 << 10},
                         Case{8 << 10, 0}}) {
        SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.after));
        FakePacingClock clock;
        SpeedLimit limit(clock);
        limit.SetRate(c.before);
        Senders run(clock, limit, 3);
        if (c.before > 0) run.RunFor(seconds(5));
        limit.SetRate(c.after);
        EXPECT_EQ(limit.Rate(), c.after);
        if (c.after == 0) {
            EXPECT_EQ(limit.PieceSize(), SpeedLimit::kLargestPiece);
            for (int i = 0; i < 1000; ++i) EXPECT_EQ(limit.Reserve(2048), nanoseconds::zero());
            continue;
        }
        Senders after(clock, limit, 3);
        after.RunFor(seconds(10));
        ExpectWithinRate(after.Total(), c.after, seconds(10));
    }
}

TEST(SpeedLimit, PiecesKeepEveryConnectionMoving) {
    struct Case {
        int64_t rate;
        size_t piece;
    };
    for (const Case c : {Case{0, 2048}, Case{1 << 20, 2048}, Case{16 << 10, 2048},
                         Case{8 << 10, 1024}, Case{1 << 10, 128}, Case{100, 64}}) {
        SpeedLimit limit;
        limit.SetRate(c.rate);
        EXPECT_EQ(limit.PieceSize(), c.piece) << c.rate;
    }
}

TEST(SpeedLimit, AWaitEndsPromptlyOnACancel) {
    FakePacingClock clock;
    SpeedLimit limit(clock);
    std::atomic<bool> cancelled{false};
    EXPECT_TRUE(limit.Wait(milliseconds(95), cancelled));
    EXPECT_EQ(clock.Sleeps(), 5);  // never a sleep longer than kLongestSleep

    // A clock whose third sleep comes with a cancel: the wait ends there, not after an hour.
    struct CancellingClock final : PacingClock {
        TimePoint Now() const override { return now; }
        void SleepFor(nanoseconds span) override {
            now += span;
            if (++sleeps == 3) cancelled = true;
        }
        TimePoint now{};
        int sleeps = 0;
        std::atomic<bool> cancelled{false};
    } cancelling;
    SpeedLimit slow(cancelling);
    EXPECT_FALSE(slow.Wait(std::chrono::hours(1), cancelling.cancelled));
    EXPECT_EQ(cancelling.sleeps, 3);
    EXPECT_FALSE(slow.Wait(milliseconds(1), cancelling.cancelled));
}

// Threads that share one limit: every grant is counted once, and the time they had to wait for
// adds up to what the rate asks.
TEST(SpeedLimit, ThreadsShareOneBucket) {
    FakePacingClock clock;
    SpeedLimit limit(clock);
    constexpr int64_t kRate = 512 << 10;
    limit.SetRate(kRate);
    const auto start = clock.Now();
    std::atomic<int64_t> granted{0};
    std::atomic<int64_t> latestEnd{0};  // the last wait's end, from the start, in ns
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                const size_t piece = limit.PieceSize();
                const nanoseconds wait = limit.Reserve(piece);
                const int64_t end = (clock.Now() - start + wait).count();
                int64_t seen = latestEnd.load();
                while (end > seen && !latestEnd.compare_exchange_weak(seen, end)) {
                }
                granted += static_cast<int64_t>(piece);
                clock.SleepFor(std::min<nanoseconds>(wait, milliseconds(1)));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(granted.load(), 4 * 500 * 2048);
    // The grants are paid for in turn: the last one's moment is what the rate asks for all.
    EXPECT_GE(SecondsOf(nanoseconds(latestEnd.load())),
              granted.load() / double(kRate) - SecondsOf(SpeedLimit::kBurst) - 0.001);
}

}  // namespace
}  // namespace vlm
