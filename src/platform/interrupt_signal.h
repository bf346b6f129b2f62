#pragma once

namespace vlm {

// Ctrl-C and a request to end (SIGINT and SIGTERM on POSIX; Ctrl-C, Ctrl-Break and the console
// closing on Windows) only set a flag, so that a running upload can be cancelled cleanly and its
// results log closed; a second one ends the process at once, as usual.
void InstallInterruptHandler();
bool InterruptRequested();

// Keeps SIGINT and SIGTERM away from the threads started while it lives (the worker thread),
// so that they reach the main thread, which acts on them. Nothing to do on Windows, where the
// console's handler runs on a thread of its own.
class InterruptSignalsBlocked {
public:
    InterruptSignalsBlocked();
    ~InterruptSignalsBlocked();
    InterruptSignalsBlocked(const InterruptSignalsBlocked&) = delete;
    InterruptSignalsBlocked& operator=(const InterruptSignalsBlocked&) = delete;

private:
    bool restore_ = false;
};

}  // namespace vlm
