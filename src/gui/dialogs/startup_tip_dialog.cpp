#include "gui/dialogs/startup_tip_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

#include "gui/controls/native_access.h"
#include "gui/help/show_help_topic.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "ui_logic/help_file_location.h"

namespace vlm {
namespace {

constexpr int kMoreInformationId = 1003;
constexpr int kDoNotShowAgainId = 1004;

}  // namespace

CStartupTipDlg::CStartupTipDlg(CTransferWorker& worker, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Startup Tip"), worker_(worker) {
    auto* tip = new wxStaticText(this, wxID_ANY, kStartupTipText);
    tip->Wrap(FromDIP(380));
    // The tip is what the dialog says: read as its description, and the label of no control.
    LabelNothing(*tip);
    SetAccessibleDescription(*this, kStartupTipText);
    doNotShowAgain_ = new wxCheckBox(this, kDoNotShowAgainId, "Do not show this information again");
    auto* more = new wxButton(this, kMoreInformationId, "More Information in Help");
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();

    more->Bind(wxEVT_BUTTON,
               [this](wxCommandEvent&) { ShowHelpTopic(worker_, kLocalTopic, this); });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        logic_.OnOk(doNotShowAgain_->GetValue());
        EndModal(wxID_OK);
    });
    // Without a Cancel button the toolkit would treat Esc and the close box as OK.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            EndModal(wxID_CANCEL);
        } else {
            event.Skip();
        }
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(more, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(tip, 0, wxALL, 16);
    all->Add(doNotShowAgain_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 16);
    all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 16);
    SetSizerAndFit(all);
    Centre();
    ok->SetFocus();
}

void CStartupTipDlg::ShowIfDue(CTransferWorker& worker, wxWindow* parent) {
    if (!StartupTipLogic::IsDue()) return;
    CStartupTipDlg tip(worker, parent);
    tip.ShowModal();
    if (const int error = tip.Logic().OnClosed()) {
        // The tip only comes back at the next start; saying so here would add a message
        // about a message.
        std::fprintf(stderr, "UploadManager: cannot save %s in %s: %s\n", kShowStartKey,
                     ProfilePath().c_str(), SystemErrorText(error).c_str());
    }
}

}  // namespace vlm
