#pragma once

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
    w.Update([&](TransferStatus& status) {
        status.filesProcessed = number;
        status.filesInFolder = count;
        status.progressTotal = blocks;
        status.progressDone = sent;
        status.currentFileName = name;
    });
}

}  // namespace vlm::test
