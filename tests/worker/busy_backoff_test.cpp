// The push-back clock: the waits grow to a bound, a file that gets through starts them again,
// and a server that refuses everything for long enough is given up, on a clock of the test's.
#include "worker/busy_backoff.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using namespace std::chrono_literals;
using Clock = BusyBackoff::Clock;

TEST(BusyBackoff, WaitsGrowToABoundAndAFileThroughStartsThemAgain) {
    Clock::time_point now{};
    BusyBackoff pushBack([&now] { return now; });
    // Each step: time passed before the refusal (or a file through), and the wait expected.
    struct Step {
        std::chrono::milliseconds after;
        bool through;
        std::optional<std::chrono::milliseconds> wait;
    };
    const Step steps[] = {
        {0ms, false, 250ms},
        {250ms, false, 500ms},
        {500ms, false, 1000ms},
        {1s, false, 2000ms},
        {2s, false, 4000ms},
        {4s, false, 4000ms},  // the bound
        {4s, true, {}},
        {0ms, false, 250ms},  // a file got through: from the start
        {29s, false, 500ms},
        {1s, false, 1000ms},         // 30 s of refusals, not more: still waits
        {1ms, false, std::nullopt},  // beyond: given up
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        now += steps[i].after;
        if (steps[i].through) {
            pushBack.GotThrough();
            continue;
        }
        EXPECT_EQ(pushBack.Refused(), steps[i].wait);
    }
}

}  // namespace
}  // namespace vlm
