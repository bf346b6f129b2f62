#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/file_fault.h"
#include "protocol/service_client.h"
#include "worker/busy_backoff.h"
#include "worker/parallel_transfers.h"
#include "worker/transfer.h"
#include "worker/upload_plan.h"

namespace vlm {

class FileContent;
struct DirectoryEntry;

// What became of one file of an upload.
enum class FileOutcome {
    kMatched,     // the server holds it unchanged
    kSent,        // sent as new, replacing or resumed (in a dry run: counted as it would be)
    kEmpty,       // it has no length: nothing to send
    kFailed,      // it could not be uploaded; the upload goes on
    kStopRun,     // it could not be uploaded, and the whole upload stops
    kCancelled,   // the upload was cancelled before the file was sent; not counted as failed
    kPushedBack,  // the server was too busy to take it: it goes again later, nothing counted
};

// Whether the upload goes on after a file with `outcome`.
bool GoesOn(FileOutcome outcome);

// What the results log says of the file `name` that an exchange could not handle for `fault`
// (with the system's `error`), and a file report in a few words without the name.
struct FaultWords {
    std::string line;
    std::string brief;
};
FaultWords DescribeFault(FileFault fault, int error, const std::string& name);

// One upload: the walk of the local folder (or the chosen files), the presence test and the
// sending of each file, on the worker's own connection or on several transfers at once, the
// quota held for the files under way, the dry run, when to give up, and the results log. It
// reports into the command's ledger; its parameters are the plan.
class UploadRun {
public:
    // An upload on `own`, the command's own connection: the walk's queries go there, and the
    // files too unless the plan asks for several transfers.
    UploadRun(const CommandScope& scope, Transfer& own, UploadPlan plan);
    UploadRun(const UploadRun&) = delete;
    UploadRun& operator=(const UploadRun&) = delete;

    // Creates the new folder when the plan asks for one, then uploads the chosen files or walks
    // the local folder. False when the upload could not run, was stopped, or any file could not
    // be uploaded.
    bool Run();
    // The server folder the files went to: the plan's, or the new folder (its parent, while it
    // could not be made).
    const ServerFolder& Destination() const { return destination_; }
    // Whether the new folder of the plan was made (in a dry run: looked up).
    bool NewFolderEntered() const { return newFolderEntered_; }

    // One file on `transfer`: skipped when stored unchanged, else sent new, replacing or
    // resumed. A file that fails is counted and logged.
    FileOutcome UploadFile(Transfer& transfer, const FileJob& job);

private:
    // A local folder under way and the server folder its files go to.
    struct WalkedFolder {
        std::string localFolder;
        ServerFolder server;
    };
    // Where a file stands in its folder: its number, from 1, of the folder's files.
    struct FolderPlace {
        int32_t number = 0;
        int32_t ofFiles = 0;
    };

    // Counts the files and bytes the upload will consider, the status saying so meanwhile.
    void CountRun();
    // Makes the plan's new folder the destination; false when it could not be made.
    bool EnterNewFolder();
    // The server folder `name` inside `parentFolderId`: made, or in a dry run looked up (no id
    // when the server does not have it yet). Nothing when it could not be made.
    std::optional<ServerFolder> EnterServerFolder(const std::optional<std::string>& parentFolderId,
                                                  const std::string& name);
    bool UploadSelectedFiles();
    // Subfolders first (each uploaded completely), then the folder's own files. False when the
    // whole upload must stop.
    bool WalkFolder(const WalkedFolder& here);
    // The walk's word that every file of a folder was taken.
    void AnnounceWalked(std::string_view status);
    // The subfolder `name` of `parent`, into a server folder of its own.
    bool UploadSubfolder(const WalkedFolder& parent, const std::string& name);
    // A subfolder whose name no request can carry: skipped with a status and log line, its
    // files counted as failed.
    void SkipUnsendableFolder(const std::string& name, const std::string& path);
    // A link to a folder or an entry that is not a regular file: named in the results log and
    // a file report, not uploaded and not counted as failed.
    void PassOver(const WalkedFolder& here, const DirectoryEntry& entry);
    // Whether the server may hold a file of the folder being walked under its name, so that it
    // must be asked first: not when it holds no file there, or once every one it holds has been
    // matched or updated.
    bool ServerMayHoldIt(int32_t serverFileCount) const;
    // A file of `here`: uploaded now, or handed to a free transfer when several run. False when
    // the whole upload must stop.
    bool TakeFile(const WalkedFolder& here, const std::string& name, bool askServer,
                  FolderPlace place);
    // A file on `transfer`, taken again while the server pushes it back, waiting longer each
    // time; on the transfers, once, handing it to another transfer.
    JobEnd TakeOnTransfer(Transfer& transfer, const FileJob& job);
    // The wait before a file the server pushed back goes again. False when the server has
    // refused everything for too long: the upload stops, saying so.
    bool WaitAfterPushBack(Transfer& transfer);
    // Whether a failed connect is the server's push-back rather than a server gone: so while
    // other transfers still run.
    bool ConnectRefusedUnderLoad(Transfer& transfer) const;
    // The upload's closing status and log line once the walk and its transfers are over;
    // `stopReason` says why it stopped early, if it did and knows why.
    bool Conclude(bool walked, const std::string& stopReason);

