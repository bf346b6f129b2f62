#include "ui_logic/startup_tip_logic.h"

#include <string>

#include "platform/profile_strings.h"

namespace vlm {
namespace {

// The setting has always been read into a 64-character buffer.
constexpr size_t kShowStartLength = 63;

}  // namespace

bool StartupTipWanted(std::string_view showStart) {
    showStart = showStart.substr(0, kShowStartLength);
    return !(showStart.starts_with('0') && showStart.find(VLM_VERSION_TEXT) != std::string::npos);
}

bool StartupTipLogic::IsDue() { return StartupTipWanted(ReadProfileString(kShowStartKey)); }

int StartupTipLogic::OnClosed() const {
    return doNotShowAgain_ ? WriteProfileString(kShowStartKey, kShowStartOff) : 0;
}

}  // namespace vlm
