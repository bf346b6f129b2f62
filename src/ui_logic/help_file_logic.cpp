/*
 * Drives the help-file dialog as a small state machine. OnOpen resets and tries to post. Each
 * OnTick either retries the post or mirrors the download's progress, and the dialog closes once
 * the state reaches kDone.
 */
#include "ui_logic/help_file_logic.h"

#include "ui_logic/help_file_location.h"
#include "ui_logic/worker_idle.h"
#include "worker/transfer_worker.h"

namespace vlm {

HelpFileLogic::HelpFileLogic(CTransferWorker& worker, std::string helpFilePath)
    : worker_(worker), helpFilePath_(std::move(helpFilePath)) {}

void HelpFileLogic::OnOpen() {
    state_ = State::kWaitingForWorker;
    range_ = 0;
    lastProgress_ = 0;
    TryPost();
}

bool HelpFileLogic::TryPost() {
    if (WorkerBusy(worker_)) return false;
    // A file already at the path, such as one left by an earlier download, ends the dialog without
    // posting anything.
    if (HelpFilePresent(helpFilePath_)) {
        state_ = State::kDone;
        return true;
    }
    worker_.SetHelpFilePath(helpFilePath_);
    worker_.PostGetHelpFile();
    state_ = State::kDownloading;
    return true;
}

HelpFileTickView HelpFileLogic::OnTick() {
    HelpFileTickView view;
    const TransferStatus status = worker_.Snapshot();
    const int32_t result = status.result;
    view.status = status.statusText;
    if (state_ == State::kWaitingForWorker) {
        TryPost();
    } else if (state_ == State::kDownloading) {
        if (result == RESULT_SUCCEEDED || result == RESULT_FAILED) {
            state_ = State::kDone;
        } else {
            const int32_t total = status.progressTotal, done = status.progressDone;
            // The bar's range is set once, on the first tick that reports a positive total.
            if (range_ == 0 && total > 0) {
                range_ = total;
                view.newRange = total;
                lastProgress_ = 0;
            }
            // Only forward movement adds steps, but a lower value still becomes the baseline. For
            // example, 3 followed by 5 gives 2 steps.
            if (done != 0 && done != lastProgress_) {
                if (done > lastProgress_) view.steps = done - lastProgress_;
                lastProgress_ = done;
            }
        }
    }
    view.close = state_ == State::kDone;
    return view;
}

}  // namespace vlm
