#pragma once

#include <string_view>

namespace vlm {

// The profile setting that remembers "Do not show this information again".
inline constexpr const char* kShowStartKey = "ShowStart";
// The one value the program stores in it: "0," and this version, so a newer version shows the
// tip again.
inline constexpr const char* kShowStartOff = "0," VLM_VERSION_TEXT;

inline constexpr const char* kStartupTipText =
    "Before clicking START UPLOAD, locate and select the source folder on your PC in the LEFT "
    "window, or after selecting a folder select one or more files in the RIGHT window.";

// False only for a stored value that begins with "0" and names this version anywhere.
bool StartupTipWanted(std::string_view showStart);

// The behaviour of the startup tip around its dialog: whether it is due at this start, and
// remembering the check box when the tip was confirmed with OK (Esc and the close box leave the
// setting alone).
class StartupTipLogic {
public:
    // Reads the setting; one that cannot be read counts as empty, so the tip shows.
    static bool IsDue();

    // OK: the state of the check box.
    void OnOk(bool doNotShowAgain) { doNotShowAgain_ = doNotShowAgain; }
    bool DoNotShowAgain() const { return doNotShowAgain_; }
    // The dialog has closed. Returns 0, or the errno of a failed write of the setting.
    int OnClosed() const;

private:
    bool doNotShowAgain_ = false;
};

}  // namespace vlm
