#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/auto_reset_event.h"
#include "platform/deployment_settings.h"
#include "protocol/exchange_status.h"
#include "protocol/file_record.h"
#include "worker/speed_limit.h"
#include "worker/transfer_growth.h"
#include "worker/upload_plan.h"

namespace vlm {

class Prompter;
class ConnectionObserver;
class Connection;
class Transfer;

// Commands posted to the worker thread.
enum TransferCommand : int32_t {
    CMD_NONE = 0,
    CMD_FOLDER_LIST = 1,
    CMD_UPLOAD = 2,
    CMD_VERIFY_LOGIN = 3,
    CMD_GET_HELP_FILE = 4,
    CMD_GET_VERSION = 5,
    CMD_FOLDER_FILE_LIST = 6,
    CMD_FILE_INFO = 7,
    CMD_DOWNLOAD_FILE = 8,
    CMD_QUIT = 9,
    CMD_WRITE_LOG = 10,
};

// Outcome of the last posted command.
enum TransferResult : int32_t {
    RESULT_IDLE = 0,
    RESULT_BUSY = 1,
    RESULT_SUCCEEDED = 2,
    RESULT_FAILED = 3,
};

inline constexpr size_t kMaxSelectedFileName = 511;
// Files sent at the same time: a fixed number up to kMaxTransfers, or kAutoTransfers, as many
// as pay (see TransferGrowth), the default. A fixed number goes as high as the automatic one.
inline constexpr int32_t kAutoTransfers = 0;
inline constexpr int32_t kDefaultTransfers = kAutoTransfers;
inline constexpr int32_t kMaxTransfers = TransferGrowth::kCeiling;

// One file chosen in the file list: a name without folder, at most 511 characters. The chain is
// owned from its head; releasing it is iterative, so a chain of any length cannot exhaust the
// stack.
struct SelectedFileNode {
    explicit SelectedFileNode(std::string_view fileName);
    ~SelectedFileNode();
    SelectedFileNode(const SelectedFileNode&) = delete;
    SelectedFileNode& operator=(const SelectedFileNode&) = delete;

    std::unique_ptr<SelectedFileNode> next;
    std::string name;
};

// The outcome of a file report for a link to a folder or an entry that is not a regular file:
// not uploaded by design, not counted as failed.
inline constexpr char kPassedOverOutcome[] = "passed over";

// One file of an upload worth telling a script about: one that could not be uploaded, with the
// reason, or, in a dry run, what the upload would do with it.
struct FileReport {
    std::string path;     // the local file (or folder)
    std::string outcome;  // "failed", or a dry run's "new", "update", "resume at N bytes",
                          // "matched", "refused for quota"
    std::string reason;   // why it failed, as the results log says it
    std::string brief;    // in a few words without the name: "not uploaded: it is 2 GB or
                          // larger", "not followed: a link to a folder"
};

// What a command under way has to show, as one value: the worker thread changes it only through
// CTransferWorker::Update, the front ends read a copy with Snapshot. The exchanges report into
// its ExchangeStatus part.
struct TransferStatus : ExchangeStatus {
    int32_t result = RESULT_IDLE;  // filled in by Snapshot
    int32_t filesFailed = 0;       // files that could not be uploaded
    int32_t filesInFolder = 0;
    std::optional<std::string> currentFileName;  // the file started last
    // The local folder an upload is walking; none outside a folder walk.
    std::optional<std::string> folderInProgress;
    // The whole upload: counted before anything is sent (`counting` meanwhile), then advanced
    // by digesting and sending; every file considered ends with its whole size counted.
    bool counting = false;
    int32_t runFiles = 0;
    int64_t runBytes = 0;
    int32_t runFilesDone = 0;
    int64_t runBytesDone = 0;
    std::vector<std::string> filesInFlight;  // the files being sent or checked, in start order
    int32_t transfersRunning = 0;            // the transfers of an upload with several
    int64_t speedLimit = 0;  // bytes per second the upload keeps to, 0 for none; by Snapshot
};

// The record shared by the user interface and the worker thread. The user interface writes the
// parameters while the worker is idle, posts one command and polls Snapshot until `result`
// leaves RESULT_BUSY; only then does it read the unguarded results.
//
// `lock` guards the TransferStatus, the quota figures and the file reports. It is held only for
// short copies and single updates, never across a socket call.
class CTransferWorker {
public:
    CTransferWorker() = default;
    ~CTransferWorker();
    CTransferWorker(const CTransferWorker&) = delete;
    CTransferWorker& operator=(const CTransferWorker&) = delete;

