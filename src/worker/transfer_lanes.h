#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/file_record.h"
#include "worker/transfer.h"
#include "worker/worker_prompter.h"

namespace vlm {

class CTransferWorker;

// One file for the upload to take: where it is, where it goes, and whether the server must be
// asked about it first.
struct FileJob {
    std::string localFolder;
    std::optional<std::string> destFolderId;
    std::string name;
    bool askServer = true;
};

// The transfers of an upload that sends several files at once: each a thread with a connection
// and a file record of its own, taking the files the walk hands over one at a time. The counters,
// the status and the results log are the worker's, shared by all.
class TransferLanes {
public:
    // Takes one file on a lane's transfer; false when the whole upload must stop, with the
    // reason in the transfer's account.
    using TakeJob = std::function<bool(Transfer&, const FileJob&)>;

    TransferLanes(CTransferWorker& worker, int count, TakeJob take);
    // Waits for the files handed over.
    ~TransferLanes();
    TransferLanes(const TransferLanes&) = delete;
    TransferLanes& operator=(const TransferLanes&) = delete;

    // Hands `job` to the next free transfer, waiting for one, and for a file of the same name
    // going to the same folder to end first. False once the upload must stop.
    bool Submit(FileJob job);
    // Waits until every file handed over has ended and the transfers have closed their
    // connections.
    void Finish();

    // After Finish: whether a transfer stopped the upload, with the status that says why (none
    // for a cancel).
    bool Stopped() const { return stopped_; }
    const std::string& StopReason() const { return stopReason_; }

private:
    struct Lane {
        FileRecord file;
        std::unique_ptr<Transfer> transfer;
        std::thread thread;
    };
    using FileKey = std::pair<std::optional<std::string>, std::string>;

    void Run(Lane& lane);
    bool InFlight(const FileKey& key) const;

    CTransferWorker& worker_;
    TakeJob take_;
    // Questions and messages of several transfers come up one at a time.
    WorkerPrompter prompter_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<FileJob> queue_;      // at most one file waiting for a transfer
    std::vector<FileKey> inFlight_;  // the files handed over and not ended, queued ones too
    int idle_ = 0;
    bool finishing_ = false;
    bool stopped_ = false;
    std::string stopReason_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

}  // namespace vlm
