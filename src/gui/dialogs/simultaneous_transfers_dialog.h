#pragma once

#include <wx/dialog.h>

#include "ui_logic/simultaneous_transfers_logic.h"

class wxCheckBox;
class wxSpinCtrl;

namespace vlm {

// Options > Simultaneous Transfers: how many files an upload sends at the same time. OK stores
// the number in the profile; when that fails, a message says why and the dialog stays open.
class SimultaneousTransfersDialog : public wxDialog {
public:
    explicit SimultaneousTransfersDialog(wxWindow* parent);

    wxSpinCtrl& CountField() { return *count_; }
    wxCheckBox& AutomaticField() { return *automatic_; }

private:
    SimultaneousTransfersLogic logic_;
    wxCheckBox* automatic_;  // child windows
    wxSpinCtrl* count_;
};

}  // namespace vlm
