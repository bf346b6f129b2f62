#include "worker/upload_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "platform/directory_enumerator.h"
#include "platform/file_content.h"
#include "platform/file_reader.h"
#include "platform/folder_listing.h"
#include "platform/path_util.h"
#include "platform/prompter.h"
#include "platform/system_error.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"

namespace vlm {
namespace {

// Files in a row that lost their connection before the upload gives the server up for gone.
constexpr int kLostConnectionsBeforeStop = 3;
constexpr std::string_view kCannotConnect = "cannot connect to ";
constexpr std::string_view kStopped = "Upload stopped: ";
// The status once the walk has taken every file of the folder, or of the chosen ones.
constexpr std::string_view kStatusFolderWalked = "Processing local file list complete";
constexpr std::string_view kStatusSelectedWalked = "Processing file list complete";
constexpr const char* kNotRegularFile = "not a regular file";

// The files an upload of `folder` would consider, and their bytes.
struct LocalFiles {
    int32_t files = 0;
    int64_t bytes = 0;
};

// Adds the files of `folder` (and, with `includeSubfolders`, of its subfolders that are not
// hidden) to `found`, reporting every few hundred files through `counted`. Stops early on a
// cancel.
void CountLocalFiles(const std::string& folder, bool includeSubfolders,
                     const std::atomic<bool>& cancelled, LocalFiles& found,
                     const std::function<void(const LocalFiles&)>& counted) {
    DirectoryEnumerator entries;
    if (entries.Open(folder) != 0) return;
    DirectoryEntry entry;
    while (entries.Next(entry) && !cancelled) {
        const std::string path = JoinPath(folder, entry.name);
        if (entry.kind == EntryKind::kFile) {
            found.bytes += FileSizeAt(path).value_or(0);
            if (++found.files % 256 == 0 && counted) counted(found);
        } else if (entry.kind == EntryKind::kFolder && !entry.hidden && includeSubfolders) {
            CountLocalFiles(path, true, cancelled, found, counted);
        }
    }
}

// Why a file that could not be opened is not uploaded.
std::string OpenFailure(int error) {
    return "not uploaded: " +
           (error == kNotRegularFileError ? std::string(kNotRegularFile) : SystemErrorText(error));
}

bool CountsAsFailed(FileOutcome outcome) {
    return outcome == FileOutcome::kFailed || outcome == FileOutcome::kStopRun;
}

std::string PathOf(const FileJob& job) { return JoinPath(job.localFolder, job.name); }

constexpr const char* kExchangeFailed = "the exchange with the server failed";

// The words of a file `name` that was not uploaded for the reason `why`.
FaultWords NotUploaded(const std::string& name, const std::string& why) {
    return {"Unable to upload file " + name + ": " + why + "\n", "not uploaded: " + why};
}

// One file's processing: its record starts empty, so nothing of the previous file can be taken
// for this one; at the end the file leaves the files in flight with its whole size counted into
// the run's progress, and a file that failed is counted.
class FileInProgress {
public:
    FileInProgress(RunLedger& ledger, Transfer& transfer, const FileJob& job)
        : ledger_(ledger), transfer_(transfer) {
        FileRecord& file = transfer.file;
        file.currentFileName = job.name;
        file.localFolder = job.localFolder;
        file.destFolderId = job.destFolderId;
        file.fileSize = file.serverFileSize = 0;
        file.serverFileId.clear();
        file.conclusionText.clear();
        file.digest = {};
        file.localDigest.reset();
        file.presence = PresenceAnswer::kNone;
        file.fault = FileFault::kNone;
        file.faultError = 0;
        transfer.tally = {};
        transfer.tally.inFlight =
            ledger_.BeginFile(job.localFolder, job.name, job.number, job.ofFiles);
    }
    ~FileInProgress() {
        FileTally& tally = transfer_.tally;
        if (tally.quotaReserved > 0) ledger_.ReleaseQuota(std::exchange(tally.quotaReserved, 0));
        const int64_t rest = std::max<int64_t>(transfer_.file.fileSize - tally.shareCounted, 0);
        ledger_.EndFile(std::exchange(tally.inFlight, 0),
                        [this, rest, counted = tally.shareCounted](TransferStatus& status) {
                            if (pushedBack_) {
                                // It goes again: it is counted then.
                                status.runBytesDone -= counted;
                                return;
                            }
                            if (failed_) ++status.filesFailed;
                            ++status.runFilesDone;
                            status.runBytesDone += rest;
                        });
    }
    FileInProgress(const FileInProgress&) = delete;
    FileInProgress& operator=(const FileInProgress&) = delete;

