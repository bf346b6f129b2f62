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

    wxTextCtrl& SummaryBox() { return *summary_; }
    wxTextCtrl& FileNameField() { return *fileName_; }
    CPercentProgressCtrl& ProgressBar() { return *progress_; }

private:
    void OnTick();
    void Show(const UploadTickView& view);
    void OnCancel();

    UploadLogic logic_;
    wxTextCtrl* summary_;  // child windows
    CPercentProgressCtrl* progress_;
    wxTextCtrl* fileName_;
    wxButton* ok_;
    wxButton* cancel_;
    wxTimer timer_;
};

}  // namespace vlm
