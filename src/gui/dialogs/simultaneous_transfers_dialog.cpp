#include "gui/dialogs/simultaneous_transfers_dialog.h"

#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "gui/controls/native_access.h"
#include "gui/explorer/file_name_text.h"
#include "platform/profile_strings.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

constexpr int kMargin = 12;

}  // namespace

SimultaneousTransfersDialog::SimultaneousTransfersDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, kSimultaneousTransfersTitle) {
    auto* explanation = new wxStaticText(this, wxID_ANY, kSimultaneousTransfersExplanation);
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

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, kSimultaneousTransfersLabel), 0,
             wxALIGN_CENTRE_VERTICAL | wxRIGHT, kMargin / 2);
    row->Add(count_, 0, wxALIGN_CENTRE_VERTICAL);
    SetAccessibleName(*count_, kSimultaneousTransfersLabel);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(explanation, 0, wxALL, kMargin);
    all->Add(automatic_, 0, wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    all->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    all->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             kMargin);
    SetSizerAndFit(all);
    CentreOnParent();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    if (automatic) {
        automatic_->SetFocus();
    } else {
        count_->SetFocus();
    }
}

void SimultaneousTransfersDialog::OnOk() {
    if (const auto message =
            logic_.OnOk(automatic_->GetValue() ? kAutoTransfers : count_->GetValue())) {
        wxMessageBox(FileNameToText(*message), kApplicationName, wxOK | wxICON_ERROR, this);
        return;
    }
    EndModal(wxID_OK);
}

}  // namespace vlm
