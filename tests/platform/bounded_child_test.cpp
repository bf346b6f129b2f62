// Work run in a child process within CPU time, memory and a backstop on the clock.
#include "platform/bounded_child.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vlm {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// No child of the run is left behind, not even unreaped.
void ExpectNoChildLeft() {
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

bool Map(size_t bytes) {
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    std::memset(block, 1, bytes);
    return true;
}

TEST(BoundedChild, TellsWhatTheWorkCameTo) {
    constexpr size_t kExtra = size_t{256} << 20;
    const struct {
        const char* what;
        std::function<bool()> work;
        ChildOutcome outcome;
    } cases[] = {
        {"done", [] { return true; }, ChildOutcome::kSucceeded},
        {"failed", [] { return false; }, ChildOutcome::kFailed},
        {"a fault", [] { return std::raise(SIGSEGV) == 0; }, ChildOutcome::kFailed},
        {"an abort", []() -> bool { std::abort(); }, ChildOutcome::kFailed},
        // Mapped directly, so that an allocator's own report of a failure does not come into it;
        // touched, so that what the bound lets through is really there.
        {"memory within the bound", [] { return Map(kExtra / 4); }, ChildOutcome::kSucceeded},
        {"memory beyond the bound", [] { return Map(kExtra * 4); }, ChildOutcome::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunBoundedChild(c.work, {.cpuTime = seconds(5), .extraMemory = kExtra}),
                  c.outcome);
    }
    ExpectNoChildLeft();
}

TEST(BoundedChild, WorkThatNeverEndsIsStoppedAtItsCpuTime) {
    const auto start = Clock::now();
    const auto outcome = RunBoundedChild(
        [] {
            volatile bool spinning = true;
            while (spinning) {
            }
            return true;
        },
        {.cpuTime = seconds(1), .backstop = seconds(60)});
    EXPECT_EQ(outcome, ChildOutcome::kOverCpuTime);
    EXPECT_LT(Clock::now() - start, seconds(30));  // no hang: long before the backstop
    ExpectNoChildLeft();
}

// What a machine busy with other work does to the child: time passes on the clock while the
// child gets no processor. That is no reason to stop it.
TEST(BoundedChild, TimeWithoutAProcessorDoesNotCountAgainstTheCpuTime) {
    const auto outcome = RunBoundedChild(
        [] {
            std::this_thread::sleep_for(milliseconds(1500));
            return true;
        },
        {.cpuTime = seconds(1), .backstop = seconds(60)});
    EXPECT_EQ(outcome, ChildOutcome::kSucceeded);
    ExpectNoChildLeft();
}

// A child that waits for ever (on a disk that does not answer) is killed at the backstop.
TEST(BoundedChild, AChildThatOnlyWaitsIsKilledAtTheBackstop) {
    const auto start = Clock::now();
    const auto outcome = RunBoundedChild(
        [] {
            ::pause();
            return true;
        },
        {.cpuTime = seconds(1), .backstop = milliseconds(200)});
    EXPECT_EQ(outcome, ChildOutcome::kOverBackstop);
    EXPECT_LT(Clock::now() - start, seconds(10));
    ExpectNoChildLeft();
}

}  // namespace
}  // namespace vlm
