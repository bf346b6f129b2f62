/*
 * Builds the proxy Options dialog from the ProxyChoice stored in its logic: three radio choices,
 * then host, port, user and password fields and a hint. The fields are indented under the manual
 * choice and enabled only while it is selected. OK reads the controls back into a ProxyChoice and
 * passes it, with the password, to the logic. An error message keeps the dialog open; otherwise
 * any note from the logic is shown and the dialog ends with OK. The password field starts empty.
 */
#include "gui/dialogs/proxy_dialog.h"

#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/controls/native_access.h"
#include "gui/explorer/file_name_text.h"
#include "platform/net/proxy_settings.h"
#include "platform/profile_strings.h"

namespace vlm {
namespace {

constexpr int kMargin = 12;

}  // namespace

ProxyDialog::ProxyDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, kProxyTitle) {
    const ProxyChoice& stored = logic_.Choice();
    // wxRB_GROUP on the first button makes these three buttons one group.
    system_ = new wxRadioButton(this, wxID_ANY, kProxySystemChoice, wxDefaultPosition,
                                wxDefaultSize, wxRB_GROUP);
    none_ = new wxRadioButton(this, wxID_ANY, kProxyNoneChoice);
    manual_ = new wxRadioButton(this, wxID_ANY, kProxyManualChoice);
    system_->SetValue(stored.mode == ProxyChoice::Mode::kSystem);
    none_->SetValue(stored.mode == ProxyChoice::Mode::kNone);
    manual_->SetValue(stored.mode == ProxyChoice::Mode::kManual);

    host_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(stored.host));
    // The port is limited to 1 through 65535. A stored port of 0 shows kDefaultProxyPort instead.
    port_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxSP_ARROW_KEYS, 1, 65535,
                           stored.port != 0 ? stored.port : kDefaultProxyPort);
    user_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(stored.user));
    password_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PASSWORD);
    SetAccessibleName(*host_, kProxyHostLabel);
    SetAccessibleName(*port_, kProxyPortLabel);
    SetAccessibleName(*user_, kProxyUserLabel);
    SetAccessibleName(*password_, kProxyPasswordLabel);

    // The manual proxy's fields sit under its choice, each label greyed with its field.
    auto* fields = new wxFlexGridSizer(2, kMargin / 2, kMargin / 2);
    fields->AddGrowableCol(1);
    const auto addRow = [&](const char* label, wxWindow* field) {
        auto* text = new wxStaticText(this, wxID_ANY, label);
        fields->Add(text, 0, wxALIGN_CENTRE_VERTICAL);
        fields->Add(field, 1, wxEXPAND);
        manualParts_.insert(manualParts_.end(), {text, field});
    };
    addRow(kProxyHostLabel, host_);
    addRow(kProxyPortLabel, port_);
    addRow(kProxyUserLabel, user_);
    addRow(kProxyPasswordLabel, password_);
    auto* hint = new wxStaticText(this, wxID_ANY, kProxyPasswordHint);
    manualParts_.push_back(hint);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(system_, 0, wxLEFT | wxRIGHT | wxTOP, kMargin);
    all->Add(none_, 0, wxLEFT | wxRIGHT | wxTOP, kMargin);
    all->Add(manual_, 0, wxLEFT | wxRIGHT | wxTOP, kMargin);
    auto* manualColumn = new wxBoxSizer(wxVERTICAL);
    manualColumn->Add(fields, 0, wxEXPAND);
    manualColumn->Add(hint, 0, wxTOP, kMargin);
    // In line with the choice's text, past its round button.
    auto* indented = new wxBoxSizer(wxHORIZONTAL);
    // The spacer width is the button's best width minus its text width, which leaves the round
    // button and its gap. For example, 120 minus 100 gives 20 pixels.
    indented->AddSpacer(manual_->GetBestSize().x - manual_->GetTextExtent(kProxyManualChoice).x);
    indented->Add(manualColumn, 1);
    all->Add(indented, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kMargin);
    all->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, kMargin);
    SetSizerAndFit(all);
    CentreOnParent();

    for (wxRadioButton* choice : {system_, none_, manual_})
        choice->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableManualFields(); });
    // Called once here so the fields start enabled or greyed to match the stored mode, before any
    // click.
    EnableManualFields();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
}

void ProxyDialog::EnableManualFields() {
    for (wxWindow* part : manualParts_) part->Enable(manual_->GetValue());
}

ProxyChoice ProxyDialog::ChoiceShown() const {
    ProxyChoice choice;
    // Manual is checked first, then none; any other state counts as system.
    choice.mode = manual_->GetValue() ? ProxyChoice::Mode::kManual
                  : none_->GetValue() ? ProxyChoice::Mode::kNone
                                      : ProxyChoice::Mode::kSystem;
    // Host and user are trimmed at both ends. The password is not trimmed and is passed to the
    // logic separately.
    choice.host = host_->GetValue().Strip(wxString::both).utf8_string();
    // The spin range of 1 through 65535 fits uint16_t.
    choice.port = static_cast<uint16_t>(port_->GetValue());
    choice.user = user_->GetValue().Strip(wxString::both).utf8_string();
    return choice;
}

void ProxyDialog::OnOk() {
    if (const auto message = logic_.OnOk(ChoiceShown(), password_->GetValue().utf8_string())) {
        wxMessageBox(FileNameToText(*message), kApplicationName, wxOK | wxICON_ERROR, this);
        return;
    }
    if (!logic_.Note().empty()) {
        // The note is converted straight from UTF-8, while an error message goes through
        // FileNameToText.
        wxMessageBox(wxString::FromUTF8(logic_.Note()), kApplicationName, wxOK | wxICON_INFORMATION,
                     this);
    }
    EndModal(wxID_OK);
}

}  // namespace vlm
