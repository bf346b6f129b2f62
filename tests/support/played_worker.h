#pragma once

#include <mutex>
#include <string>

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
    std::lock_guard<std::mutex> guard(w.lock);
    w.filesProcessed = number;
    w.filesInFolder = count;
    w.progressTotal = blocks;
    w.progressDone = sent;
    w.currentFileName = name;
}

}  // namespace vlm::test
