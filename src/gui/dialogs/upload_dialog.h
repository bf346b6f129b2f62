#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>

#include "gui/dialogs/dialog_kit.h"
#include "ui_logic/upload_logic.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace vlm {

class CPercentProgressCtrl;
class CTransferWorker;

// "Uploading Files": starts the upload with a fresh results log at `logPath`, mirrors the
// worker's progress every second, and announces the end. Cancel asks the worker to stop; the
// dialog stays, saying "Cancelling..." with both buttons disabled, until the worker has stopped
// and the log is closed. At the end it says where the results log is, and an upload that took
// a while and ends while the program's windows are in the background is announced through
// `notifyEnd`. Under the file's bar a group shows the whole upload: a gauge of its bytes, its
// figures with the rate and time left, and the files under way when there are several.
class CUploadDlg : public FlowDialog {
public:
    // `now` times the ticks for the upload's rate (tests give a clock of their own).
    CUploadDlg(CTransferWorker& worker, std::string logPath,
               std::function<void(const std::string&)> notifyEnd = {},
               UploadLogic::Now now = std::chrono::steady_clock::now);
    ~CUploadDlg() override;

    wxTextCtrl& SummaryBox() { return *summary_; }
    wxTextCtrl& FileNameField() { return *fileName_; }
    CPercentProgressCtrl& ProgressBar() { return *progress_; }
    wxTextCtrl& LogLocation() { return *logLocation_; }
    CPercentProgressCtrl& RunGauge() { return *runGauge_; }
    wxStaticText& RunLine() { return *runLine_; }
    wxStaticText& InFlightLine() { return *inFlight_; }

private:
    void OnTick();
    void ShowTick(const UploadTickView& view);
    void OnCancel();
    void AnnounceEnd(bool succeeded);

    CTransferWorker& worker_;
    std::string logPath_;
    std::function<void(const std::string&)> notifyEnd_;
    std::chrono::steady_clock::time_point started_;
    UploadLogic logic_;
    wxTextCtrl* summary_;  // child windows
    CPercentProgressCtrl* progress_;
    wxTextCtrl* fileName_;
    CPercentProgressCtrl* runGauge_;
    wxStaticText* runLine_;
    wxStaticText* inFlight_;
    wxTextCtrl* logLocation_;
    wxButton* ok_;
    wxButton* cancel_;
    wxTimer timer_;
};

}  // namespace vlm
