#pragma once

#include <wx/dialog.h>

namespace vlm {

// Help > About: the banner, the program's name and a read-only field with its version.
class CAboutBoxDlg : public wxDialog {
public:
    explicit CAboutBoxDlg(wxWindow* parent);
};

// "Version: " followed by the program's version.
wxString VersionText();

}  // namespace vlm
