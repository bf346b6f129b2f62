#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/auto_reset_event.h"
#include "platform/deployment_settings.h"
#include "protocol/session.h"
#include "worker/run_ledger.h"
#include "worker/selected_files.h"
#include "worker/speed_limit.h"
#include "worker/upload_plan.h"
#include "worker/worker_commands.h"

namespace vlm {

class Prompter;
class ConnectionObserver;

// The worker: a thread that runs the commands the front ends post, one at a time. A command
// carries its parameters (worker_commands.h) and takes a copy of the session when it is posted;
// what it reports as it runs goes to the ledger, whose status the front ends read with Snapshot,
// and what it brings back is its CommandResult once `result` has left RESULT_BUSY.
//
// The setters and Post* calls below build the usual commands from parameters set one at a time,
// as the dialogs give them; they are used on the front end's thread while no command runs.
class CTransferWorker {
public:
    CTransferWorker() = default;
    ~CTransferWorker();
    CTransferWorker(const CTransferWorker&) = delete;
    CTransferWorker& operator=(const CTransferWorker&) = delete;

    // ---- the session ----
    bool SetCredentials(std::string_view login, std::string_view pass);
    void SetSettings(const DeploymentSettings& settings);
    const DeploymentSettings& Settings() const { return session_.settings; }
    // The session the next command takes.
    const Session& CurrentSession() const { return session_; }
    void SetReceiveTimeout(std::chrono::milliseconds timeout);
    // Told of every connection the commands try (from their threads); not owned.
    void SetConnectionObserver(ConnectionObserver* observer);
    // Asks the user from the worker's threads; not owned. Null answers every question No. May
    // be changed while a command runs.
    void SetPrompter(Prompter* prompter) { ledger_.SetFrontEnd(prompter); }

    // ---- the proxy setting, from any thread, even while a command runs ----
    // The next command takes `setting` into its session when it is posted: the command running
    // meanwhile never sees the setting change under it.
    void SetProxySetting(std::string setting);
    // The setting the next command takes.
    std::string ProxySetting() const;

    // ---- the parameters of the usual commands ----
    void SetLocalFolder(std::string_view path);
    void SetSelectedFiles(std::unique_ptr<SelectedFileNode> first);
    void SetFolderName(std::string_view text);
    void SetDestFolderId(std::string_view text);
    void SetNewFolder(std::string_view name, std::string_view parentId);
    void SetHelpFilePath(std::string_view path);
    void SetIncludeSubfolders(bool flag);
    void SetResultsLog(std::FILE* stream);
    void SetLoginVerified();
    // The stored file to describe (command-line use).
    void SetServerFileId(std::string_view id);
    // Where a download goes; without `replaceExisting` it never replaces anything there.
    void SetDownloadPath(std::string_view path, bool replaceExisting = true);
    // A dry run of the next upload: presence tests only; no folder is created, no file sent.
    // `findServerFolder` tells which folders exist already (the front end holds the list).
    void SetDryRun(ServerFolderLookup findServerFolder);
    // Files an upload sends at the same time, each on a connection of its own.
    void SetTransfers(int32_t transfers) { transfers_ = transfers; }
    int32_t Transfers() const { return transfers_; }
    // The speed all the transfers of an upload share; the front end may change its rate while
    // an upload runs.
    SpeedLimit& Speed() { return speedLimit_; }

    bool IsLoginVerified() const { return loginVerified_; }
    const SelectedFileNode* GetSelectedFiles() const { return selectedFiles_.get(); }
    // The server folder the next command names.
    ServerFolder Folder() const { return {destFolderId_, folderName_}; }
    // The upload the parameters describe.
    UploadPlan PlanUpload() const;

    // ---- posting ----
    // Runs `command` next, with a copy of the session as it is now.
    bool Post(WorkerCommand command);
    bool PostFolderList() { return Post(FolderList{Folder()}); }
    bool PostUpload() { return Post(Upload{PlanUpload()}); }
    bool PostVerifyLogin() { return Post(VerifyLogin{Folder()}); }
    bool PostGetHelpFile() { return Post(GetHelpFile{helpFilePath_.value_or("")}); }
    bool PostGetVersion() { return Post(GetVersion{}); }
    bool PostFolderFileList() { return Post(FolderFileList{Folder()}); }
    bool PostFileInfo() { return Post(FileInfo{Folder(), serverFileId_}); }
    // The download of the file the last FileInfo described.
    bool PostDownloadFile();
    // Sends `text` to the server's log as one line: CR and LF become blanks.
    bool PostWriteLog(std::string_view text);
    void RequestCancel();
    bool CancelRequested() const { return ledger_.Cancelled(); }
    // The command posted and not yet taken by the thread, if any.
    std::optional<WorkerCommand> PendingCommand() const;

