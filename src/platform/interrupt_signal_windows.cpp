#include <windows.h>

#include <atomic>

#include "platform/interrupt_signal.h"

namespace vlm {
namespace {

std::atomic<bool> interruptRequested{false};

// The console calls this on a thread of its own. The first interrupt is ours; a second one gets
// the system's default, which ends the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            return interruptRequested.exchange(true) ? FALSE : TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void InstallInterruptHandler() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool InterruptRequested() { return interruptRequested; }

InterruptSignalsBlocked::InterruptSignalsBlocked() = default;

InterruptSignalsBlocked::~InterruptSignalsBlocked() = default;

}  // namespace vlm
