/*
 * Drives the upload dialog as a state machine over a CTransferWorker. OnOpen opens the results log
 * and posts the upload. Each OnTick takes a worker snapshot and, by state, fills an UploadTickView
 * with the changes: progress while running, then at the end the summary, written to the results
 * log and posted to the server's log, then finished. OnCancel requests a stop and either ends at
 * once or moves to kCancelling, where ticks wait for the worker to go idle before FinishCancel
 * writes the cancel line and closes the log.
 */
#include "ui_logic/upload_logic.h"

#include <algorithm>
#include <cstdio>

#include "ui_logic/progress_text.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

// The names the in-flight line spells out; the rest are counted.
constexpr size_t kInFlightNamesShown = 2;

// The run's bytes done out of kRunGaugeRange; by files when it has no bytes to send.
int RunGaugePosition(const TransferStatus& status) {
    // The gauge stays at 0 while counting, before any totals are known.
    if (status.counting) return 0;
    const bool byBytes = status.runBytes > 0;
    const int64_t done = byBytes ? status.runBytesDone : status.runFilesDone;
    const int64_t total = byBytes ? status.runBytes : status.runFiles;
    if (total <= 0) return 0;
    // Example: 250 of 1000 bytes gives 250 * 1000 / 1000 = 250. The clamp holds a done count
    // beyond the total at kRunGaugeRange.
    return static_cast<int>(std::clamp<int64_t>(done * kRunGaugeRange / total, 0, kRunGaugeRange));
}

}  // namespace

std::string FilesInFlightLine(const std::vector<std::string>& names) {
    // With fewer than two names the line is empty, since the file name field already shows the one
    // file.
    if (names.size() < 2) return {};
    std::string line = "Uploading " + std::to_string(names.size()) + " at once: ";
    const size_t shown = std::min(names.size(), kInFlightNamesShown);
    for (size_t i = 0; i < shown; ++i) line += (i > 0 ? ", " : "") + names[i];
    // Four names give "Uploading 4 at once: a, b +2 more".
    if (names.size() > shown) line += " +" + std::to_string(names.size() - shown) + " more";
    return line;
}

UploadLogic::UploadLogic(CTransferWorker& worker, std::string logPath, Now now)
    : worker_(worker), logPath_(std::move(logPath)), now_(std::move(now)) {}

UploadLogic::~UploadLogic() { CloseLog(); }

void UploadLogic::OnOpen(UploadPlan plan) {
    // The per-run tracking and the rate estimator start fresh at every open.
    state_ = State::kRunning;
    lastFileStarted_ = 0;
    lastFollowedFile_ = 0;
    lastStep_ = 0;
    rate_ = TransferRate();
    // An open failure is only recorded; the upload is posted either way.
    logError_ = log_.Open(logPath_);
    if (log_.IsOpen()) log_.Write("Start upload processing " + FormatTimestamp() + "\n");
    selectedFiles_ = !plan.selectedFiles.empty();
    // The worker writes its per-file results into the same log stream.
    plan.resultsLog = log_.Stream();
    worker_.Post(Upload{std::move(plan)});
}

std::string UploadLogic::FormatSummary(const TransferStatus& status,
                                       const std::string& lastLine) const {
    const std::string folder = status.localFolder.value_or(std::string());
    const char* heading =
        selectedFiles_ ? "Uploading selected files in local folder" : "Uploading local folder";
    return std::string(heading) + "\r\n " + folder + "\r\nNew files uploaded " +
           std::to_string(status.newCount) + "\r\nExisting files updated " +
           std::to_string(status.updatedCount) + "\r\nExisting files matched " +
           std::to_string(status.matchedCount) + "\r\n" + lastLine + "\r\n";
}

UploadTickView UploadLogic::OnTick() {
    UploadTickView view;
    lastStatus_ = worker_.Snapshot();
    const TransferStatus& status = lastStatus_;
    // The worker being idle is what moves each waiting state on.
    const bool busy = status.result == RESULT_BUSY;

    switch (state_) {
        case State::kRunning:
            if (busy) {
                TickRunning(status, view);
            } else {
                EndOfUpload(status, view);
            }
            break;
        // Waits for the server-log write posted by EndOfUpload; the finished flags are raised only
        // once the worker is idle again.
        case State::kWritingServerLog:
            view.summary = FormatSummary(status, status.statusText);
            if (!busy) {
                state_ = State::kFinished;
                view.resetBar = true;
                view.finished = true;
                view.succeeded = uploadSucceeded_;
            }
            break;
        case State::kFinished:
            view.summary = FormatSummary(status, status.statusText);
            break;
        case State::kCancelling:
            view.summary =
                FormatSummary(status, std::string(kCancellingStatus) + "\r\n" + status.statusText);
            if (!busy) {
                FinishCancel();
                view.closeDialog = true;
            }
            break;
        case State::kClosed:
            break;
    }
    return view;
}

