/*
 * Builds the login dialog and wires it to LoginLogic through the polling helpers. On open, it
 * focuses the login ID field, starts the logic, shows the status and a busy cursor. Each tick
 * shows the logic's status; once the logic reports ready, it stops the timer, enables OK and drops
 * the cursor. OK passes both fields to the logic as UTF-8, shows any note it returns, then ends
 * the dialog. Enter pressed while OK is disabled goes to the logic instead of being lost.
 */
#include "gui/dialogs/login_dialog.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <tuple>

#include "gui/controls/native_access.h"
#include "gui/dialogs/dialog_kit.h"
#include "gui/explorer/file_name_text.h"
#include "platform/profile_strings.h"

namespace vlm {
namespace {

constexpr int kLoginIdFieldId = 1001;
constexpr int kPasswordFieldId = 1002;
constexpr int kStatusWidth = 360;  // DIPs; a longer status wraps onto its second line

}  // namespace

CLoginDlg::CLoginDlg(CTransferWorker& worker)
    : FlowDialog(nullptr, wxID_ANY, "Enter Login ID and Password"), logic_(worker), timer_(this) {
    auto* all = new wxBoxSizer(wxVERTICAL);
    AddBanner(*this, *all);
    loginId_ = new wxTextCtrl(this, kLoginIdFieldId);
    password_ = new wxTextCtrl(this, kPasswordFieldId, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, wxTE_PASSWORD);
    // Two columns with gaps of 12 by 8 pixels; the field column takes the extra width.
    auto* fields = new wxFlexGridSizer(2, wxSize(12, 8));
    fields->AddGrowableCol(1);
    for (const auto& [field, label, name] :
         {std::tuple(loginId_, "Enter Your Login ID:", "Login ID"),
          std::tuple(password_, "Enter Your Password:", "Password")}) {
        auto* text = new wxStaticText(this, wxID_ANY, label);
        fields->Add(text, 0, wxALIGN_CENTRE_VERTICAL);
        fields->Add(field, 1, wxEXPAND);
        SetAccessibleName(*field, name);
        SetLabelledBy(*field, *text);
    }
    loginId_->SetMinSize(wxSize(FromDIP(200), -1));
    all->Add(fields, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 16);
    // wxST_NO_AUTORESIZE stops the label from resizing to its text. The minimum size reserves two
    // lines at kStatusWidth.
    status_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE);
    status_->SetMinSize(wxSize(FromDIP(kStatusWidth), status_->GetCharHeight() * 2));
    LabelNothing(*status_);
    ExposeAsStatus(*status_);
    all->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 16);
    ok_ = AddOkCancel(*this, *all, true).ok;
    SetSizerAndFit(all);
    CentreOnMainWindow(*this);

    BindPollingDialog(*this, timer_,
                      {.open =
                           [this] {
                               loginId_->SetFocus();
                               logic_.OnOpen();
                               ShowStatus();
                               // The busy cursor lasts until the optional is reset when the logic
                               // is ready, or until the dialog is destroyed.
                               waitCursor_.emplace();
                           },
                       .tick = [this] { OnTick(); },
                       .ok = [this] { OnOk(); },
                       .cancel =
                           [this] {
                               logic_.OnCancel();
                               EndModal(wxID_CANCEL);
                           }});
    // Enter while OK waits would go nowhere without a word.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        // While OK is enabled, Skip passes Enter on, so it presses the default OK button.
        if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !ok_->IsEnabled()) {
            logic_.OnOkWhileWaiting();
            ShowStatus();
        } else {
            event.Skip();
        }
    });
}

CLoginDlg::~CLoginDlg() { timer_.Stop(); }

void CLoginDlg::OnTick() {
    const bool ready = logic_.OnTick();
    ShowStatus();
    if (!ready) return;
    timer_.Stop();
    ok_->Enable();
    waitCursor_.reset();
}

void CLoginDlg::ShowStatus() {
    // The check compares the unwrapped text, because after Wrap the label holds line breaks that
    // were added to it.
    if (shownStatus_ == logic_.Status()) return;
    shownStatus_ = logic_.Status();
    status_->SetLabelText(FileNameToText(shownStatus_));
    status_->Wrap(FromDIP(kStatusWidth));
    // Without a status the dialog keeps no empty lines for one, and stays centred.
    if (status_->IsShown() == shownStatus_.empty()) {
        status_->Show(!shownStatus_.empty());
        GetSizer()->SetSizeHints(this);
        CentreOnMainWindow(*this);
    }
}

void CLoginDlg::OnOk() {
    // A note from the logic is only information: OK still ends the dialog after the note has been
    // shown.
    if (const auto note =
            logic_.OnOk(loginId_->GetValue().utf8_string(), password_->GetValue().utf8_string())) {
        wxMessageBox(FileNameToText(*note), kApplicationName, wxOK | wxICON_INFORMATION, this);
    }
    EndModal(wxID_OK);
}

}  // namespace vlm
