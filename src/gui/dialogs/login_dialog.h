#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <optional>
#include <string>

#include "gui/dialogs/dialog_kit.h"
#include "ui_logic/login_logic.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace vlm {

class CTransferWorker;

// "Enter Login ID and Password": asks for the login while the worker checks for a newer release;
// OK waits for that check, then tells of a newer release when there is one. A status line below
// the fields says what OK is waiting for.
class CLoginDlg : public FlowDialog {
public:
    explicit CLoginDlg(CTransferWorker& worker);
    ~CLoginDlg() override;

    // What the user entered; empty after Cancel.
    const std::string& LoginId() const { return logic_.LoginId(); }
    const std::string& Password() const { return logic_.Password(); }

    wxTextCtrl& LoginIdField() { return *loginId_; }
    wxTextCtrl& PasswordField() { return *password_; }
    wxStaticText& StatusLine() { return *status_; }

private:
    void OnTick();
    void OnOk();
    void ShowStatus();

    LoginLogic logic_;
    wxTextCtrl* loginId_;  // child windows
    wxTextCtrl* password_;
    wxButton* ok_;
    wxStaticText* status_;
    std::string shownStatus_;  // the status as last shown, before wrapping
    wxTimer timer_;
    std::optional<wxBusyCursor> waitCursor_;
};

}  // namespace vlm
