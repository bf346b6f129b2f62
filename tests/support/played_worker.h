#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "worker/transfer_worker.h"

namespace vlm::test {

// The worker without its thread: tests play what a command reports and brings back, exactly the
// snapshots and results the front ends would see. A command posted to it stays pending.
class PlayedWorker : public CTransferWorker {
public:
    using CTransferWorker::PublishResult;
};

// Whether the command posted last, and not yet taken, is a `Command`.
template <typename Command>
bool IsPending(const CTransferWorker& w) {
    const auto pending = w.PendingCommand();
    return pending && std::holds_alternative<Command>(*pending);
}

// The parameters of the pending `Command` (which must be pending).
template <typename Command>
Command Pending(const CTransferWorker& w) {
    return std::get<Command>(w.PendingCommand().value());
}

// The pending upload starts on a thread: its results log becomes the ledger's.
inline void StartPendingUpload(CTransferWorker& w) {
    w.Ledger().SetResultsLog(Pending<Upload>(w).plan.resultsLog);
}

// The command has ended with `r`, leaving `status` and bringing back `result`.
inline void Finish(PlayedWorker& w, TransferResult r, const std::string& status = "",
                   CommandResult result = {}) {
    w.SetStatusText(status);
    result.succeeded = r == RESULT_SUCCEEDED;
    w.PublishResult(r, std::move(result));
}

// A command with the server's verdict `conclusion` has ended with `r`.
inline void FinishWithConclusion(PlayedWorker& w, TransferResult r, const std::string& conclusion,
                                 const std::string& status = "") {
    CommandResult result;
    result.file.conclusionText = conclusion;
    Finish(w, r, status, std::move(result));
}

// The worker has begun file `number` of `count`, of `blocks` blocks, `sent` of them sent: the
// file started last, and the one followed.
inline void PlayProgress(CTransferWorker& w, int number, int count, int blocks, int sent,
                         const char* name) {
    w.Ledger().Update([&](TransferStatus& status) {
        status.filesStarted = status.followedFile = number;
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
    int32_t failed = 0;                      // of `filesDone`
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
    // The file the per-file progress names keeps its place and progress among them.
    status.filesInFlight.clear();
    for (const std::string& name : run.inFlight) {
        FileInFlight file{
            .id = status.filesStarted + 1 + static_cast<int32_t>(status.filesInFlight.size()),
            .name = name};
        if (name == status.currentFileName) {
            file.id = status.followedFile;
            file.progressTotal = status.progressTotal;
            file.progressDone = status.progressDone;
        }
        status.filesInFlight.push_back(std::move(file));
    }
    return status;
}

// The upload has reached `run`.
inline void PlayRun(CTransferWorker& w, const PlayedRun& run) {
    w.Ledger().Update([&](TransferStatus& status) { status = WithRun(std::move(status), run); });
}

}  // namespace vlm::test