    // Takes note of how the file ended; returns `outcome`.
    FileOutcome End(FileOutcome outcome) {
        failed_ = CountsAsFailed(outcome);
        pushedBack_ = outcome == FileOutcome::kPushedBack;
        return outcome;
    }

private:
    RunLedger& ledger_;
    Transfer& transfer_;
    bool failed_ = false;
    bool pushedBack_ = false;
};

}  // namespace

FaultWords DescribeFault(FileFault fault, int error, const std::string& name) {
    const auto notUploaded = [&name](const std::string& why) { return NotUploaded(name, why); };
    switch (fault) {
        case FileFault::kChanged:
            return {"File " + name + " changed while it was read\n",
                    "not uploaded: it changed while it was read"};
        case FileFault::kUnreadable:
            return {"Unable to read file " + name + " " + std::to_string(error) + "\n",
                    "not uploaded: " + SystemErrorText(error)};
        case FileFault::kNameTooLong:
            return notUploaded("its name is too long");
        case FileFault::kTooLarge:
            return notUploaded("it is 2 GB or larger");
        case FileFault::kNotConfirmed:
            return notUploaded("the server did not confirm the upload");
        case FileFault::kNone:
            break;
    }
    return notUploaded(kExchangeFailed);
}

bool GoesOn(FileOutcome outcome) {
    return outcome != FileOutcome::kStopRun && outcome != FileOutcome::kCancelled;
}

UploadRun::UploadRun(const CommandScope& scope, Transfer& own, UploadPlan plan)
    : scope_(scope),
      ledger_(scope.ledger),
      own_(own),
      plan_(std::move(plan)),
      destination_(plan_.destination) {}

bool UploadRun::Run() {
    own_.tally = {};
    CountRun();
    if (plan_.newFolder && !EnterNewFolder()) return false;
    // A dry run only asks, one file after the other.
    const int transfers = plan_.dryRun ? 1
                          : plan_.transfers == kAutoTransfers
                              ? kAutoTransfers
                              : std::clamp(plan_.transfers, 1, kMaxTransfers);
    std::optional<ParallelTransfers> lanes;
    if (transfers != 1) {
        const TransferStatus counted = ledger_.Snapshot();
        lanes.emplace(scope_, transfers, FilesWaiting{counted.runFiles, counted.runBytes},
                      [this](Transfer& transfer, const FileJob& job) {
                          return TakeOnTransfer(transfer, job);
                      });
    }
    lanes_ = lanes ? &*lanes : nullptr;
    const bool selected = !plan_.selectedFiles.empty();
    bool walked = selected ? UploadSelectedFiles() : WalkFolder({plan_.localFolder, destination_});
    std::string stopReason = own_.tally.stopReason;
    if (lanes) {
        lanes->Finish();
        lanes_ = nullptr;
        if (lanes->Stopped()) {
            walked = false;
            if (stopReason.empty()) stopReason = lanes->StopReason();
        } else if (walked) {
            // The walk has handed over its last file, and the transfers set their own status while
            // they finished it; the upload ends on the walk's word that every file was taken.
            ledger_.SetStatusText(selected ? kStatusSelectedWalked : kStatusFolderWalked);
        }
    }
    ledger_.Update([](TransferStatus& status) { status.folderInProgress.reset(); });
    return Conclude(walked, stopReason);
}

bool UploadRun::Conclude(bool walked, const std::string& stopReason) {
    if (!walked) {
        // Why the upload ended early belongs in its record too; a stop the walk decided on
        // says so already.
        if (!ledger_.Cancelled()) {
            if (!stopReason.empty()) ledger_.SetStatusText(stopReason);
            std::string status = ledger_.Snapshot().statusText;
            if (!status.starts_with(kStopped)) status.insert(0, kStopped);
            ledger_.WriteResultsLog(status + "\n");
        }
        return false;
    }
    // Every file counted was considered, whatever its size turned out to be.
    ledger_.Update([](TransferStatus& status) {
        status.runBytesDone = std::max(status.runBytesDone, status.runBytes);
    });
    if (anyFileFailed_) {
        const int32_t failed = ledger_.Snapshot().filesFailed;
        ledger_.SetStatusText(std::to_string(failed) + (failed == 1 ? " file" : " files") +
                              " could not be uploaded");
        return false;
    }
    return true;
}

void UploadRun::CountRun() {
    const auto show = [this](const LocalFiles& found, bool counting) {
        ledger_.Update([&](TransferStatus& status) {
            status.counting = counting;
            if (counting) status.statusText = "Counting local files";
            status.runFiles = found.files;
            status.runBytes = found.bytes;
            status.runFilesDone = 0;
            status.runBytesDone = 0;
        });
    };
    LocalFiles found;
    show(found, true);
    if (!plan_.selectedFiles.empty()) {
        for (const std::string& name : plan_.selectedFiles) {
            found.bytes += FileSizeAt(JoinPath(plan_.localFolder, name)).value_or(0);
            ++found.files;
        }
    } else {
        CountLocalFiles(plan_.localFolder, plan_.includeSubfolders, ledger_.CancelFlag(), found,
                        [&show](const LocalFiles& sofar) { show(sofar, true); });
    }
    show(found, false);
}

bool UploadRun::EnterNewFolder() {
    const NewServerFolder& wanted = *plan_.newFolder;
    destination_ = {wanted.parentFolderId, wanted.name};
    auto entered = EnterServerFolder(wanted.parentFolderId, wanted.name);
    if (!entered) return false;
    destination_ = std::move(*entered);
    newFolderEntered_ = true;
    return true;
}

std::optional<ServerFolder> UploadRun::EnterServerFolder(
    const std::optional<std::string>& parentFolderId, const std::string& name) {
    if (plan_.dryRun) {
        // A dry run creates nothing: the files of a folder the server lacks are all new.
        const bool known = parentFolderId && plan_.findServerFolder;
        return ServerFolder{known ? plan_.findServerFolder(*parentFolderId, name) : std::nullopt,
                            name};
    }
    std::optional<std::string> createdFolderId;
    if (!own_.queries.CreateFolder({parentFolderId, name}, createdFolderId)) return std::nullopt;
    return ServerFolder{std::move(createdFolderId), name};
}

bool UploadRun::UploadSelectedFiles() {
    if (!own_.client.EnsureConnected()) {
        StopRun(own_, kCannotConnect);
        return false;
    }
    const auto count = static_cast<int32_t>(plan_.selectedFiles.size());
    ShowWalk([count](TransferStatus& status) {
        status.statusText = "Processing local file list.";
        status.filesProcessed = 0;
        status.filesInFolder = count;
    });
    const WalkedFolder here{plan_.localFolder, destination_};
    LogFolderCount(here, count);
    int32_t number = 0;
    for (const std::string& name : plan_.selectedFiles) {
        if (!TakeFile(here, name, true, {++number, count})) return false;
    }
    AnnounceWalked(kStatusSelectedWalked);
    return true;
}

bool UploadRun::WalkFolder(const WalkedFolder& here) {
    ShowFolder(here.localFolder);
    if (!own_.client.EnsureConnected()) {
        StopRun(own_, kCannotConnect);
        return false;
    }
    ShowWalk([](TransferStatus& status) { status.statusText = "Getting local file list."; });
    const auto listFailed = [this](const char* what, int error) {
        ledger_.SetStatusText(std::string(what) + std::to_string(error));
        return false;
    };

    // First pass: subfolders (each uploaded completely), and the count of this folder's files.
    DirectoryEnumerator entries;
    if (const int error = entries.Open(here.localFolder); error != 0)
        return listFailed("Unable to get local file list. Error=", error);
    int32_t files = 0;
    DirectoryEntry entry;
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFolder) {
            if (!entry.hidden && plan_.includeSubfolders && !UploadSubfolder(here, entry.name))
                return false;
        } else if (entry.kind == EntryKind::kFile) {
            ++files;
        }
    }
    if (entries.Error() != 0)
        return listFailed("Processing local file list failed. Error=", entries.Error());
    ledger_.Update([](TransferStatus& status) { ++status.foldersProcessed; });
    ShowWalk([files](TransferStatus& status) {
        status.filesInFolder = files;
        status.filesProcessed = 0;
    });
    LogFolderCount(here, files);
    int32_t serverFileCount = 0;
    if (here.server.destFolderId) {
        if (!own_.queries.GetFolderFileCount(here.server, serverFileCount)) return false;
    } else {
        // Only a dry run walks a folder the server does not have yet: nothing there to ask about.
        ledger_.Update([](TransferStatus& status) {
            status.folderUpdatedCount = status.folderMatchedCount = 0;
        });
    }

    // Second pass: the files. A file that fails is counted and logged, and the next one follows.
    if (const int error = entries.Open(here.localFolder); error != 0)
        return listFailed("Unable to get local file list. Error=", error);
    int32_t number = 0;
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFile) {
            // A file added since the count makes the count its own.
            ++number;
            const FolderPlace place{number, std::max(files, number)};
            if (!TakeFile(here, entry.name, ServerMayHoldIt(serverFileCount), place)) return false;
        } else if (entry.kind != EntryKind::kFolder) {
            PassOver(here, entry);
        }
    }
    if (entries.Error() != 0)
        return listFailed("Processing local file list failed. Error=", entries.Error());
    AnnounceWalked(kStatusFolderWalked);
    return true;
}

