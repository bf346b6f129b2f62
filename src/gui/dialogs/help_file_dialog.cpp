/*
 * Builds the help-file dialog (banner, labelled status field, a gauge of 0 to 100 and an OK/Cancel
 * row) and drives it from the one-second timer. At each tick the dialog asks HelpFileLogic for a
 * view, shows its status, resets or advances the gauge, and ends itself when the view says to
 * close. No OK or Cancel handler is bound, so Cancel gets wxDialog's default handling.
 */
#include "gui/dialogs/help_file_dialog.h"

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "gui/controls/native_access.h"
#include "gui/dialogs/dialog_kit.h"

namespace vlm {
namespace {

constexpr int kStatusFieldId = 1000;
constexpr int kProgressBarId = 1001;

}  // namespace

CHelpFileDlg::CHelpFileDlg(CTransferWorker& worker, std::string helpFilePath)
    : wxDialog(nullptr, wxID_ANY, "Get Vellumor Help File"),
      logic_(worker, std::move(helpFilePath)),
      timer_(this) {
    status_ = new wxTextCtrl(this, kStatusFieldId, wxEmptyString, wxDefaultPosition,
                             wxSize(320, -1), wxTE_READONLY);
    SetAccessibleName(*status_, "Status");
    // The range is 100 until the logic supplies one.
    progress_ = new wxGauge(this, kProgressBarId, 100, wxDefaultPosition, wxSize(320, -1),
                            wxGA_HORIZONTAL | wxGA_SMOOTH);
    auto* all = new wxBoxSizer(wxVERTICAL);
    // Here the status field has the banner's usual id.
    AddBanner(*this, *all, wxID_ANY);
    auto* statusLabel = new wxStaticText(this, wxID_ANY, "Status:");
    all->Add(statusLabel, 0, wxLEFT | wxRIGHT, 12);
    SetLabelledBy(*status_, *statusLabel);
    all->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
    all->Add(progress_, 0, wxEXPAND | wxALL, 12);
    // OK stays disabled: the dialog closes by itself once the file has come.
    AddOkCancel(*this, *all, false);
    SetSizerAndFit(all);
    CentreOnMainWindow(*this);

    BindPollingDialog(*this, timer_,
                      {.open = [this] { logic_.OnOpen(); },
                       .tick = [this] { OnTick(); },
                       .ok = {},
                       .cancel = {}});
}

// The timer is stopped before the dialog's members are destroyed.
CHelpFileDlg::~CHelpFileDlg() { timer_.Stop(); }

void CHelpFileDlg::OnTick() {
    const HelpFileTickView view = logic_.OnTick();
    ShowText(*status_, view.status);
    if (view.newRange) {
        // A new range restarts the bar from zero.
        progress_->SetRange(*view.newRange);
        progress_->SetValue(0);
    }
    if (view.steps > 0) {
        // Steps add to the current value, capped at the range. For example, at 95 of 100, 10 steps
        // give 100, not 105.
        progress_->SetValue(std::min(progress_->GetValue() + view.steps, progress_->GetRange()));
    }
    if (view.close) {
        // The same way out as Cancel.
        timer_.Stop();
        // Ending with wxID_CANCEL gives the same result as pressing Cancel, so callers cannot tell
        // a finished download from a cancelled one by the return code.
        EndModal(wxID_CANCEL);
    }
}

}  // namespace vlm
