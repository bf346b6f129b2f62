/*
 * Shows the stored speed limit as editable text. OK passes the typed text, as UTF-8, to the logic,
 * and EndSettingDialog acts on its answer.
 */
#include "gui/dialogs/speed_limit_dialog.h"

#include <wx/textctrl.h>

#include "gui/dialogs/dialog_kit.h"

namespace vlm {

SpeedLimitDialog::SpeedLimitDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, kSpeedLimitTitle) {
    speed_ = new wxTextCtrl(this, wxID_ANY, logic_.Text());
    LayOutSettingDialog(*this, kSpeedLimitExplanation, nullptr, kSpeedLimitLabel, *speed_);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            EndSettingDialog(*this, logic_.OnOk(speed_->GetValue().utf8_string()));
        },
        wxID_OK);
    speed_->SetFocus();
    // The whole text is selected, so typing replaces the old limit.
    speed_->SelectAll();
}

}  // namespace vlm
