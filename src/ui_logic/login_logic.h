#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

class CTransferWorker;

// True when the version file announces a release newer than 1.0.1 and carries a note. Each
// number is compared on its own, as the service has always done.
bool ShouldShowVersionNote(int32_t major, int32_t minor, int32_t build,
                           const std::optional<std::string>& note);

// The behaviour of the "Enter Login ID and Password" dialog: the version check runs on the worker
// while the user types, and OK stays disabled until it has ended.
class CLoginLogic {
public:
    explicit CLoginLogic(CTransferWorker& worker) : worker_(worker) {}

    void OnOpen();
    // True once, at the tick on which the version check has ended: stop the timer, enable OK,
    // end the wait cursor.
    bool OnTick();
    bool IsWaiting() const { return waiting_; }
    // Takes the entered fields. Returns the version note to show, if any.
    std::optional<std::string> OnOk(const std::string& loginId, const std::string& password);
    void OnCancel();

    const std::string& LoginId() const { return loginId_; }
    const std::string& Password() const { return password_; }

private:
    CTransferWorker& worker_;
    bool waiting_ = false;
    std::string loginId_;
    std::string password_;
};

}  // namespace vlm
