// The number of transfers of an upload without a fixed one: it starts at a number that fits the
// files waiting, and, on a clock of the test's, doubles while a round with more transfers completes
// files enough faster, settles on the best number when it stops paying, gives one up on push-back,
// and stays within its bounds.
#include "worker/transfer_growth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlm {
namespace {

using Clock = TransferGrowth::Clock;

// One event: a whole round at `rate` files per second on the transfers running, or a push-back
// (rate 0).
struct Event {
    double rate;
};
constexpr Event kPushBack{0};

struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<int> targets;  // after each event
    bool growing;              // after the last
};

TEST(TransferGrowth, DecisionsTable) {
    const Case cases[] = {
        {"climbs fast while it pays, and stops at the ceiling",
         {{8}, {16}, {32}, {64}, {128}, {256}},
         {4, 8, 16, 32, 32, 32},
         false},
        {"a doubling that brings a little more does not pay: back to the best number, to stay",
         {{8}, {16}, {18}, {1000}},
         {4, 8, 4, 4},
         false},
        {"a slow server: no growth that does not pay", {{8}, {8}, {8}}, {4, 2, 2}, false},
        {"push-back gives one up and ends the growth", {{8}, kPushBack, {100}}, {4, 3, 3}, false},
        {"push-back at the ceiling", {{8}, {16}, {32}, {64}, kPushBack}, {4, 8, 16, 32, 31}, false},
        {"never below one", {kPushBack, kPushBack, kPushBack}, {1, 1, 1}, false},
        {"still growing while it pays", {{8}, {16}}, {4, 8}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clock::time_point now{};
        TransferGrowth growth({}, [&now] { return now; });
        EXPECT_EQ(growth.Target(), TransferGrowth::kStart);
        ASSERT_EQ(c.events.size(), c.targets.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            if (c.events[i].rate == 0) {
                growth.PushedBack();
            } else {
                const int files = TransferGrowth::kRoundFiles * growth.Target();
                for (int f = 0; f < files; ++f) {
                    if (f == files - 1) {
                        now += std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(files / c.events[i].rate));
                    }
                    growth.Completed();
                }
            }
            EXPECT_EQ(growth.Target(), c.targets[i]);
        }
        EXPECT_EQ(growth.Growing(), c.growing);
    }
}

TEST(TransferGrowth, StartsAtANumberThatFitsTheFilesWaiting) {
    constexpr int64_t kSmall = 4 << 10;
    constexpr int64_t kLarge = 8 << 20;
    const struct {
        const char* what;
        FilesWaiting waiting;
        int start;
        bool growing;
    } cases[] = {
        {"many small files: the ceiling at once",
         {1000, 1000 * kSmall},
         TransferGrowth::kCeiling,
         false},
        {"a few small files: one transfer each", {5, 5 * kSmall}, 5, true},
        {"one small file", {1, kSmall}, 1, true},
        {"small on average, with a large one among them",
         {100, 99 * kSmall + TransferGrowth::kSmallFile * 50},
         TransferGrowth::kCeiling,
         false},
        {"large files: the climb from the start", {20, 20 * kLarge}, TransferGrowth::kStart, true},
        {"nothing known", {}, TransferGrowth::kStart, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TransferGrowth growth(c.waiting);
        EXPECT_EQ(growth.Target(), c.start);
        EXPECT_EQ(growth.Growing(), c.growing);
    }
}

}  // namespace
}  // namespace vlm
