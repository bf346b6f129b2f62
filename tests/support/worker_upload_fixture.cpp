/*
 * Runs the transfer worker's thread against a live server process and drives it the way the
 * dialogs do: a command is posted, then the worker's snapshot is polled until its result is no
 * longer RESULT_BUSY. Upload is Prepare followed by Run with PostUpload, and Prepare fills every
 * worker field the upload reads from the fixture's account, the chosen local folder and the
 * server's id for the destination. Got, Status and Stored read the outcome afterwards, from the
 * worker's snapshot or from the server's store.
 */
#include "support/worker_upload_fixture.h"

#include <chrono>

#include "platform/net/proxy_settings.h"
#include "support/wait_for.h"
#include "worker/selected_files.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far beyond any command of these tests on a loaded machine: only a hang reaches it.
constexpr auto kCommandLimit = 60s;

}  // namespace

// The server gets alice and both folders a test may name as `dest`, so Prepare can look up the id
// of either one.
WorkerUploadFixture::WorkerUploadFixture(std::vector<std::string> serverArgs)
    : server_({{{kUploadAccount, kUploadPassword, std::nullopt}},
               {{kUploadAccount, "My Files"}, {kUploadAccount, kUploadDest}},
               std::move(serverArgs)}) {
    // Both addresses come from the running server, and the proxy field is kNoProxySetting.
    worker_.SetSettings(
        {server_.uploadAddress(), "vellumor.test", server_.webAddress(), "", kNoProxySetting});
    worker_.SetReceiveTimeout(10s);
    worker_.SetPrompter(&prompter_);
    worker_.Start();
}

// Stopping in the body, before any member is destroyed, ends the worker thread while the server,
// prompter and results log it uses still exist.
WorkerUploadFixture::~WorkerUploadFixture() { worker_.Stop(); }

int32_t WorkerUploadFixture::Run(bool (CTransferWorker::*post)()) {
    (worker_.*post)();
    return WaitForEnd();
}

int32_t WorkerUploadFixture::WaitForEnd() {
    int32_t result = RESULT_BUSY;
    // `result` keeps the last value the lambda read, so on a hang the caller gets RESULT_BUSY back
    // along with the added failure.
    if (!WaitFor([&] { return (result = worker_.Snapshot().result) != RESULT_BUSY; },
                 kCommandLimit))
        ADD_FAILURE() << "the command did not end; status: " << Status();
    return result;
}

int32_t WorkerUploadFixture::Upload(const fs::path& folder, std::vector<std::string> files,
                                    bool subfolders, const char* dest) {
    Prepare(folder, std::move(files), subfolders, dest);
    return Run(&CTransferWorker::PostUpload);
}

void WorkerUploadFixture::Prepare(const fs::path& folder, std::vector<std::string> files,
                                  bool subfolders, const char* dest) {
    worker_.Reset();
    worker_.SetCredentials(kUploadAccount, kUploadPassword);
    worker_.SetLocalFolder(Utf8Text(folder));
    worker_.SetIncludeSubfolders(subfolders);
    worker_.SetFolderName(dest);
    // `dest` must be a folder the server was given for alice, because the id is taken straight
    // from the server's lookup.
    worker_.SetDestFolderId(std::to_string(*server_.FolderId(kUploadAccount, dest)));
    worker_.SetSelectedFiles(MakeSelectedFiles(files));
    worker_.SetResultsLog(resultsLog_.file());
}

UploadCounts WorkerUploadFixture::Got() const {
    const TransferStatus status = worker_.Snapshot();
    // The fields go into UploadCounts in its declared order, so newCount lands in `fresh`.
    return {status.newCount, status.updatedCount, status.matchedCount, status.filesFailed};
}

std::string WorkerUploadFixture::Status() const { return worker_.Snapshot().statusText; }

std::optional<std::string> WorkerUploadFixture::Stored(const std::string& folder,
                                                       const std::string& name) const {
    return server_.StoredFile(kUploadAccount, folder, name);
}

}  // namespace vlm::test
