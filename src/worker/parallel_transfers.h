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
#include "worker/transfer_growth.h"
#include "worker/worker_prompter.h"

namespace vlm {

// One file for the upload to take: where it is, where it goes, and whether the server must be
// asked about it first.
struct FileJob {
    std::string localFolder;
    std::optional<std::string> destFolderId;
    std::string name;
    bool askServer = true;
    int32_t number = 0;   // within its folder (or the selected files), from 1
    int32_t ofFiles = 0;  // the files of its folder
};

// How a file handed to a transfer ended for the transfers.
enum class JobEnd {
    kDone,     // taken, whatever became of it; the next file follows
    kStop,     // the whole upload must stop, with the reason in the transfer's tally
    kRefused,  // the server pushed it back: it goes again, and there is one transfer fewer
};

// The transfers of an upload that sends several files at once: each a thread with a connection
// and a file record of its own, taking the files the walk hands over one at a time. A file the
// server pushed back waits for a remaining transfer, and its transfer ends: from then on fewer
// run (never none: the last one takes the file again itself). Without a fixed number, a
// TransferGrowth decides how many run: the walk adds transfers while it wants more, and a
// transfer ends after its file while more run than it wants. The counters, the status and the
// results log are the command's ledger's, shared by all.
class ParallelTransfers {
public:
    // Takes one file on a lane's transfer.
    using TakeJob = std::function<JobEnd(Transfer&, const FileJob&)>;

    // `count` transfers, or with kAutoTransfers as many as a TransferGrowth decides for what
    // is `waiting`.
    ParallelTransfers(const CommandScope& scope, int count, FilesWaiting waiting, TakeJob take);
    // Waits for the files handed over.
    ~ParallelTransfers();
    ParallelTransfers(const ParallelTransfers&) = delete;
    ParallelTransfers& operator=(const ParallelTransfers&) = delete;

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
    // The transfers still running.
    int Running() const;

private:
    struct Lane {
        FileRecord file;
        std::unique_ptr<Transfer> transfer;
        std::thread thread;
    };
    using FileKey = std::pair<std::optional<std::string>, std::string>;

    void Run(Lane& lane);
    // A new transfer, under the lock.
    void AddLane();
    // Whether the growth wants more transfers than run, under the lock.
    bool WantsMore() const;
    // The number running, into the status.
    void ShowRunning();
    bool InFlight(const FileKey& key) const;

    const CommandScope scope_;
    TakeJob take_;
    // Questions and messages of several transfers come up one at a time.
    WorkerPrompter prompter_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<FileJob> queue_;      // one file waiting for a transfer, and any pushed back
    std::vector<FileKey> inFlight_;  // the files handed over and not ended, queued ones too
    int idle_ = 0;
    int running_ = 0;
    bool finishing_ = false;
    bool stopped_ = false;
    std::string stopReason_;
    std::optional<TransferGrowth> growth_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

}  // namespace vlm