    // ---- setters (user-interface thread, worker idle) ----
    bool SetCredentials(std::string_view login, std::string_view pass);
    void SetLocalFolder(std::string_view path);
    void SetSelectedFiles(std::unique_ptr<SelectedFileNode> first);
    void SetFolderName(std::string_view text);
    void SetDestFolderId(std::string_view text);
    void SetNewFolder(std::string_view name, std::string_view parentId);
    void SetHelpFilePath(std::string_view path);
    void SetIncludeSubfolders(bool flag);
    void SetResultsLog(std::FILE* stream);
    void SetLoginVerified();
    // The stored file to describe or download, and where a download goes (command-line use);
    // without `replaceExisting` it never replaces anything already there.
    void SetServerFileId(std::string_view id);
    void SetDownloadPath(std::string_view path, bool replaceExisting = true);
    // A dry run of the next upload: presence tests only; no folder is created, no file sent.
    // `findServerFolder` tells which folders exist already (the front end holds the list).
    void SetDryRun(ServerFolderLookup findServerFolder);

    // ---- getters ----
    bool IsLoginVerified() const { return loginVerified; }
    const SelectedFileNode* GetSelectedFiles() const { return selectedFiles.get(); }
    // The folder an upload is walking (its subfolders in turn), else localFolder; the upload
    // dialog reads it on its timer.
    std::optional<std::string> GetLocalFolder() const;
    // The last component of the local folder; empty for "/" or a path ending in "/".
    bool GetLocalFolderLeaf(std::string& out) const;
    const std::optional<std::string>& GetResultText() const { return resultText; }
    int32_t GetFoldersProcessed() const { return foldersProcessed.load(); }
    const std::optional<std::string>& GetVersionInfo(int32_t& major, int32_t& minor,
                                                     int32_t& build) const;

    // ---- the status, under the lock ----
    TransferStatus Snapshot() const;
    // Applies `change` to the status; the limits on its texts hold afterwards whatever it did.
    template <typename Change>
    void Update(Change&& change) {
        std::lock_guard<std::mutex> guard(lock);
        change(status_);
        KeepWithinLimits();
    }
    void SetStatusText(std::string_view text);
    const std::string& GetConclusion() const { return file.conclusionText; }

    // ---- the quota, under the lock: replies of several transfers may come at once ----
    // The figures of a reply (no `used`: it left the figure as it was); `releasing` bytes
    // reserved for the file it answered are let go.
    void SetQuota(int64_t limit, std::optional<int64_t> used, int64_t releasing = 0);
    // Whether `bytes` more fit beside what is stored and what is being sent; when they do, they
    // are reserved until released.
    bool ReserveQuota(int64_t bytes);
    void ReleaseQuota(int64_t bytes);
    // Counts reserved bytes as stored (a dry run's file, as if sent).
    void CommitQuota(int64_t bytes);

    // ---- the proxy setting, from any thread, even while a command runs ----
    // The next command takes `setting` into `deployment` when it starts: the command running
    // meanwhile, and the clients it started, never see the setting change under them.
    void SetProxySetting(std::string setting);
    // The setting the next command takes.
    std::string ProxySetting() const;

    // ---- posting (user-interface thread) ----
    bool PostFolderList() { return Post(CMD_FOLDER_LIST); }
    bool PostUpload() { return Post(CMD_UPLOAD); }
    bool PostVerifyLogin() { return Post(CMD_VERIFY_LOGIN); }
    bool PostGetHelpFile() { return Post(CMD_GET_HELP_FILE); }
    bool PostGetVersion() { return Post(CMD_GET_VERSION); }
    bool PostFolderFileList() { return Post(CMD_FOLDER_FILE_LIST); }
    bool PostFileInfo() { return Post(CMD_FILE_INFO); }
    bool PostDownloadFile() { return Post(CMD_DOWNLOAD_FILE); }
    // Sends `text` to the server's log as one line: CR and LF become blanks.
    bool PostWriteLog(std::string_view text);
    void RequestCancel();

    // Clears the parameters and reports of a finished upload; keeps the version numbers,
    // includeSubfolders, result and the pending new-folder request. While a command still runs
    // (a dialog was cancelled) it cancels it and waits for it to end first, so the thread never
    // uses a released text.
    void Reset();

    // ---- the worker thread ----

