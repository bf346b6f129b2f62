#pragma once

#include <chrono>
#include <functional>

namespace vlm::test {

// Longer than any wait of a passing test takes, even on a loaded machine: only a hang reaches it.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(20);

// Polls `condition` until it holds; false once `limit` has passed without it.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kHangLimit);

}  // namespace vlm::test
