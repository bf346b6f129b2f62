#include "gui/dialogs/speed_limit_dialog.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/controls/native_access.h"
#include "gui/explorer/file_name_text.h"
#include "platform/profile_strings.h"

namespace vlm {
namespace {

constexpr int kMargin = 12;

}  // namespace

SpeedLimitDialog::SpeedLimitDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, kSpeedLimitTitle) {
    auto* explanation = new wxStaticText(this, wxID_ANY, kSpeedLimitExplanation);
    speed_ = new wxTextCtrl(this, wxID_ANY, logic_.Text());

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, kSpeedLimitLabel), 0,
             wxALIGN_CENTRE_VERTICAL | wxRIGHT, kMargin / 2);
    row->Add(speed_, 1, wxALIGN_CENTRE_VERTICAL);
    SetAccessibleName(*speed_, kSpeedLimitLabel);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(explanation, 0, wxALL, kMargin);
    all->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    all->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             kMargin);
    SetSizerAndFit(all);
    CentreOnParent();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    speed_->SetFocus();
    speed_->SelectAll();
}

void SpeedLimitDialog::OnOk() {
    if (const auto message = logic_.OnOk(speed_->GetValue().utf8_string())) {
        wxMessageBox(FileNameToText(*message), kApplicationName, wxOK | wxICON_ERROR, this);
        return;
    }
    EndModal(wxID_OK);
}

}  // namespace vlm
