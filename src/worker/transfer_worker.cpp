#include "worker/transfer_worker.h"

#include <algorithm>
#include <cstdint>

#include "platform/net/connection.h"
#include "platform/path_util.h"
#include "platform/stream_write.h"
#include "protocol/service_client.h"
#include "worker/selected_files.h"
#include "worker/transfer.h"
#include "worker/upload_run.h"

namespace vlm {

SelectedFileNode::SelectedFileNode(std::string_view fileName)
    : name(fileName.substr(0, kMaxSelectedFileName)) {}

SelectedFileNode::~SelectedFileNode() {
    // Unlink the tail node by node so that destruction never recurses down the chain.
    while (next) next = std::move(next->next);
}

bool CTransferWorker::SetCredentials(std::string_view login, std::string_view pass) {
    loginId = std::string(login);
    password = std::string(pass);
    return true;
}

void CTransferWorker::SetLocalFolder(std::string_view path) { localFolder = std::string(path); }

void CTransferWorker::SetSelectedFiles(std::unique_ptr<SelectedFileNode> first) {
    selectedFiles = std::move(first);
}

void CTransferWorker::SetFolderName(std::string_view text) { folderName = std::string(text); }

void CTransferWorker::SetDestFolderId(std::string_view text) { destFolderId = std::string(text); }

void CTransferWorker::SetNewFolder(std::string_view name, std::string_view parentId) {
    newFolderName = std::string(name);
    parentFolderId = std::string(parentId);
}

void CTransferWorker::SetHelpFilePath(std::string_view path) { helpFilePath = std::string(path); }

void CTransferWorker::SetIncludeSubfolders(bool flag) { includeSubfolders = flag; }

void CTransferWorker::SetResultsLog(std::FILE* stream) { resultsLog = stream; }

void CTransferWorker::SetLoginVerified() { loginVerified = true; }

void CTransferWorker::SetServerFileId(std::string_view id) {
    file.serverFileId.assign(id.substr(0, kMaxServerFileId));
}

void CTransferWorker::SetDownloadPath(std::string_view path, bool replaceExisting) {
    downloadPath = std::string(path);
    downloadReplaces = replaceExisting;
}

void CTransferWorker::SetDryRun(ServerFolderLookup lookup) {
    dryRun = true;
    findServerFolder = std::move(lookup);
}

void CTransferWorker::AddFileReport(FileReport report) {
    std::lock_guard<std::mutex> guard(lock);
    fileReports.push_back(std::move(report));
}

void CTransferWorker::RecordFileFailure(const std::string& line, const std::string& path,
                                        const std::string& brief, const std::string& outcome) {
    WriteResultsLog(line);
    const std::string reason = line.substr(0, line.find_last_not_of('\n') + 1);
    AddFileReport({path, outcome, reason, brief.empty() ? reason : brief});
}

std::vector<FileReport> CTransferWorker::FileReports() const {
    std::lock_guard<std::mutex> guard(lock);
    return fileReports;
}

std::optional<std::string> CTransferWorker::GetLocalFolder() const {
    std::lock_guard<std::mutex> guard(lock);
    return status_.folderInProgress ? status_.folderInProgress : localFolder;
}

bool CTransferWorker::GetLocalFolderLeaf(std::string& out) const {
    out = localFolder ? PathLeaf(*localFolder) : std::string();
    return true;
}

const std::optional<std::string>& CTransferWorker::GetVersionInfo(int32_t& major, int32_t& minor,
                                                                  int32_t& build) const {
    major = versionMajor;
    minor = versionMinor;
    build = versionBuild;
    return versionNote;
}

TransferStatus CTransferWorker::Snapshot() const {
    std::lock_guard<std::mutex> guard(lock);
    TransferStatus copy = status_;
    copy.result = result.load();
    copy.speedLimit = speedLimit.Rate();
    return copy;
}

void CTransferWorker::KeepWithinLimits() {
    if (status_.statusText.size() > kMaxStatusText) status_.statusText.resize(kMaxStatusText);
}

void CTransferWorker::SetStatusText(std::string_view text) {
    Update([text](TransferStatus& status) { status.statusText.assign(text); });
}

void CTransferWorker::SetQuota(int64_t limit, std::optional<int64_t> used, int64_t releasing) {
    std::lock_guard<std::mutex> guard(lock);
    quotaLimit = limit;
    if (used) quotaUsed = *used;
    quotaInFlight_ -= releasing;
}

bool CTransferWorker::ReserveQuota(int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock);
    // The figures come from the server: negative ones count as 0. Both are then at least 0, so
    // the room cannot overflow, and the bytes in flight are compared with what is left of it
    // rather than subtracted from a room that may be hugely negative.
    const int64_t room = std::max<int64_t>(quotaLimit, 0) - std::max<int64_t>(quotaUsed, 0);
    if (bytes < 0 || bytes > room || quotaInFlight_ > room - bytes) return false;
    quotaInFlight_ += bytes;
    return true;
}

