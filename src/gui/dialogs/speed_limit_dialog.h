#pragma once

#include <wx/dialog.h>

#include "ui_logic/speed_limit_logic.h"

class wxTextCtrl;

namespace vlm {

// Options > Speed Limit: the most an upload sends per second. OK stores the limit in the
// profile; a speed that does not read, or a save that fails, brings a message saying why and the
// dialog stays open.
class SpeedLimitDialog : public wxDialog {
public:
    explicit SpeedLimitDialog(wxWindow* parent);

    wxTextCtrl& SpeedField() { return *speed_; }

private:
    SpeedLimitLogic logic_;
    wxTextCtrl* speed_;  // child window
};

}  // namespace vlm
