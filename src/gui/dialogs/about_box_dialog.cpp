/*
 * Builds the About dialog as one column: the banner, the program's name in a larger bold font, the
 * version in a read-only text field, one line on what the program does, and an OK button. Each
 * part has 12-pixel margins, and the dialog is centred on its parent.
 */
#include "gui/dialogs/about_box_dialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/controls/native_access.h"
#include "gui/dialogs/dialog_kit.h"
#include "platform/profile_strings.h"

namespace vlm {

wxString VersionText() { return wxString::Format("Version: %s", VLM_VERSION_TEXT); }

CAboutBoxDlg::CAboutBoxDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString("About ") + kApplicationName) {
    auto* name = new wxStaticText(this, wxID_ANY, kApplicationName);
    name->SetFont(name->GetFont().Bold().Larger());
    // A read-only text field, unlike a static label, lets the version be selected and copied. Its
    // accessible name "Version" takes the place of a visible label.
    auto* version = new wxTextCtrl(this, wxID_ANY, VersionText(), wxDefaultPosition, wxDefaultSize,
                                   wxTE_READONLY);
    SetAccessibleName(*version, "Version");
    auto* about = new wxStaticText(
        this, wxID_ANY, "Copies files from this computer into your Vellumor online storage.");
    // The version field says what it holds; the heading and the line below it label nothing.
    LabelNothing(*name);
    LabelNothing(*about);

    auto* all = new wxBoxSizer(wxVERTICAL);
    // This uses wxID_ANY instead of the default kBannerId, which is the banner's id in the dialogs
    // of an upload.
    AddBanner(*this, *all, wxID_ANY);
    all->Add(name, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
    all->Add(version, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    all->Add(about, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
    all->Add(CreateButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(all);
    CentreOnParent();
}

}  // namespace vlm
