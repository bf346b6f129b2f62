/*
 * A sigaction handler for SIGINT and SIGTERM only sets a sig_atomic_t flag. The same pair is
 * blocked with pthread_sigmask while other threads start, and those threads inherit the mask.
 */
#include <pthread.h>
#include <signal.h>

#include <csignal>

#include "platform/interrupt_signal.h"

namespace vlm {
namespace {

volatile std::sig_atomic_t interruptRequested = 0;

void OnInterrupt(int) { interruptRequested = 1; }

sigset_t InterruptSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGINT);
    ::sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void InstallInterruptHandler() {
    // SA_RESTART lets calls cut short by the signal resume rather than fail with EINTR.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // SA_RESETHAND: the second signal finds the default action again.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() { return interruptRequested != 0; }

InterruptSignalsBlocked::InterruptSignalsBlocked() {
    const sigset_t signals = InterruptSignals();
    // The destructor unblocks only when this block took effect.
    restore_ = ::pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0;
}

InterruptSignalsBlocked::~InterruptSignalsBlocked() {
    if (!restore_) return;
    const sigset_t signals = InterruptSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace vlm