void UploadLogic::TickRunning(const TransferStatus& status, UploadTickView& view) {
    const int32_t total = status.progressTotal, done = status.progressDone;
    std::string fileName = status.currentFileName.value_or(std::string());
    // Before any file has been processed, the file name field is left blank.
    if (status.filesProcessed == 0) {
        fileName.clear();
    } else {
        // Another file has begun: the box names its number within its folder.
        if (status.filesStarted != lastFileStarted_) {
            lastFileStarted_ = status.filesStarted;
            view.summary = FormatSummary(
                status, "Uploading file " + std::to_string(status.filesProcessed) + " of " +
                            std::to_string(status.filesInFolder) + "\r\n" + status.statusText);
        }
        // The bar follows one file from its start to its end. One whose size is not known yet
        // only resets the bar, and is looked at again.
        if (status.followedFile != lastFollowedFile_) {
            // Without a known size, lastFollowedFile_ is left unchanged, so the next tick tries
            // this file again.
            if (total > 0) {
                view.newRange = total;
                lastStep_ = 0;
                lastFollowedFile_ = status.followedFile;
            } else {
                view.resetBar = true;
            }
        }
    }
    view.fileName = fileName;
    // The bar only steps forward. When done drops, e.g. for a new file, lastStep_ follows it
    // without stepping. Example: lastStep_ 30 and done 45 give 15 steps.
    if (done != 0 && done != lastStep_) {
        if (done > lastStep_) view.steps = done - lastStep_;
        lastStep_ = done;
    }
    // FollowRun feeds rate_ with the time from now_ and returns the capped pace.
    ShowRun(status, FollowRun(rate_, now_(), status), view);
}

void UploadLogic::ShowRun(const TransferStatus& status, const TransferPace& pace,
                          UploadTickView& view) {
    view.runLine = RunProgressLine(status, pace);
    view.runGauge = RunGaugePosition(status);
    std::vector<std::string> names;
    for (const FileInFlight& file : status.filesInFlight) names.push_back(file.name);
    view.inFlight = FilesInFlightLine(names);
}

void UploadLogic::EndOfUpload(const TransferStatus& status, UploadTickView& view) {
    uploadSucceeded_ = status.result == RESULT_SUCCEEDED;
    const std::string summary = FormatSummary(status, status.statusText);
    view.summary = summary;
    view.fileName = std::string();
    // The final figures; a pace no longer means anything.
    ShowRun(status, {}, view);
    // Without a log there is no server log to write either, so the dialog finishes at once.
    if (log_.IsOpen()) {
        log_.Write(summary);
        log_.Write("End upload processing " + FormatTimestamp() + "\n");
        CloseLog();
        // The server's log gets the same summary, naming the folder the files went to; the
        // dialog finishes once that is done.
        worker_.Post(
            WriteLogLine(worker_.LastResult().destination.value_or(worker_.Folder()), summary));
        // The dialog stays in kWritingServerLog until the posted write has left the worker idle.
        state_ = State::kWritingServerLog;
        return;
    }
    state_ = State::kFinished;
    view.resetBar = true;
    view.finished = true;
    view.succeeded = uploadSucceeded_;
}

bool UploadLogic::OnCancel() {
    if (state_ == State::kClosed) return true;
    worker_.RequestCancel();
    // The result is read after the request; an idle worker means the dialog can close now.
    if (worker_.Result() != RESULT_BUSY) {
        FinishCancel();
        return true;
    }
    state_ = State::kCancelling;
    return false;
}

void UploadLogic::FinishCancel() {
    if (log_.IsOpen()) log_.Write("Process canceled with Cancel Button\n");
    CloseLog();
    // In kClosed, ticks change nothing and OnCancel returns true at once.
    state_ = State::kClosed;
}

void UploadLogic::CloseLog() {
    // The guard lets the destructor call this after FinishCancel or EndOfUpload has already closed
    // the log.
    if (!log_.IsOpen()) return;
    log_.Close();
}

}  // namespace vlm
