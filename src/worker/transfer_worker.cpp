/*
 * Drives one background thread that runs posted commands. Setters fill in the session and the
 * parameters from the caller's side. Post copies the session, applies any proxy override, stores a
 * single pending command under postMutex_, marks the result busy and signals wakeEvent_.
 * ThreadMain takes that command, runs it against the shared ledger and speed limit, and publishes
 * the outcome under idleMutex_, which is what WaitUntilIdle waits on. Cancels go through the
 * ledger; Stop also sets quit_, joins the thread and resets.
 */
#include "worker/transfer_worker.h"

#include <algorithm>
#include <utility>

#include "platform/path_util.h"
#include "worker/command_runner.h"

namespace vlm {

// ---- the session and the parameters ----

bool CTransferWorker::SetCredentials(std::string_view login, std::string_view pass) {
    session_.loginId = std::string(login);
    session_.password = std::string(pass);
    // Always succeeds; nothing is checked.
    return true;
}

void CTransferWorker::SetSettings(const DeploymentSettings& settings) {
    session_.settings = settings;
}

void CTransferWorker::SetReceiveTimeout(std::chrono::milliseconds timeout) {
    session_.receiveTimeout = timeout;
}

void CTransferWorker::SetConnectionObserver(ConnectionObserver* observer) {
    session_.connectionObserver = observer;
}

void CTransferWorker::SetProxySetting(std::string setting) {
    // Guarded because Post and ProxySetting read the override under the same mutex.
    std::lock_guard<std::mutex> guard(postMutex_);
    proxySetting_ = std::move(setting);
}

std::string CTransferWorker::ProxySetting() const {
    std::lock_guard<std::mutex> guard(postMutex_);
    // Without an override, the deployment settings' proxy applies.
    return proxySetting_.value_or(session_.settings.proxy);
}

void CTransferWorker::SetLocalFolder(std::string_view path) { localFolder_ = std::string(path); }

void CTransferWorker::SetSelectedFiles(std::unique_ptr<SelectedFileNode> first) {
    selectedFiles_ = std::move(first);
}

void CTransferWorker::SetFolderName(std::string_view text) { folderName_ = std::string(text); }

void CTransferWorker::SetDestFolderId(std::string_view text) { destFolderId_ = std::string(text); }

void CTransferWorker::SetNewFolder(std::string_view name, std::string_view parentId) {
    newFolderName_ = std::string(name);
    parentFolderId_ = std::string(parentId);
}

void CTransferWorker::SetHelpFilePath(std::string_view path) { helpFilePath_ = std::string(path); }

void CTransferWorker::SetIncludeSubfolders(bool flag) { includeSubfolders_ = flag; }

void CTransferWorker::SetResultsLog(std::FILE* stream) { resultsLog_ = stream; }

void CTransferWorker::SetLoginVerified() { loginVerified_ = true; }

void CTransferWorker::SetServerFileId(std::string_view id) {
    // Longer ids are cut to kMaxServerFileId characters.
    serverFileId_.assign(id.substr(0, kMaxServerFileId));
}

void CTransferWorker::SetDownloadPath(std::string_view path, bool replaceExisting) {
    downloadPath_ = std::string(path);
    downloadReplaces_ = replaceExisting;
}

void CTransferWorker::SetDryRun(ServerFolderLookup lookup) {
    dryRun_ = true;
    findServerFolder_ = std::move(lookup);
}

UploadPlan CTransferWorker::PlanUpload() const {
    UploadPlan plan;
    // With no local folder set, the plan gets an empty path.
    plan.localFolder = localFolder_.value_or("");
    plan.selectedFiles = SelectedFileNames(selectedFiles_.get());
    plan.includeSubfolders = includeSubfolders_;
    // A new folder is planned only when a name for it is set and no destination id is; otherwise
    // the plan takes Folder() as its destination.
    if (!destFolderId_ && newFolderName_) {
        plan.newFolder = NewServerFolder{*newFolderName_, parentFolderId_};
    } else {
        plan.destination = Folder();
    }
    plan.dryRun = dryRun_;
    plan.findServerFolder = findServerFolder_;
    plan.transfers = transfers_;
    plan.resultsLog = resultsLog_;
    return plan;
}

// ---- posting ----

bool CTransferWorker::Post(WorkerCommand command) {
    if (const auto* upload = std::get_if<Upload>(&command))
        uploadFolder_ = upload->plan.localFolder;
    std::lock_guard<std::mutex> guard(postMutex_);
    // The command runs on a copy of the session as it stands now; setters called while it runs do
    // not reach it.
    Session session = session_;
    if (proxySetting_) session.settings.proxy = *proxySetting_;
    // A command posted before the thread took the previous one replaces it.
    posted_ = PostedCommand{std::move(command), std::move(session)};
    // A cancel belongs to the command it was asked for: the next one starts afresh.
    ledger_.BeginCommand();
    // Busy is set before the wake-up, so a WaitUntilIdle right after Post waits for this command.
    result_ = RESULT_BUSY;
    wakeEvent_.Set();
    return true;
}

bool CTransferWorker::PostDownloadFile() {
    // Downloads the file of the last command's result; with no path set, the path is empty.
    return Post(Download{lastResult_.file, downloadPath_.value_or(""), downloadReplaces_});
}

bool CTransferWorker::PostWriteLog(std::string_view text) {
    return Post(WriteLogLine(Folder(), text));
}

std::optional<WorkerCommand> CTransferWorker::PendingCommand() const {
    std::lock_guard<std::mutex> guard(postMutex_);
    // Empty once the thread has taken the command.
    if (!posted_) return std::nullopt;
    return posted_->command;
}

void CTransferWorker::RequestCancel() {
    ledger_.Cancel();
    // The wake-up with no command posted makes the thread loop back without running anything.
    wakeEvent_.Set();
}

// ---- what the commands report and bring back ----

TransferStatus CTransferWorker::Snapshot() const {
    TransferStatus status = ledger_.Snapshot();
    status.result = result_;
    status.speedLimit = speedLimit_.Rate();
    // Precedence: the folder under way, then the last posted upload's folder, then the folder set
    // by SetLocalFolder.
    status.localFolder = status.folderInProgress ? status.folderInProgress
                         : uploadFolder_         ? uploadFolder_
                                                 : localFolder_;
    return status;
}

std::optional<std::string> CTransferWorker::GetLocalFolder() const {
    return Snapshot().localFolder;
}

bool CTransferWorker::GetLocalFolderLeaf(std::string& out) const {
    // Always returns true, with an empty leaf when no folder is set.
    out = localFolder_ ? PathLeaf(*localFolder_) : std::string();
    return true;
}

const std::optional<std::string>& CTransferWorker::GetVersionInfo(int32_t& major, int32_t& minor,
                                                                  int32_t& build) const {
    major = version_.major;
    minor = version_.minor;
    build = version_.build;
    return version_.note;
}

void CTransferWorker::Reset() {
    // A running command is cancelled and awaited first, so it does not run while these fields are
    // cleared.
    if (IsRunning() && result_ == RESULT_BUSY) {
        RequestCancel();
        WaitUntilIdle();
    }
    // Settings, time-out, observer, proxy override, subfolder flag, results log and speed limit
    // are not reset here.
    session_.loginId.reset();
    session_.password.reset();
    localFolder_.reset();
    uploadFolder_.reset();
    folderName_.reset();
    destFolderId_.reset();
    helpFilePath_.reset();
    downloadPath_.reset();
    downloadReplaces_ = true;
    serverFileId_.clear();
    selectedFiles_.reset();
    dryRun_ = false;
    findServerFolder_ = nullptr;
    loginVerified_ = false;
    version_.note.reset();
    // The name of the last file stays.
    CommandResult cleared;
    cleared.file.currentFileName = std::move(lastResult_.file.currentFileName);
    // The digest of the last file is kept along with its name.
    cleared.file.digest = lastResult_.file.digest;
    lastResult_ = std::move(cleared);
    ledger_.Reset();
}

// ---- the thread ----

CTransferWorker::~CTransferWorker() { Stop(); }

void CTransferWorker::Start() {
    if (IsRunning()) return;
    // A wake-up left over from before is cleared so the new thread does not start on it.
    wakeEvent_.Reset();
    {
        std::lock_guard<std::mutex> guard(postMutex_);
        quit_ = false;
    }
    thread_ = std::thread(&CTransferWorker::ThreadMain, this);
}

void CTransferWorker::Stop() {
    if (!IsRunning()) return;
    // Cancelling first lets a running command end, so that the join below returns.
    ledger_.Cancel();
    {
        std::lock_guard<std::mutex> guard(postMutex_);
        quit_ = true;
    }
    wakeEvent_.Set();
    thread_.join();
    // Clears the parameters and the ledger once the thread is gone.
    Reset();
}

void CTransferWorker::WaitUntilIdle() {
    // Without a thread nothing will publish a result, so this returns at once.
    if (!IsRunning()) return;
    std::unique_lock<std::mutex> guard(idleMutex_);
    idleChanged_.wait(guard, [this] { return result_ != RESULT_BUSY; });
}

void CTransferWorker::PublishResult(TransferResult outcome, CommandResult result) {
    // A result that carries no version leaves the last known one in place.
    if (result.version) version_ = *result.version;
    // The result is stored before the outcome flips from busy, so anyone who sees idle also sees
    // this result.
    lastResult_ = std::move(result);
    {
        std::lock_guard<std::mutex> guard(idleMutex_);
        result_ = outcome;
    }
    idleChanged_.notify_all();
}

void CTransferWorker::ThreadMain() {
    for (;;) {
        wakeEvent_.Wait();
        std::optional<PostedCommand> posted;
        {
            std::lock_guard<std::mutex> guard(postMutex_);
            // quit_ is checked before taking a command, so a pending command is dropped on Stop.
            if (quit_) return;
            // A wake-up without a command (a cancel) runs nothing.
            posted = std::exchange(posted_, std::nullopt);
        }
        if (!posted) continue;
        // The scope refers to the posted copy of the session, which lives until the command
        // returns.
        const CommandScope scope{ledger_, posted->session, speedLimit_};
        CommandResult result = RunWorkerCommand(posted->command, scope);
        // The outcome is published last, so that a poller that sees it may post the next
        // command at once.
        const TransferResult outcome = result.succeeded ? RESULT_SUCCEEDED : RESULT_FAILED;
        PublishResult(outcome, std::move(result));
    }
}

}  // namespace vlm
