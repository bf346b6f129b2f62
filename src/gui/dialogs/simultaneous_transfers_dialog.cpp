#include "gui/dialogs/simultaneous_transfers_dialog.h"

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
    count_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS, kMinTransfers, kMaxTransfers, logic_.Count());

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, kSimultaneousTransfersLabel), 0,
             wxALIGN_CENTRE_VERTICAL | wxRIGHT, kMargin / 2);
    row->Add(count_, 0, wxALIGN_CENTRE_VERTICAL);
    SetAccessibleName(*count_, kSimultaneousTransfersLabel);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(explanation, 0, wxALL, kMargin);
    all->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    all->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             kMargin);
    SetSizerAndFit(all);
    CentreOnParent();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    count_->SetFocus();
}

void SimultaneousTransfersDialog::OnOk() {
    if (const auto message = logic_.OnOk(count_->GetValue())) {
        wxMessageBox(FileNameToText(*message), kApplicationName, wxOK | wxICON_ERROR, this);
        return;
    }
    EndModal(wxID_OK);
}

}  // namespace vlm
