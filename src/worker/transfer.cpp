#include "worker/transfer.h"

#include <algorithm>
#include <utility>

#include "worker/transfer_worker.h"

namespace vlm {
namespace {

ClientContext ContextOf(CTransferWorker& worker, StatusSink& sink, Prompter& prompter) {
    return {.settings = worker.deployment,
            .receiveTimeout = worker.receiveTimeout,
            .loginId = worker.loginId,
            .password = worker.password,
            .cancelled = worker.cancelRequested,
            .sink = sink,
            .prompter = prompter,
            .pacer = worker.speedLimit,
            .connectionObserver = worker.connectionObserver};
}

}  // namespace

Transfer::Transfer(CTransferWorker& worker)
    : ownPrompter_(std::in_place, worker),
      file(worker.file),
      prompter(*ownPrompter_),
      client(ContextOf(worker, *this, prompter), file),
      worker_(worker) {}

Transfer::Transfer(CTransferWorker& worker, FileRecord& fileRecord, Prompter& asker)
    : file(fileRecord),
      prompter(asker),
      client(ContextOf(worker, *this, prompter), file),
      worker_(worker) {}

void Transfer::Advance(int32_t blocks, int64_t share) {
    const int64_t gained = std::max<int64_t>(share - account.shareCounted, 0);
    account.shareCounted += gained;
    worker_.Update([blocks, gained](TransferStatus& status) {
        status.progressDone += blocks;
        status.runBytesDone += gained;
    });
}

void Transfer::Update(const std::function<void(ExchangeStatus&)>& change) {
    // The shared status text may be another transfer's by the time a file fails: the text this
    // client set is kept for the file's own record.
    worker_.Update([this, &change](TransferStatus& status) {
        const std::string before = status.statusText;
        change(status);
        if (status.statusText != before) account.clientStatus = status.statusText;
    });
}

void Transfer::BlockSent(int64_t sent) {
    // Half of a digested file's share went to its digest.
    Advance(1, account.digested ? file.fileSize / 2 + sent / 2 : sent);
}

void Transfer::QuotaReported(int64_t limit, std::optional<int64_t> used) {
    // The space reserved for the file this reply answers is in the server's figure now.
    worker_.SetQuota(limit, used, std::exchange(account.quotaReserved, 0));
}

void Transfer::FileFailed(const std::string& line, const std::string& path,
                          const std::string& brief) {
    account.failureRecorded = true;
    worker_.RecordFileFailure(line, path, brief);
}

void Transfer::AttachConnection(const Connection* connection) {
    worker_.AttachConnection(connection);
}

void Transfer::DetachConnection(const Connection* connection) {
    worker_.DetachConnection(connection);
}

}  // namespace vlm
