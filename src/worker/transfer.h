#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocol/download_exchange.h"
#include "protocol/file_record.h"
#include "protocol/presence_exchange.h"
#include "protocol/query_exchange.h"
#include "protocol/service_client.h"
#include "protocol/session.h"
#include "protocol/status_sink.h"
#include "protocol/upload_exchange.h"
#include "protocol/web_host_exchange.h"
#include "worker/run_ledger.h"
#include "worker/worker_prompter.h"

namespace vlm {

class Prompter;
class SendPacer;

// What every connection of one command shares: the ledger it reports into, the session it runs
// in and the speed limit its bodies keep to. All three outlive the command.
struct CommandScope {
    RunLedger& ledger;
    const Session& session;
    SendPacer& pacer;
};

// What an upload keeps about the file under way on a transfer.
struct FileTally {
    int32_t inFlight = 0;          // the file's id among the files in flight; 0 between files
    int64_t shareCounted = 0;      // bytes of the file counted into the run's progress
    bool digested = false;         // half of the file's share belongs to its digest
    int64_t quotaReserved = 0;     // bytes of the quota held for it until a reply counts them
    std::string stopReason;        // why it (or the walk) stopped the upload; empty for a cancel
    std::string clientStatus;      // the last status this transfer's client set for the file
    bool failureRecorded = false;  // the client has recorded why the file failed
};

// One connection of a command to the service: a protocol client on a file record and the
// exchanges over it, which report into the command's ledger. A command has one for itself; each
// transfer of an upload that sends several files at once has one of its own. Used by one thread at
// a time.
class Transfer final : public StatusSink {
    // The prompter of the command's own connection; before the members that refer to it.
    std::optional<WorkerPrompter> ownPrompter_;

public:
    // The command's own connection, on `file`, asking through a prompter of its own.
    Transfer(const CommandScope& scope, FileRecord& file);
    // A connection on `file`, asking through `prompter`.
    Transfer(const CommandScope& scope, FileRecord& file, Prompter& prompter);
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Moves the current file's share of the run's bytes up to `share` (never back) and adds
    // `blocks` progress steps, in one step.
    void Advance(int32_t blocks, int64_t share);

    FileRecord& file;
    Prompter& prompter;
    FileTally tally;
    CServiceClient client;
    // The exchanges over the client's connection.
    PresenceExchange presence{client};
    UploadExchange upload{client};
    QueryExchanges queries{client};
    DownloadExchange download{client};
    WebHostExchanges webHost{client};

private:
    void Update(const std::function<void(ExchangeStatus&)>& change) override;
    void BlockSent(int64_t sent) override;
    void QuotaReported(int64_t limit, std::optional<int64_t> used) override;
    void AttachConnection(const Connection* connection) override;
    void DetachConnection(const Connection* connection) override;

    RunLedger& ledger_;
};

}  // namespace vlm
