/*
 * Drives the login dialog's version check as a small state machine. OnOpen resets it and tries to
 * post the check, and each OnTick either retries the post while the worker is busy or polls the
 * worker's snapshot until its result is no longer busy. At that end, checkSucceeded_ and
 * okWhileWaiting_ pick the status text, and OnOk reads the worker's version fields only after a
 * successful check. OnCancel stops a check still in flight and empties the credentials.
 */
#include "ui_logic/login_logic.h"

namespace vlm {

bool ShouldShowVersionNote(int32_t major, int32_t minor, int32_t build,
                           const std::optional<std::string>& note) {
    // Example: 1.0.1 gives false, while 1.0.2 and 0.1.0 give true, since a minor above 0 is enough
    // on its own.
    return note.has_value() && (major > 1 || minor > 0 || build > 1);
}

void LoginLogic::OnOpen() {
    state_ = State::kWaitingForWorker;
    checkSucceeded_ = false;
    okWhileWaiting_ = false;
    TryPost();
}

void LoginLogic::TryPost() {
    // The state stays kWaitingForWorker here, so the next OnTick calls this again.
    if (WorkerBusy(worker_)) {
        status_ = kWaitingForWorkerStatus;
        return;
    }
    worker_.PostGetVersion();
    state_ = State::kCheckingVersion;
    status_ = kCheckingVersionStatus;
}

bool LoginLogic::OnTick() {
    switch (state_) {
        case State::kWaitingForWorker:
            TryPost();
            return false;
        case State::kCheckingVersion:
            break;
        case State::kReady:
            return false;
    }
    const TransferStatus status = worker_.Snapshot();
    const int32_t result = status.result;
    const std::string& workerStatus = status.statusText;
    // The check is still running: no state change, and the tick returns false.
    if (result == RESULT_BUSY) return false;
    state_ = State::kReady;
    checkSucceeded_ = result == RESULT_SUCCEEDED;
    // The after-wait text only replaces an OK-press message. A failure overrides it, with the
    // worker's own text in parentheses when there is any.
    status_ = okWhileWaiting_ ? kReadyAfterWaitStatus : "";
    if (!checkSucceeded_) {
        status_ = kVersionCheckFailedStatus;
        if (!workerStatus.empty()) status_ += " (" + workerStatus + ")";
    }
    return true;
}

void LoginLogic::OnOkWhileWaiting() {
    if (!IsWaiting()) return;
    okWhileWaiting_ = true;
    status_ = kOkWaitsStatus;
}

std::optional<std::string> LoginLogic::OnOk(const std::string& loginId,
                                            const std::string& password) {
    // The fields are taken before the outcome is known, so LoginId() and Password() return them
    // even after a failed check.
    loginId_ = loginId;
    password_ = password;
    if (!checkSucceeded_) return std::nullopt;
    int32_t major = 0, minor = 0, build = 0;
    const auto& note = worker_.GetVersionInfo(major, minor, build);
    if (ShouldShowVersionNote(major, minor, build, note)) return note;
    return std::nullopt;
}

void LoginLogic::OnCancel() {
    // Nobody waits for the version look of a cancelled dialog any more: it is stopped.
    if (state_ == State::kCheckingVersion && WorkerBusy(worker_)) worker_.RequestCancel();
    loginId_.clear();
    password_.clear();
}

}  // namespace vlm
