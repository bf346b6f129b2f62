#pragma once

#include <wx/dialog.h>

#include "ui_logic/startup_tip_logic.h"

class wxCheckBox;

namespace vlm {

class CTransferWorker;

// "Startup Tip": how to choose what to upload, a way into the help, and a check box that keeps
// the tip away for this version. There is no Cancel button; Esc and the close box close it
// without looking at the check box.
class CStartupTipDlg : public wxDialog {
public:
    // Over `parent` (the main window), so that a window manager keeps it above that window and
    // centres it there.
    explicit CStartupTipDlg(CTransferWorker& worker, wxWindow* parent = nullptr);

    // Shows the tip unless the profile says not to, and remembers a ticked check box confirmed
    // with OK. Runs once per start, after the main window is up.
    static void ShowIfDue(CTransferWorker& worker, wxWindow* parent = nullptr);

    const StartupTipLogic& Logic() const { return logic_; }
    wxCheckBox& DoNotShowAgainBox() { return *doNotShowAgain_; }

private:
    CTransferWorker& worker_;
    StartupTipLogic logic_;
    wxCheckBox* doNotShowAgain_;  // a child window
};

}  // namespace vlm
