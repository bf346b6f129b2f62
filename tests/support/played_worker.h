#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "worker/transfer_worker.h"

namespace vlm::test {

// The worker record without its thread: tests play the worker by writing its fields, exactly
// the snapshots the dialogs would see.

// The command has ended with `r`, leaving `status`.
inline void Finish(CTransferWorker& w, TransferResult r, const std::string& status = "") {
    w.SetStatusText(status);
    w.result = r;
}

// The worker has begun file `number` of `count`, of `blocks` blocks, `sent` of them sent.
inline void PlayProgress(CTransferWorker& w, int number, int count, int blocks, int sent,
                         const char* name) {
    w.Update([&](TransferStatus& status) {
        status.filesProcessed = number;
        status.filesInFolder = count;
        status.progressTotal = blocks;
        status.progressDone = sent;
        status.currentFileName = name;
    });
}

// The whole upload's figures as the worker keeps them.
struct PlayedRun {
    bool counting = false;  // still counting: `files` and `bytes` found so far
    int32_t files = 0;
    int64_t bytes = 0;
    int32_t filesDone = 0;
    int64_t bytesDone = 0;
    int32_t failed = 0;  // of `filesDone`
    std::vector<std::string> inFlight = {};  // in start order
};

// `status` with the figures of `run`.
inline TransferStatus WithRun(TransferStatus status, const PlayedRun& run) {
    status.counting = run.counting;
    status.runFiles = run.files;
    status.runBytes = run.bytes;
    status.runFilesDone = run.filesDone;
    status.runBytesDone = run.bytesDone;
    status.filesFailed = run.failed;
    status.filesInFlight = run.inFlight;
    return status;
}

// The upload has reached `run`.
inline void PlayRun(CTransferWorker& w, const PlayedRun& run) {
    w.Update([&](TransferStatus& status) { status = WithRun(std::move(status), run); });
}

}  // namespace vlm::test