    // ---- what the commands report and bring back ----
    // All that the front ends show, in one copy.
    TransferStatus Snapshot() const;
    // The outcome of the last posted command (RESULT_*).
    int32_t Result() const { return result_; }
    // What the last finished command brought back; read once Result() left RESULT_BUSY.
    const CommandResult& LastResult() const { return lastResult_; }
    // The folder an upload is walking (its subfolders in turn), else the local folder set.
    std::optional<std::string> GetLocalFolder() const;
    // The last component of the local folder; empty for "/" or a path ending in "/".
    bool GetLocalFolderLeaf(std::string& out) const;
    const std::optional<std::string>& GetResultText() const { return lastResult_.resultText; }
    int32_t GetFoldersProcessed() const { return Snapshot().foldersProcessed; }
    // The release the last version file announced.
    const std::optional<std::string>& GetVersionInfo(int32_t& major, int32_t& minor,
                                                     int32_t& build) const;
    const std::string& GetConclusion() const { return lastResult_.file.conclusionText; }
    std::vector<FileReport> FileReports() const { return ledger_.FileReports(); }
    // A front end's own word in the status line (a reply it could not read).
    void SetStatusText(std::string_view text) { ledger_.SetStatusText(text); }
    // What the commands report into: their status, quota, reports and results log.
    RunLedger& Ledger() { return ledger_; }
    const RunLedger& Ledger() const { return ledger_; }

    // Clears the parameters and reports of a finished upload; keeps the version, the
    // subfolders flag, the result and the pending new-folder request. While a command still runs
    // (a dialog was cancelled) it cancels it and waits for it to end first.
    void Reset();

    // ---- the thread ----
    // Starts the thread that runs the posted commands, one at a time.
    void Start();
    // Cancels what runs, breaks a wait on the server, ends the thread and waits for it.
    void Stop();
    // Blocks until the last posted command has ended (at once without a running thread).
    void WaitUntilIdle();
    bool IsRunning() const { return thread_.joinable(); }

protected:
    // A command has ended with `outcome`, bringing back `result`; the poller may post the next.
    // Tests of the front ends play a command's end with it, without a thread.
    void PublishResult(TransferResult outcome, CommandResult result = {});

private:
    struct PostedCommand {
        WorkerCommand command;
        Session session;
    };

    void ThreadMain();

    // ---- the session and the parameters, on the front end's thread ----
    Session session_;
    std::optional<std::string> localFolder_;
    std::optional<std::string> folderName_;
    std::optional<std::string> destFolderId_;
    std::optional<std::string> parentFolderId_;
    std::optional<std::string> newFolderName_;
    std::optional<std::string> helpFilePath_;
    std::optional<std::string> downloadPath_;
    bool downloadReplaces_ = true;
    std::string serverFileId_;
    std::unique_ptr<SelectedFileNode> selectedFiles_;
    bool includeSubfolders_ = false;
    std::FILE* resultsLog_ = nullptr;
    bool dryRun_ = false;
    ServerFolderLookup findServerFolder_;
    int32_t transfers_ = kDefaultTransfers;
    bool loginVerified_ = false;
    // The local folder of the upload posted last, which the front ends show.
    std::optional<std::string> uploadFolder_;
    VersionInfo version_;

    // ---- shared with the thread ----
    RunLedger ledger_;
    SpeedLimit speedLimit_;
    std::atomic<int32_t> result_{RESULT_IDLE};
    CommandResult lastResult_;  // written by the thread before the result is published
    mutable std::mutex postMutex_;
    std::optional<PostedCommand> posted_;      // guarded by postMutex_
    bool quit_ = false;                        // guarded by postMutex_
    std::optional<std::string> proxySetting_;  // guarded by postMutex_: for the next command
    AutoResetEvent wakeEvent_;
    std::thread thread_;
    std::mutex idleMutex_;
    std::condition_variable idleChanged_;
};

}  // namespace vlm
