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

    wxTextCtrl& StatusField() { return *m_status; }
    wxGauge& ProgressBar() { return *m_progress; }

private:
    void OnTick();

    CHelpFileLogic logic_;
    wxTextCtrl* m_status;  // child windows
    wxGauge* m_progress;
    wxTimer m_timer;
};

}  // namespace vlm