void UploadRun::AnnounceWalked(std::string_view status) {
    // While transfers still carry this folder's files, their status stands: the run announces
    // the end of the walk once they are through.
    if (!lanes_) ledger_.SetStatusText(status);
}

bool UploadRun::UploadSubfolder(const WalkedFolder& parent, const std::string& name) {
    const std::string path = JoinPath(parent.localFolder, name);
    if (!CanTravelInHeader(name)) {
        SkipUnsendableFolder(name, path);
        return true;
    }
    const auto server = EnterServerFolder(parent.server.destFolderId, name);
    if (!server) return false;
    const bool walked = WalkFolder({path, *server});
    ShowFolder(parent.localFolder);
    return walked;
}

void UploadRun::SkipUnsendableFolder(const std::string& name, const std::string& path) {
    LocalFiles skipped;
    CountLocalFiles(path, plan_.includeSubfolders, ledger_.CancelFlag(), skipped, {});
    FailFile("Unable to upload folder " + PrintableName(name) + ": its name holds a line break\n",
             path, "not uploaded: its name holds a line break");
    anyFileFailed_ = true;
    ledger_.Update([&skipped](TransferStatus& status) {
        status.filesFailed += skipped.files;
        status.runFilesDone += skipped.files;
        status.runBytesDone += skipped.bytes;
    });
}

