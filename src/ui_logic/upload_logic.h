#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui_logic/results_log.h"
#include "ui_logic/transfer_rate.h"
#include "worker/run_ledger.h"
#include "worker/transfer_worker.h"
#include "worker/upload_plan.h"

namespace vlm {

inline constexpr const char* kProcessingComplete = "Processing Complete";
inline constexpr const char* kProcessingFailed = "Processing Failed";
// Heads the status while a cancel waits for the worker to stop, so the dialog never looks hung.
inline constexpr const char* kCancellingStatus = "Cancelling...";
// The whole-run gauge goes from 0 to this.
inline constexpr int kRunGaugeRange = 1000;

// What the upload dialog changes after one timer tick. Unset fields stay as they are.
struct UploadTickView {
    std::optional<std::string> summary;   // the status box
    std::optional<std::string> fileName;  // the "Uploading File:" field
    std::optional<int> newRange;          // a new file began: range 0..newRange, step 1, position 0
    bool resetBar = false;                // position 0
    int steps = 0;                        // step the bar this many times
    bool finished = false;     // the upload has ended: enable OK, focus it, show the message
    bool succeeded = false;    // with `finished`: "Processing Complete", else "Processing Failed"
    bool closeDialog = false;  // a cancelled upload has stopped: end the dialog with Cancel
    // The whole run, under the per-file bar.
    std::optional<std::string> runLine;   // its figures, rate and time left (RunProgressLine)
    std::optional<int> runGauge;          // its bytes done, out of kRunGaugeRange
    std::optional<std::string> inFlight;  // the files under way when more than one, else empty
};

// "Uploading 4 at once: a.txt, b.txt +2 more" for the files being checked or sent at once; empty
// for one file or none (the "Uploading File:" field names it).
std::string FilesInFlightLine(const std::vector<std::string>& names);

// The behaviour of the "Uploading Files" dialog: it opens the results log, posts the upload,
// mirrors the worker's progress on every tick, writes the summary to the results log and the
// server's log at the end, and cancels.
//
// Unlike a fixed wait, Cancel keeps ticking until the worker has really stopped, then writes the
// cancel line and closes the log, so the log is never left open nor written after it is closed.
class UploadLogic {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    // `now` times the ticks for the upload's rate.
    UploadLogic(CTransferWorker& worker, std::string logPath,
                Now now = std::chrono::steady_clock::now);
    ~UploadLogic();
    UploadLogic(const UploadLogic&) = delete;
    UploadLogic& operator=(const UploadLogic&) = delete;

    // Creates the results log with its start line (the upload runs without a log when it cannot
    // be created) and posts the upload of `plan` writing to it; without a plan, the upload the
    // worker's parameters describe.
    void OnOpen(UploadPlan plan);
    void OnOpen() { OnOpen(worker_.PlanUpload()); }
    UploadTickView OnTick();
    // Asks the worker to stop. Returns true when the dialog can close at once (the worker is
    // idle); otherwise the following ticks say "Cancelling..." and report `closeDialog` once it
    // has stopped.
    bool OnCancel();

    std::string FormatSummary(const TransferStatus& status, const std::string& lastLine) const;
    // The worker's status as the last tick saw it.
    const TransferStatus& LastStatus() const { return lastStatus_; }
    bool LogIsOpen() const { return log_.IsOpen(); }
    int LogError() const { return logError_; }
    // The system error code of the first line that could not be written to the results log; 0
    // when none.
    int LogWriteError() const { return log_.WriteError(); }
    bool Finished() const { return state_ == State::kFinished; }

private:
    enum class State { kRunning, kWritingServerLog, kFinished, kCancelling, kClosed };

    void TickRunning(const TransferStatus& status, UploadTickView& view);
    void EndOfUpload(const TransferStatus& status, UploadTickView& view);
    static void ShowRun(const TransferStatus& status, const TransferPace& pace,
                        UploadTickView& view);
    void FinishCancel();
    void CloseLog();

    CTransferWorker& worker_;
    std::string logPath_;
    Now now_;
    TransferRate rate_;
    ResultsLog log_;
    int logError_ = 0;
    State state_ = State::kRunning;
    bool uploadSucceeded_ = false;
    bool selectedFiles_ = false;    // the upload takes chosen files, not the whole folder
    TransferStatus lastStatus_;     // what the last tick saw
    int32_t lastFileStarted_ = 0;   // the file started last that the box has named
    int32_t lastFollowedFile_ = 0;  // the file the bar follows
    int32_t lastStep_ = 0;
};

}  // namespace vlm
