#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui_logic/worker_idle.h"

namespace vlm {

// True when the version file announces a release newer than 1.0.1 and carries a note. Each
// number is compared on its own, as the service has always done.
bool ShouldShowVersionNote(int32_t major, int32_t minor, int32_t build,
                           const std::optional<std::string>& note);

// What the login dialog's status line says while OK waits (after kWaitingForWorkerStatus), and
// after.
inline constexpr const char* kCheckingVersionStatus =
    "Looking for a newer version of Vellumor Upload Manager...";
inline constexpr const char* kVersionCheckFailedStatus =
    "Could not look for a newer version; you can log in.";
// OK (Enter) pressed while it waits, and the check's end after that.
inline constexpr const char* kOkWaitsStatus =
    "Please wait: you can log in once the look for a newer version has ended.";
inline constexpr const char* kReadyAfterWaitStatus = "Ready: you can log in now.";

// The behaviour of the "Enter Login ID and Password" dialog: the version check runs on the worker
// while the user types, and OK stays disabled until it has ended.
//
// The worker runs one command at a time, and a dialog cancelled earlier may have left one
// running; the check is posted only once that command has ended, so that OK never lets the next
// dialog read the older command's result. A failed check shows no note at all: the version
// fields may still hold an earlier check's.
class LoginLogic {
public:
    explicit LoginLogic(CTransferWorker& worker) : worker_(worker) {}

    void OnOpen();
    // True once, at the tick on which the version check has ended: stop the timer, enable OK,
    // end the wait cursor.
    bool OnTick();
    bool IsWaiting() const { return state_ != State::kReady; }
    // What the dialog is waiting for, or how the check ended (empty when it found nothing to say).
    const std::string& Status() const { return status_; }
    // OK (Enter) while OK waits: the status says why nothing happens, and says when it is over.
    void OnOkWhileWaiting();
    // Takes the entered fields. Returns the version note to show, if any.
    std::optional<std::string> OnOk(const std::string& loginId, const std::string& password);
    // Empties the fields, and stops the version check if it still runs.
    void OnCancel();

    const std::string& LoginId() const { return loginId_; }
    const std::string& Password() const { return password_; }

private:
    enum class State { kWaitingForWorker, kCheckingVersion, kReady };

    // Posts the version check when the worker is free.
    void TryPost();

    CTransferWorker& worker_;
    State state_ = State::kWaitingForWorker;
    bool checkSucceeded_ = false;
    bool okWhileWaiting_ = false;
    std::string status_;
    std::string loginId_;
    std::string password_;
};

}  // namespace vlm
