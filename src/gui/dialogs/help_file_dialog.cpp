#include "gui/dialogs/help_file_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "gui/app/program_art.h"

namespace vlm {
namespace {

constexpr int kTickMilliseconds = 1000;
constexpr int kStatusFieldId = 1000;
constexpr int kProgressBarId = 1001;

}  // namespace

CHelpFileDlg::CHelpFileDlg(CTransferWorker& worker, std::string helpFilePath)
    : wxDialog(nullptr, wxID_ANY, "Get Vellumor Help File"),
      logic_(worker, std::move(helpFilePath)),
      timer_(this) {
    status_ = new wxTextCtrl(this, kStatusFieldId, wxEmptyString, wxDefaultPosition,
                              wxSize(320, -1), wxTE_READONLY);
    progress_ = new wxGauge(this, kProgressBarId, 100, wxDefaultPosition, wxSize(320, -1),
                             wxGA_HORIZONTAL | wxGA_SMOOTH);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->Disable();
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(cancel, 0);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(new wxStaticBitmap(this, wxID_ANY, BannerBitmap()), 0, wxALL, 12);
    all->Add(new wxStaticText(this, wxID_ANY, "Status:"), 0, wxLEFT | wxRIGHT, 12);
    all->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
    all->Add(progress_, 0, wxEXPAND | wxALL, 12);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(all);
    Centre();

    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        event.Skip();
        timer_.Start(kTickMilliseconds);
        logic_.OnOpen();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
}

CHelpFileDlg::~CHelpFileDlg() { timer_.Stop(); }

void CHelpFileDlg::OnTick() {
    const HelpFileTickView view = logic_.OnTick();
    const wxString status = wxString::FromUTF8(view.status);
    if (status_->GetValue() != status) status_->ChangeValue(status);
    if (view.newRange) {
        progress_->SetRange(*view.newRange);
        progress_->SetValue(0);
    }
    if (view.steps > 0) {
        progress_->SetValue(std::min(progress_->GetValue() + view.steps, progress_->GetRange()));
    }
    if (view.close) {
        // The same way out as Cancel.
        timer_.Stop();
        EndModal(wxID_CANCEL);
    }
}

}  // namespace vlm
