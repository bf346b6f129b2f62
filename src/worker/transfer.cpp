#include "worker/transfer.h"

#include <algorithm>
#include <utility>

namespace vlm {
namespace {

ClientContext ContextOf(const CommandScope& scope, StatusSink& sink, Prompter& prompter) {
    return {.session = scope.session,
            .cancelled = scope.ledger.CancelFlag(),
            .sink = sink,
            .prompter = prompter,
            .pacer = scope.pacer};
}

}  // namespace

Transfer::Transfer(const CommandScope& scope, FileRecord& fileRecord)
    : ownPrompter_(std::in_place, scope.ledger),
      file(fileRecord),
      prompter(*ownPrompter_),
      client(ContextOf(scope, *this, prompter), file),
      ledger_(scope.ledger) {}

Transfer::Transfer(const CommandScope& scope, FileRecord& fileRecord, Prompter& asker)
    : file(fileRecord),
      prompter(asker),
      client(ContextOf(scope, *this, prompter), file),
      ledger_(scope.ledger) {}

void Transfer::Advance(int32_t blocks, int64_t share) {
    const int64_t gained = std::max<int64_t>(share - tally.shareCounted, 0);
    tally.shareCounted += gained;
    ledger_.UpdateFile(tally.inFlight, [blocks, gained](TransferStatus& status) {
        status.progressDone += blocks;
        status.runBytesDone += gained;
    });
}

void Transfer::Update(const std::function<void(ExchangeStatus&)>& change) {
    // The shared status text may be another transfer's by the time a file fails: the text this
    // client set is kept for the file's own record.
    ledger_.UpdateFile(tally.inFlight, [this, &change](TransferStatus& status) {
        const std::string before = status.statusText;
        change(status);
        if (status.statusText != before) tally.clientStatus = status.statusText;
    });
}

void Transfer::BlockSent(int64_t sent) {
    // Half of a digested file's share went to its digest.
    Advance(1, tally.digested ? file.fileSize / 2 + sent / 2 : sent);
}

void Transfer::QuotaReported(int64_t limit, std::optional<int64_t> used) {
    // The space reserved for the file this reply answers is in the server's figure now.
    ledger_.SetQuota(limit, used, std::exchange(tally.quotaReserved, 0));
}

void Transfer::AttachConnection(const Connection* connection) {
    ledger_.AttachConnection(connection);
}

void Transfer::DetachConnection(const Connection* connection) {
    ledger_.DetachConnection(connection);
}

}  // namespace vlm
