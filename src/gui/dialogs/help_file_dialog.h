#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <string>

#include "ui_logic/help_file_logic.h"

class wxGauge;
class wxTextCtrl;

namespace vlm {

class CTransferWorker;

// "Get Vellumor Help File": has the worker fetch the help file to `helpFilePath`, shows its
// status and progress every second and closes itself once the worker is done. Its OK button
// never becomes available; Cancel closes it while the download goes on.
class CHelpFileDlg : public wxDialog {
public:
    CHelpFileDlg(CTransferWorker& worker, std::string helpFilePath);
    ~CHelpFileDlg() override;

    wxTextCtrl& StatusField() { return *status_; }
    wxGauge& ProgressBar() { return *progress_; }

private:
    void OnTick();

    HelpFileLogic logic_;
    wxTextCtrl* status_;  // child windows
    wxGauge* progress_;
    wxTimer timer_;
};

}  // namespace vlm
