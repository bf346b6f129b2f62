/*
 * Polls a condition every 5 ms against a steady-clock deadline: true as soon as it holds, false
 * once the deadline passes without it.
 */
#include "support/wait_for.h"

#include <thread>

namespace vlm::test {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace vlm::test