void UploadRun::PassOver(const WalkedFolder& here, const DirectoryEntry& entry) {
    // Not failures: the upload leaves them out by design, and says so.
    const bool link = entry.kind == EntryKind::kFolderLink;
    const std::string what =
        link ? "not followed: a link to a folder" : std::string("not uploaded: ") + kNotRegularFile;
    ledger_.RecordFileFailure(PrintableName(entry.name) + ": " + what + "\n",
                              JoinPath(here.localFolder, entry.name), what, kPassedOverOutcome);
}

bool UploadRun::ServerMayHoldIt(int32_t serverFileCount) const {
    if (serverFileCount <= 0) return false;
    // With several transfers the files still under way are not counted yet: every file of a
    // folder that holds any is asked about.
    if (lanes_) return true;
    const TransferStatus status = ledger_.Snapshot();
    return serverFileCount != status.folderUpdatedCount + status.folderMatchedCount;
}

bool UploadRun::TakeFile(const WalkedFolder& here, const std::string& name, bool askServer,
                         FolderPlace place) {
    FileJob job{here.localFolder, here.server.destFolderId, name, askServer, place.number,
                place.ofFiles};
    if (lanes_) return lanes_->Submit(std::move(job));
    for (;;) {
        const JobEnd end = TakeOnTransfer(own_, job);
        if (end != JobEnd::kRefused) return end == JobEnd::kDone;
    }
}

