#pragma once

#include <wx/dialog.h>

#include <vector>

#include "ui_logic/proxy_logic.h"

class wxRadioButton;
class wxSpinCtrl;
class wxTextCtrl;

namespace vlm {

// Options > Proxy: the system's proxy settings, none, or a proxy given here with an optional
// user (and password, kept in the desktop's keyring). OK stores the choice in the profile; when
// that fails, a message says why and the dialog stays open.
class ProxyDialog : public wxDialog {
public:
    explicit ProxyDialog(wxWindow* parent);

    wxRadioButton& SystemChoice() { return *system_; }
    wxRadioButton& NoneChoice() { return *none_; }
    wxRadioButton& ManualChoice() { return *manual_; }
    wxTextCtrl& HostField() { return *host_; }
    wxSpinCtrl& PortField() { return *port_; }
    wxTextCtrl& UserField() { return *user_; }
    wxTextCtrl& PasswordField() { return *password_; }

private:
    void OnOk();
    // The manual proxy's fields are for the manual choice only.
    void EnableManualFields();
    ProxyChoice ChoiceShown() const;

    ProxyLogic logic_;
    wxRadioButton* system_;  // child windows
    wxRadioButton* none_;
    wxRadioButton* manual_;
    wxTextCtrl* host_;
    wxSpinCtrl* port_;
    wxTextCtrl* user_;
    wxTextCtrl* password_;
    std::vector<wxWindow*> manualParts_;  // the manual proxy's fields and their labels
};

}  // namespace vlm
