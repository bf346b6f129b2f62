#pragma once

namespace vlm::cli {

// SIGINT and SIGTERM only set a flag, so that a running upload can be cancelled cleanly and
// its results log closed; a second signal ends the process at once, as usual.
void InstallInterruptHandler();
bool InterruptRequested();

// Keeps SIGINT and SIGTERM away from the threads started while it lives (the worker thread),
// so that they reach the main thread, which acts on them.
class InterruptSignalsBlocked {
public:
    InterruptSignalsBlocked();
    ~InterruptSignalsBlocked();
    InterruptSignalsBlocked(const InterruptSignalsBlocked&) = delete;
    InterruptSignalsBlocked& operator=(const InterruptSignalsBlocked&) = delete;

private:
    bool restore_ = false;
};

}  // namespace vlm::cli