    // The steps of one file.
    FileOutcome ProcessFile(Transfer& transfer, const FileJob& job);
    // Digests the file and asks the server about it; the file's outcome when that ended it.
    std::optional<FileOutcome> AskServer(Transfer& transfer, const FileContent& content,
                                         const FileJob& job);
    // What becomes of a file the server was asked about, or need not be.
    FileOutcome Deliver(Transfer& transfer, const FileContent& content, const FileJob& job);
    FileOutcome Matched(const FileJob& job);
    // Holds the quota for a file that adds to the storage; false when it does not fit.
    bool ReserveQuota(Transfer& transfer);
    FileOutcome RefusedForQuota(Transfer& transfer, const FileJob& job);
    // In a dry run: what the upload would do with the file, counted and reported.
    FileOutcome DecideDryRun(Transfer& transfer, const FileContent& content, const FileJob& job);
    FileOutcome Send(Transfer& transfer, const FileContent& content, const FileJob& job);
    // A file without length: nothing to send, a message and a log line say so.
    FileOutcome EmptyFile(Transfer& transfer, const std::string& name);
    // Status, results-log line and file report of a file (or folder) that could not be
    // uploaded.
    FileOutcome FailFile(const std::string& text, const std::string& path,
                         const std::string& brief);
    // The exchange could not handle the file for the fault in its record: its status, results-log
    // line and file report.
    FileOutcome Faulted(Transfer& transfer, const FileJob& job);
    // The file's presence test or upload failed: its status and results-log line. The upload
    // stops when so many files in a row lost their connection.
    FileOutcome ExchangeFailed(Transfer& transfer, const FileJob& job);
    // The upload cannot go on (no connection, or a server that is plainly gone): the status
    // and the transfer's stop reason say why, unless it was cancelled.
    FileOutcome StopRun(Transfer& transfer, std::string_view reason);
    // No connection for the file: pushed back while other transfers run, else the upload stops.
    FileOutcome CannotConnect(Transfer& transfer);
    void ReportDryRun(const FileJob& job, std::string outcome);
    // The local folder the walk is in, for the front ends, with none of its files counted yet.
    void ShowFolder(const std::string& folder);
    // Applies `change`, a step of the walk the front ends show, unless files are under way:
    // then the status is theirs (the folder, number and count of the file started last).
    template <typename Change>
    void ShowWalk(Change&& change) {
        ledger_.Update([&change](TransferStatus& status) {
            if (status.filesInFlight.empty()) change(status);
        });
    }
    // The results log's line for a folder (or the selected files) of `files` files, once they
    // are counted.
    void LogFolderCount(const WalkedFolder& here, int32_t files);

    const CommandScope scope_;
    RunLedger& ledger_;
    Transfer& own_;
    const UploadPlan plan_;
    ServerFolder destination_;
    bool newFolderEntered_ = false;
    ParallelTransfers* lanes_ = nullptr;  // the transfers, when several run
    // Whether a file could not be uploaded; the upload then ends failed, after the rest of the
    // tree was walked.
    std::atomic<bool> anyFileFailed_{false};
    // Files in a row, in the order they end on any transfer, whose connection was lost; a file
    // sent whole starts the count again.
    std::atomic<int32_t> lostConnectionsInARow_{0};
    BusyBackoff busyBackoff_;
};

}  // namespace vlm
