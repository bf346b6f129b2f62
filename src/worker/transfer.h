#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocol/file_record.h"
#include "protocol/service_client.h"
#include "protocol/status_sink.h"
#include "worker/worker_prompter.h"

namespace vlm {

class CTransferWorker;
class Prompter;

// What an upload keeps about the file under way on a transfer.
struct FileAccount {
    int64_t shareCounted = 0;   // bytes of the file counted into the run's progress
    bool digested = false;      // half of the file's share belongs to its digest
    int64_t quotaReserved = 0;  // bytes of the quota held for it until a reply counts them
    std::string stopReason;     // why it (or the walk) stopped the upload; empty for a cancel
    std::string clientStatus;   // the last status this transfer's client set for the file
    bool failureRecorded = false;  // the client has recorded why the file failed
};

// One connection of the worker to the service: a protocol client on a file record, whose
// exchanges report into the worker's shared state. The worker thread has one for its commands;
// each transfer of an upload that sends several files at once has one of its own. Used by one
// thread at a time.
class Transfer final : public StatusSink {
    // The prompter of the worker's own connection; before the members that refer to it.
    std::optional<WorkerPrompter> ownPrompter_;

public:
    // The worker's own connection: on the worker's file record, asking through a prompter of its
    // own.
    explicit Transfer(CTransferWorker& worker);
    // A connection on `file`, asking through `prompter`.
    Transfer(CTransferWorker& worker, FileRecord& file, Prompter& prompter);
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Moves the current file's share of the run's bytes up to `share` (never back) and adds
    // `blocks` progress steps, in one step.
    void Advance(int32_t blocks, int64_t share);

    FileRecord& file;
    Prompter& prompter;
    FileAccount account;
    CServiceClient client;

private:
    void Update(const std::function<void(ExchangeStatus&)>& change) override;
    void BlockSent(int64_t sent) override;
    void QuotaReported(int64_t limit, std::optional<int64_t> used) override;
    void FileFailed(const std::string& line, const std::string& path,
                    const std::string& brief) override;
    void AttachConnection(const Connection* connection) override;
    void DetachConnection(const Connection* connection) override;

    CTransferWorker& worker_;
};

}  // namespace vlm