JobEnd UploadRun::TakeOnTransfer(Transfer& transfer, const FileJob& job) {
    const FileOutcome outcome = UploadFile(transfer, job);
    if (outcome != FileOutcome::kPushedBack) {
        if (outcome == FileOutcome::kSent || outcome == FileOutcome::kMatched)
            busyBackoff_.GotThrough();
        return GoesOn(outcome) ? JobEnd::kDone : JobEnd::kStop;
    }
    return WaitAfterPushBack(transfer) ? JobEnd::kRefused : JobEnd::kStop;
}

bool UploadRun::WaitAfterPushBack(Transfer& transfer) {
    transfer.client.Disconnect();
    const auto wait = busyBackoff_.Refused();
    if (!wait) {
        StopRun(transfer, "the server refused every request for " +
                              std::to_string(BusyBackoff::kGiveUpAfter.count()) + " seconds: ");
        return false;
    }
    ledger_.SetStatusText("The server is busy: waiting to send " +
                          transfer.file.currentFileName.value_or("") + " again");
    // In short steps, so that a cancel is not kept waiting.
    const auto until = std::chrono::steady_clock::now() + *wait;
    while (!ledger_.Cancelled() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !ledger_.Cancelled();
}

bool UploadRun::ConnectRefusedUnderLoad(Transfer& transfer) const {
    return lanes_ && lanes_->Running() > 1 && transfer.client.Refusal().empty() &&
           !ledger_.Cancelled();
}

// ---- one file ----

FileOutcome UploadRun::UploadFile(Transfer& transfer, const FileJob& job) {
    if (ledger_.Cancelled()) return FileOutcome::kCancelled;
    FileInProgress file(ledger_, transfer, job);
    const FileOutcome outcome = file.End(ProcessFile(transfer, job));
    if (CountsAsFailed(outcome)) anyFileFailed_ = true;
    return outcome;
}

FileOutcome UploadRun::ProcessFile(Transfer& transfer, const FileJob& job) {
    const std::string& name = job.name;
    // Refused, not rewritten: the server could not name it back, and no other name is taken.
    if (!CanTravelInHeader(name)) {
        return FailFile(
            "Unable to upload file " + PrintableName(name) + ": its name holds a line break\n",
            PathOf(job), "not uploaded: its name holds a line break");
    }
    ledger_.SetStatusText("Accessing file " + name);
    int error = 0;
    const auto content = FileReader::Open(PathOf(job), error);
    if (!content)
        return FailFile("Unable to open file " + name + " " + std::to_string(error) + "\n",
                        PathOf(job), OpenFailure(error));
    // Too large for the protocol's sizes: skipped with its status and log line.
    if (!transfer.upload.CheckUploadSize(content->Size())) return Faulted(transfer, job);
    transfer.file.fileSize = static_cast<int32_t>(content->Size());
    if (transfer.file.fileSize == 0) return EmptyFile(transfer, name);
    if (!transfer.client.EnsureConnected()) return CannotConnect(transfer);
    // No presence test where the server holds nothing that could match: sent as new.
    if (job.askServer) {
        if (const auto ended = AskServer(transfer, *content, job)) return *ended;
    }
    return Deliver(transfer, *content, job);
}

FileOutcome UploadRun::EmptyFile(Transfer& transfer, const std::string& name) {
    const std::string message = " File " + name + " has no length";
    transfer.prompter.ShowMessage(std::string(kPromptCaption), message);
    ledger_.WriteResultsLog(message + "\n");
    return FileOutcome::kEmpty;
}

std::optional<FileOutcome> UploadRun::AskServer(Transfer& transfer, const FileContent& content,
                                                const FileJob& job) {
    FileRecord& file = transfer.file;
    ledger_.SetStatusText("Computing file " + job.name + " verification");
    transfer.tally.digested = true;
    if (const int error = DigestContentPrefix(
            content, file.fileSize, file.digest, &ledger_.CancelFlag(),
            [&transfer](int64_t digested) { transfer.Advance(0, digested / 2); });
        error != 0) {
        if (error == ECANCELED) return FileOutcome::kCancelled;
        transfer.client.FailRead(error);
        return Faulted(transfer, job);
    }
    file.localDigest = file.digest;
    if (transfer.presence.TestAlreadyUploaded()) return std::nullopt;
    if (transfer.client.PushedBack()) return FileOutcome::kPushedBack;
    transfer.client.CloseIfAsked();
    return ExchangeFailed(transfer, job);
}

FileOutcome UploadRun::Deliver(Transfer& transfer, const FileContent& content, const FileJob& job) {
    // Only a stored copy matches: a partial one, even as long as the file, is still to finish.
    const bool matched = transfer.file.presence == PresenceAnswer::kStored;
    transfer.client.CloseIfAsked();
    if (!matched && !transfer.client.EnsureConnected()) return CannotConnect(transfer);
    const FileOutcome outcome = [&] {
        if (matched) return Matched(job);
        // Only a file that would add to the storage is held against the quota; a stored copy
        // that matches costs nothing.
        if (transfer.file.serverFileId.empty() && !ReserveQuota(transfer))
            return RefusedForQuota(transfer, job);
        return plan_.dryRun ? DecideDryRun(transfer, content, job) : Send(transfer, content, job);
    }();
    transfer.client.CloseIfAsked();
    return outcome;
}

FileOutcome UploadRun::Matched(const FileJob& job) {
    ledger_.Update([](TransferStatus& status) {
        ++status.matchedCount;
        ++status.folderMatchedCount;
    });
    if (plan_.dryRun) ReportDryRun(job, "matched");
    return FileOutcome::kMatched;
}

bool UploadRun::ReserveQuota(Transfer& transfer) {
    // The space is held until the file's reply counts it, so that files sent at the same time
    // cannot together exceed the quota.
    if (!ledger_.ReserveQuota(transfer.file.fileSize)) return false;
    transfer.tally.quotaReserved = transfer.file.fileSize;
    return true;
}

FileOutcome UploadRun::RefusedForQuota(Transfer& transfer, const FileJob& job) {
    // A refused file is not uploaded: it counts as failed, so that a scripted upload does not
    // report success.
    const std::string message = " File " + job.name + " will exceed your quota. Not Uploaded.";
    transfer.prompter.ShowMessage(std::string(kPromptCaption), message);
    if (plan_.dryRun) {
        ReportDryRun(job, "refused for quota");
    } else {
        ledger_.RecordFileFailure(message + "\n", PathOf(job),
                                  "not uploaded: it would exceed your quota");
    }
    return FileOutcome::kFailed;
}

FileOutcome UploadRun::DecideDryRun(Transfer& transfer, const FileContent& content,
                                    const FileJob& job) {
    const FileRecord& file = transfer.file;
    std::string outcome = file.serverFileId.empty() ? "new" : "update";
    if (transfer.presence.HoldsPartToResume()) {
        std::string restartLine;
        // A file that cannot be read ends the dry run.
        if (!transfer.presence.BuildRestartHeader(content, restartLine)) {
            if (file.fault != FileFault::kNone) Faulted(transfer, job);
            return FileOutcome::kStopRun;
        }
        // A held part that does not match the file's start is sent whole again.
        if (file.serverFileSize > 0)
            outcome = "resume at " + std::to_string(file.serverFileSize) + " bytes";
    }
    transfer.upload.CountUploaded();
    // As if sent: later files meet the quota as they would.
    ledger_.CommitQuota(std::exchange(transfer.tally.quotaReserved, 0));
    ReportDryRun(job, std::move(outcome));
    return FileOutcome::kSent;
}

FileOutcome UploadRun::Send(Transfer& transfer, const FileContent& content, const FileJob& job) {
    ledger_.SetStatusText("Uploading File");
    if (transfer.upload.PutFile(content)) {
        lostConnectionsInARow_ = 0;
        return FileOutcome::kSent;
    }
    // A transfer the user stopped is not an error to announce.
    if (ledger_.Cancelled()) return FileOutcome::kStopRun;
    if (transfer.client.PushedBack()) return FileOutcome::kPushedBack;
    transfer.prompter.ShowMessage(
        std::string(kPromptCaption),
        " Error " + transfer.file.conclusionText + " Upload file " + job.name + " failed");
    return ExchangeFailed(transfer, job);
}

FileOutcome UploadRun::FailFile(const std::string& text, const std::string& path,
                                const std::string& brief) {
    ledger_.SetStatusText(text);
    ledger_.RecordFileFailure(text, path, brief);
    return FileOutcome::kFailed;
}

FileOutcome UploadRun::Faulted(Transfer& transfer, const FileJob& job) {
    const FaultWords words = DescribeFault(transfer.file.fault, transfer.file.faultError, job.name);
    return FailFile(words.line, PathOf(job), words.brief);
}

FileOutcome UploadRun::ExchangeFailed(Transfer& transfer, const FileJob& job) {
    transfer.client.ExplainLostConnection();
    // A fault of the file's own (it could not be read, its name is too long) says why.
    // Otherwise the server's conclusion says why it refused the file, or the client's own status
    // why the exchange failed; the shared status may be another file's by now.
    if (transfer.file.fault != FileFault::kNone) {
        Faulted(transfer, job);
    } else {
        const std::string& conclusion = transfer.file.conclusionText;
        std::string reason = conclusion.find("Error") != std::string::npos
                                 ? conclusion
                                 : transfer.tally.clientStatus;
        if (reason.empty()) reason = kExchangeFailed;
        const FaultWords words = NotUploaded(job.name, reason);
        FailFile(words.line, PathOf(job), words.brief);
    }
    if (!transfer.client.ConnectionLost()) {
        lostConnectionsInARow_ = 0;
        return FileOutcome::kFailed;
    }
    if (++lostConnectionsInARow_ < kLostConnectionsBeforeStop) return FileOutcome::kFailed;
    return StopRun(transfer, std::to_string(kLostConnectionsBeforeStop) +
                                 " files in a row lost their connection to ");
}

FileOutcome UploadRun::CannotConnect(Transfer& transfer) {
    return ConnectRefusedUnderLoad(transfer) ? FileOutcome::kPushedBack
                                             : StopRun(transfer, kCannotConnect);
}

FileOutcome UploadRun::StopRun(Transfer& transfer, std::string_view reason) {
    if (ledger_.Cancelled()) return FileOutcome::kStopRun;
    // A refused encrypted connection says why; nothing was sent. A connect that failed names
    // its address and reason. Conclude logs the stop.
    const std::string& refusal = transfer.client.Refusal();
    const std::string& failure = transfer.client.LastConnectFailure();
    std::string why = std::string(reason) + scope_.session.settings.serviceDomain;
    if (!refusal.empty()) {
        why = refusal;
    } else if (reason == kCannotConnect && !failure.empty()) {
        why += " (" + failure + ")";
    }
    transfer.tally.stopReason = std::string(kStopped) + why;
    ledger_.SetStatusText(transfer.tally.stopReason);
    return FileOutcome::kStopRun;
}

void UploadRun::ReportDryRun(const FileJob& job, std::string outcome) {
    ledger_.AddFileReport({PathOf(job), std::move(outcome), {}, {}});
}

void UploadRun::ShowFolder(const std::string& folder) {
    ShowWalk([&folder](TransferStatus& status) {
        status.folderInProgress = folder;
        status.filesInFolder = status.filesProcessed = 0;
    });
}

void UploadRun::LogFolderCount(const WalkedFolder& here, int32_t files) {
    if (files > 0) {
        ledger_.WriteResultsLog("Folder " + here.localFolder + " uploading " +
                                std::to_string(files) + " files\n");
    }
}

}  // namespace vlm
