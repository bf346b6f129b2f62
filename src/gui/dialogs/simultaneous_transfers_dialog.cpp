/*
 * Lets the user choose either an automatic number of simultaneous transfers, kept as
 * kAutoTransfers, or a number within kMinTransfers to kMaxTransfers. The spin control is disabled
 * while the check box is ticked.
 */
#include "gui/dialogs/simultaneous_transfers_dialog.h"

#include <wx/checkbox.h>
#include <wx/spinctrl.h>

#include "gui/dialogs/dialog_kit.h"
#include "worker/transfer_worker.h"

namespace vlm {

SimultaneousTransfersDialog::SimultaneousTransfersDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, kSimultaneousTransfersTitle) {
    const bool automatic = logic_.Count() == kAutoTransfers;
    automatic_ = new wxCheckBox(this, wxID_ANY, kSimultaneousTransfersAutomatic);
    automatic_->SetValue(automatic);
    // Automatic offers the number most set by hand to start from.
    count_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS, kMinTransfers, kMaxTransfers,
                            automatic ? kMaxTransfers / 4 : logic_.Count());
    count_->Enable(!automatic);
    automatic_->Bind(wxEVT_CHECKBOX,
                     [this](wxCommandEvent&) { count_->Enable(!automatic_->GetValue()); });
    LayOutSettingDialog(*this, kSimultaneousTransfersExplanation, automatic_,
                        kSimultaneousTransfersLabel, *count_);

    // This handler is bound on the dialog for wxID_OK. It passes kAutoTransfers or the spin's
    // value to the logic, and EndSettingDialog acts on the logic's answer.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            EndSettingDialog(*this, logic_.OnOk(automatic_->GetValue() ? kAutoTransfers
                                                                       : count_->GetValue()));
        },
        wxID_OK);
    // Focus goes to whichever control is in use.
    if (automatic) {
        automatic_->SetFocus();
    } else {
        count_->SetFocus();
    }
}

}  // namespace vlm
