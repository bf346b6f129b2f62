/*
 * Waits for the child's collected standard output or error to satisfy a test's predicate, reading
 * both streams through Pump until it does or time runs out.
 */
#include "support/child_process.h"

namespace vlm::test {

bool ChildProcess::WaitUntil(const std::string& collected,
                             const std::function<bool(const std::string&)>& ready,
                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // `collected` refers to out_ or err_, which Pump appends to, so each check sees all read so
    // far; false at the deadline or once both outputs close.
    while (!ready(collected)) {
        if (std::chrono::steady_clock::now() >= deadline || !Pump(deadline)) return false;
    }
    return true;
}

bool ChildProcess::WaitForError(const std::function<bool(const std::string&)>& ready,
                                std::chrono::milliseconds timeout) {
    return WaitUntil(err_, ready, timeout);
}

bool ChildProcess::WaitForOutput(const std::function<bool(const std::string&)>& ready,
                                 std::chrono::milliseconds timeout) {
    return WaitUntil(out_, ready, timeout);
}

}  // namespace vlm::test
