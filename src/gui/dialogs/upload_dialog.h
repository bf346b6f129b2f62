#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <string>

#include "ui_logic/upload_logic.h"

class wxButton;
class wxTextCtrl;

namespace vlm {

class CPercentProgressCtrl;
class CTransferWorker;

// "Uploading Files": starts the upload with a fresh results log at `logPath`, mirrors the
// worker's progress every second, and announces the end. Cancel asks the worker to stop; the
// dialog stays, saying "Cancelling..." with both buttons disabled, until the worker has stopped
// and the log is closed.
class CUploadDlg : public wxDialog {
public:
    CUploadDlg(CTransferWorker& worker, std::string logPath);
    ~CUploadDlg() override;

    wxTextCtrl& SummaryBox() { return *m_summary; }
    wxTextCtrl& FileNameField() { return *m_fileName; }
    CPercentProgressCtrl& ProgressBar() { return *m_progress; }

private:
    void OnTick();
    void Show(const UploadTickView& view);
    void OnCancel();

    CUploadLogic logic_;
    wxTextCtrl* m_summary;  // child windows
    CPercentProgressCtrl* m_progress;
    wxTextCtrl* m_fileName;
    wxButton* m_ok;
    wxButton* m_cancel;
    wxTimer m_timer;
};

}  // namespace vlm