    // Starts the thread that runs the posted commands, one at a time.
    void Start();
    // Cancels what runs, breaks a wait on the server, ends the thread and waits for it, then
    // releases the shared texts: nothing is freed while the thread could still use it.
    void Stop();
    // Blocks until the last posted command has ended (at once without a running thread).
    void WaitUntilIdle();
    bool IsRunning() const { return thread_.joinable(); }

    // The worker's open connections, so that Stop and a cancel can break a wait on a silent
    // server at once.
    void AttachConnection(const Connection* connection);
    void DetachConnection(const Connection* connection);

    // Adds to the file reports of the running upload.
    void AddFileReport(FileReport report);
    // A copy of them.
    std::vector<FileReport> FileReports() const;
    // The file (or folder) at `path` could not be uploaded (or, with the `outcome` "passed
    // over", is not uploaded by design): `line` goes to the results log, and a file report with
    // `brief` (the line when empty).
    void RecordFileFailure(const std::string& line, const std::string& path,
                           const std::string& brief, const std::string& outcome = "failed");

    // Writes one whole line (the caller supplies the line end) to the results log and flushes
    // it. Both threads write the log; a single write per line keeps lines whole. False when
    // there is no log or the write failed.
    bool WriteResultsLog(std::string_view line);

    // The upload as the parameters describe it.
    UploadPlan PlanUpload() const;
    // The upload command on `own`, the connection of the worker's commands. A new folder it
    // made becomes the destination the next commands name.
    bool RunUpload(Transfer& own);

    // ---- fields ----
    std::optional<std::string> loginId;
    std::optional<std::string> password;
    std::optional<std::string> resultText;  // copy of the last list query's body
    std::optional<std::string> localFolder;
    std::optional<std::string> folderName;
    std::optional<std::string> destFolderId;
    std::optional<std::string> parentFolderId;
    std::optional<std::string> newFolderName;
    std::optional<std::string> helpFilePath;
    std::optional<std::string> downloadPath;
    bool downloadReplaces = true;
    std::optional<std::string> logText;

    std::atomic<int32_t> result{RESULT_IDLE};
    std::atomic<bool> cancelRequested{false};
    bool includeSubfolders = false;

    std::atomic<int32_t> command{CMD_NONE};
    std::atomic<int32_t> foldersProcessed{0};
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t versionBuild = 0;
    std::optional<std::string> versionNote;
    int64_t quotaLimit = 0;  // guarded by lock
    int64_t quotaUsed = 0;   // guarded by lock
    FileRecord file;
    std::unique_ptr<SelectedFileNode> selectedFiles;
    AutoResetEvent wakeEvent;
    mutable std::mutex lock;
    std::FILE* resultsLog = nullptr;  // not owned
    bool loginVerified = false;
    bool dryRun = false;
    ServerFolderLookup findServerFolder;
    std::vector<FileReport> fileReports;  // guarded by lock

    // ---- configuration, set by the front end before the worker thread starts ----
    DeploymentSettings deployment{
        kDefaultServerAddress, kDefaultServiceDomain, kDefaultWebHost, {}, {}};
    // Files an upload sends at the same time, each on a connection of its own.
    int32_t transfers = kDefaultTransfers;
    // Longest wait for a connection, a send or a receive before the exchange fails.
    std::chrono::milliseconds receiveTimeout{60000};
    // The speed all the transfers of an upload share; no limit unless its rate is set.
    SpeedLimit speedLimit;
    // Asks the user from the worker thread; not owned. Null answers every question No.
    Prompter* prompter = nullptr;
    // Told of every connection the worker's clients try (from their threads); not owned.
    ConnectionObserver* connectionObserver = nullptr;

private:
    bool Post(TransferCommand code);
    // At the start of a command on the worker thread: a proxy setting given meanwhile.
    void TakeProxySetting();
    void ThreadMain();
    // Runs one command on the worker thread, on its own connection; its outcome.
    bool RunCommand(Transfer& own, int32_t code);
    void PublishResult(TransferResult outcome);
    void InterruptConnections();
    void KeepWithinLimits();

    std::thread thread_;
    std::mutex idleMutex_;
    std::condition_variable idleChanged_;
    TransferStatus status_;
    int64_t quotaInFlight_ = 0;                // guarded by lock: bytes of files being sent
    std::optional<std::string> proxySetting_;  // guarded by lock: for the next command
    std::mutex connectionMutex_;
    std::vector<const Connection*> connections_;
};

}  // namespace vlm