void CTransferWorker::CommitQuota(int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock);
    quotaInFlight_ -= bytes;
    // A server's figure near the top of the range stays there instead of wrapping round.
    quotaUsed = quotaUsed > INT64_MAX - bytes ? INT64_MAX : quotaUsed + bytes;
}

void CTransferWorker::ReleaseQuota(int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock);
    quotaInFlight_ -= bytes;
}

void CTransferWorker::SetProxySetting(std::string setting) {
    std::lock_guard<std::mutex> guard(lock);
    proxySetting_ = std::move(setting);
}

std::string CTransferWorker::ProxySetting() const {
    std::lock_guard<std::mutex> guard(lock);
    return proxySetting_.value_or(deployment.proxy);
}

void CTransferWorker::TakeProxySetting() {
    std::lock_guard<std::mutex> guard(lock);
    if (proxySetting_) deployment.proxy = *std::exchange(proxySetting_, std::nullopt);
}

bool CTransferWorker::Post(TransferCommand code) {
    // A cancel belongs to the command it was asked for: the next one starts afresh.
    cancelRequested = false;
    result = RESULT_BUSY;
    command = code;
    wakeEvent.Set();
    return true;
}

bool CTransferWorker::PostWriteLog(std::string_view text) {
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    logText = std::move(line);
    return Post(CMD_WRITE_LOG);
}

void CTransferWorker::RequestCancel() {
    cancelRequested = true;
    InterruptConnections();
    wakeEvent.Set();
}

void CTransferWorker::Reset() {
    if (IsRunning() && result == RESULT_BUSY) {
        RequestCancel();
        WaitUntilIdle();
    }
    loginId.reset();
    password.reset();
    localFolder.reset();
    folderName.reset();
    destFolderId.reset();
    file.responseBody.reset();
    helpFilePath.reset();
    versionNote.reset();
    downloadPath.reset();
    downloadReplaces = true;
    resultText.reset();
    selectedFiles.reset();
    dryRun = false;
    findServerFolder = nullptr;

    // The name and digest of the last file stay, as do the per-folder counters.
    file.conclusionText.clear();
    file.serverFileId.clear();
    file.fileSize = file.serverFileSize = 0;

    std::lock_guard<std::mutex> guard(lock);
    fileReports.clear();
    TransferStatus cleared;
    cleared.currentFileName = std::move(status_.currentFileName);
    cleared.folderUpdatedCount = status_.folderUpdatedCount;
    cleared.folderMatchedCount = status_.folderMatchedCount;
    status_ = std::move(cleared);
    quotaInFlight_ = 0;
    cancelRequested = false;
    loginVerified = false;
}

bool CTransferWorker::WriteResultsLog(std::string_view line) {
    return WriteAndFlush(resultsLog, line);
}

UploadPlan CTransferWorker::PlanUpload() const {
    UploadPlan plan;
    plan.localFolder = localFolder.value_or("");
    plan.selectedFiles = SelectedFileNames(selectedFiles.get());
    plan.includeSubfolders = includeSubfolders;
    if (!destFolderId && newFolderName) {
        plan.newFolder = NewServerFolder{*newFolderName, parentFolderId};
    } else {
        plan.destination = {destFolderId, folderName};
    }
    plan.dryRun = dryRun;
    plan.findServerFolder = findServerFolder;
    plan.transfers = transfers;
    return plan;
}

