#include "ui_logic/login_logic.h"

#include "worker/transfer_worker.h"

namespace vlm {

bool ShouldShowVersionNote(int32_t major, int32_t minor, int32_t build,
                           const std::optional<std::string>& note) {
    return note.has_value() && (major > 1 || minor > 0 || build > 1);
}

void CLoginLogic::OnOpen() {
    waiting_ = true;
    worker_.PostGetVersion();
}

bool CLoginLogic::OnTick() {
    if (!waiting_) return false;
    int32_t result = RESULT_IDLE;
    std::string status;
    worker_.GetStatus(result, status);
    if (result == RESULT_BUSY) return false;
    waiting_ = false;
    return true;
}

std::optional<std::string> CLoginLogic::OnOk(const std::string& loginId,
                                             const std::string& password) {
    loginId_ = loginId;
    password_ = password;
    int32_t major = 0, minor = 0, build = 0;
    const auto& note = worker_.GetVersionInfo(major, minor, build);
    if (ShouldShowVersionNote(major, minor, build, note)) return note;
    return std::nullopt;
}

void CLoginLogic::OnCancel() {
    loginId_.clear();
    password_.clear();
}

}  // namespace vlm
