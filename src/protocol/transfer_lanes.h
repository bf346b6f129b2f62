#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/prompter.h"
#include "protocol/service_client.h"
#include "worker/transfer_worker.h"

namespace vlm {

// The transfers of an upload that sends several files at once: each a thread with a connection
// and a file record of its own, taking the files the walk hands over one at a time. The counters,
// the status and the results log are the worker's, shared by all.
class TransferLanes {
public:
    TransferLanes(CTransferWorker& worker, int count);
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
    // for a cancel), and whether any file could not be uploaded.
    bool Stopped() const { return stopped_; }
    const std::string& StopReason() const { return stopReason_; }
    bool AnyFileFailed() const { return anyFileFailed_; }

private:
    // Questions and messages of several transfers come up one at a time.
    class OneAtATimePrompter final : public Prompter {
    public:
        explicit OneAtATimePrompter(Prompter* inner) : inner_(inner) {}
        bool AskYesNo(const std::string& caption, const std::string& text) override;
        void ShowMessage(const std::string& caption, const std::string& text) override;

    private:
        Prompter* inner_;  // null: every question is answered No
        std::mutex lock_;
    };
    struct Lane {
        FileRecord file;
        std::unique_ptr<CServiceClient> client;
        std::thread thread;
    };
    using FileKey = std::pair<std::optional<std::string>, std::string>;

    void Run(Lane& lane);
    bool InFlight(const FileKey& key) const;

    CTransferWorker& worker_;
    OneAtATimePrompter prompter_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<FileJob> queue_;       // at most one file waiting for a transfer
    std::vector<FileKey> inFlight_;   // the files handed over and not ended, queued ones too
    int idle_ = 0;
    bool finishing_ = false;
    bool stopped_ = false;
    bool anyFileFailed_ = false;
    std::string stopReason_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

}  // namespace vlm