bool CTransferWorker::RunUpload(Transfer& own) {
    const UploadPlan plan = PlanUpload();
    UploadRun run(*this, own, plan);
    const bool uploaded = run.Run();
    if (plan.newFolder) {
        // The request is used up, and the commands that follow (the summary for the server's
        // log) name the folder the files went to.
        newFolderName.reset();
        folderName = run.Destination().folderName;
        destFolderId = run.Destination().destFolderId;
        if (run.NewFolderEntered()) parentFolderId.reset();
    }
    return uploaded;
}

// ---- the worker thread ----

CTransferWorker::~CTransferWorker() { Stop(); }

void CTransferWorker::Start() {
    if (IsRunning()) return;
    wakeEvent.Reset();
    thread_ = std::thread(&CTransferWorker::ThreadMain, this);
}

void CTransferWorker::Stop() {
    if (!IsRunning()) return;
    cancelRequested = true;
    InterruptConnections();
    command = CMD_QUIT;
    wakeEvent.Set();
    thread_.join();
    Reset();
}

void CTransferWorker::WaitUntilIdle() {
    if (!IsRunning()) return;
    std::unique_lock<std::mutex> guard(idleMutex_);
    idleChanged_.wait(guard, [this] { return result != RESULT_BUSY; });
}

void CTransferWorker::PublishResult(TransferResult outcome) {
    {
        std::lock_guard<std::mutex> guard(idleMutex_);
        result = outcome;
    }
    idleChanged_.notify_all();
}

void CTransferWorker::AttachConnection(const Connection* connection) {
    std::lock_guard<std::mutex> guard(connectionMutex_);
    connections_.push_back(connection);
}

void CTransferWorker::DetachConnection(const Connection* connection) {
    std::lock_guard<std::mutex> guard(connectionMutex_);
    std::erase(connections_, connection);
}

void CTransferWorker::InterruptConnections() {
    std::lock_guard<std::mutex> guard(connectionMutex_);
    for (const Connection* connection : connections_) connection->Interrupt();
}

void CTransferWorker::ThreadMain() {
    Transfer own(*this);
    CServiceClient& client = own.client;
    for (;;) {
        wakeEvent.Wait();
        // Taken in one step: a quit posted while a command is taken stays for the next turn.
        const int32_t code = command.exchange(CMD_NONE);
        if (code == CMD_QUIT) {
            client.Disconnect();
            return;
        }
        // A wake-up without a command (a cancel) or with an unknown one runs nothing.
        if (code < CMD_FOLDER_LIST || code > CMD_WRITE_LOG) continue;
        TakeProxySetting();
        const bool succeeded = RunCommand(own, code);
        // Every command ends disconnected; the outcome is published last, so that a poller that
        // sees it may post the next command at once.
        client.Disconnect();
        PublishResult(succeeded ? RESULT_SUCCEEDED : RESULT_FAILED);
    }
}

bool CTransferWorker::RunCommand(Transfer& own, int32_t code) {
    CServiceClient& client = own.client;
    const ServerFolder folder{destFolderId, folderName};
    switch (code) {
        case CMD_FOLDER_LIST:
            return client.GetFolderList(folder, resultText);
        case CMD_UPLOAD:
            return RunUpload(own);
        case CMD_VERIFY_LOGIN:
            return client.VerifyLogin(folder);
        case CMD_GET_HELP_FILE:
            return client.FetchHelpFile(helpFilePath.value_or(""));
        case CMD_GET_VERSION:
            return client.FetchVersionFile(versionMajor, versionMinor, versionBuild, versionNote);
        case CMD_FOLDER_FILE_LIST:
            return client.GetFolderFileList(folder, resultText);
        case CMD_FILE_INFO:
            return client.GetFileInfo(folder, resultText);
        case CMD_DOWNLOAD_FILE:
            return client.DownloadFile(downloadPath.value_or(""), downloadReplaces);
        case CMD_WRITE_LOG:
            return client.WriteLog(folder, logText);
        default:
            return false;
    }
}

}  // namespace vlm
