#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/directory_enumerator.h"
#include "platform/file_reader.h"
#include "platform/path_util.h"
#include "platform/prompter.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/service_client.h"
#include "protocol/status_texts.h"
#include "protocol/transfer_lanes.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

// Puts back the fields a subfolder walk replaces, however the walk ends.
class SavedWalkFields {
public:
    explicit SavedWalkFields(CTransferWorker& worker)
        : worker_(worker),
          folderName_(worker.folderName),
          localFolder_(worker.localFolder),
          destFolderId_(worker.destFolderId),
          parentFolderId_(worker.parentFolderId),
          createdFolderId_(worker.createdFolderId) {}
    ~SavedWalkFields() {
        worker_.folderName = std::move(folderName_);
        worker_.destFolderId = std::move(destFolderId_);
        worker_.parentFolderId = std::move(parentFolderId_);
        worker_.createdFolderId = std::move(createdFolderId_);
        worker_.SetLocalFolder(localFolder_.value_or(""));
    }
    SavedWalkFields(const SavedWalkFields&) = delete;
    SavedWalkFields& operator=(const SavedWalkFields&) = delete;

    const std::optional<std::string>& LocalFolder() const { return localFolder_; }

private:
    CTransferWorker& worker_;
    std::optional<std::string> folderName_, localFolder_, destFolderId_, parentFolderId_,
        createdFolderId_;
};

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
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) found.bytes += st.st_size;
            if (++found.files % 256 == 0 && counted) counted(found);
        } else if (entry.kind == EntryKind::kFolder && !entry.hidden && includeSubfolders) {
            CountLocalFiles(path, true, cancelled, found, counted);
        }
    }
}

}  // namespace

// One file's processing: its record starts empty, so nothing of the previous file can be taken
// for this one; at the end the file leaves the files in flight with its whole size counted into
// the run's progress, and a file that failed is counted.
class FileInProgress {
public:
    FileInProgress(CServiceClient& client, const FileJob& job)
        : client_(client), worker_(*client.m_pWorker), name_(job.name) {
        FileRecord& file = client.file_;
        file.currentFileName = job.name;
        file.localFolder = job.localFolder;
        file.destFolderId = job.destFolderId;
        file.fileSize = file.serverFileSize = 0;
        file.serverFileId.clear();
        file.conclusionText.clear();
        file.digest = {};
        client.presenceAnswer_ = CServiceClient::PresenceAnswer::kNone;
        client.localDigest_.reset();
        client.fileShareCounted_ = 0;
        client.fileDigested_ = false;
        client.quotaReserved_ = 0;
        worker_.Update([this](TransferStatus& status) {
            ++status.filesProcessed;
            status.currentFileName = name_;
            status.progressDone = status.progressTotal = 0;
            status.filesInFlight.push_back(name_);
        });
    }
    ~FileInProgress() {
        if (client_.quotaReserved_ > 0) worker_.ReleaseQuota(std::exchange(client_.quotaReserved_, 0));
        const int64_t rest = std::max<int64_t>(client_.file_.fileSize - client_.fileShareCounted_, 0);
        worker_.Update([this, rest](TransferStatus& status) {
            auto& inFlight = status.filesInFlight;
            if (const auto found = std::find(inFlight.begin(), inFlight.end(), name_);
                found != inFlight.end())
                inFlight.erase(found);
            status.currentFileName =
                inFlight.empty() ? std::nullopt : std::optional<std::string>(inFlight.back());
            if (failed_) ++status.filesFailed;
            ++status.runFilesDone;
            status.runBytesDone += rest;
        });
    }
    FileInProgress(const FileInProgress&) = delete;
    FileInProgress& operator=(const FileInProgress&) = delete;

    // Marks the file failed; returns `goOn` for the caller to return.
    bool Fail(bool goOn = true) {
        failed_ = true;
        client_.uploadFailed_ = true;
        return goOn;
    }

private:
    CServiceClient& client_;
    CTransferWorker& worker_;
    std::string name_;
    bool failed_ = false;
};

bool CServiceClient::RunUpload() {
    CTransferWorker& worker = *m_pWorker;
    uploadFailed_ = false;
    worker.lostConnectionsInARow = 0;
    stopReason_.clear();
    CountRun();
    if (!worker.destFolderId && worker.newFolderName) {
        worker.folderName = std::move(worker.newFolderName);
        worker.newFolderName.reset();
        worker.destFolderId = worker.parentFolderId;
        if (!EnterServerFolder(*worker.folderName)) return false;
        worker.parentFolderId.reset();
    }
    // A dry run only asks, one file after the other.
    const int transfers = std::clamp(worker.transfers, 1, kMaxTransfers);
    std::optional<TransferLanes> lanes;
    if (transfers > 1 && !worker.dryRun) lanes.emplace(worker, transfers);
    lanes_ = lanes ? &*lanes : nullptr;
    bool walked = worker.selectedFiles ? UploadSelectedFiles() : UploadFolder(std::nullopt);
    if (lanes) {
        lanes->Finish();
        lanes_ = nullptr;
        uploadFailed_ = uploadFailed_ || lanes->AnyFileFailed();
        if (lanes->Stopped()) {
            walked = false;
            if (stopReason_.empty()) stopReason_ = lanes->StopReason();
        } else if (walked) {
            // The transfers' last words are not the walk's.
            SetStatus(worker.selectedFiles ? kStatusSelectedWalked : kStatusFolderWalked);
        }
    }
    if (!walked) {
        // Why the upload ended early belongs in its record too; a stop the walk decided on
        // says so already.
        if (!worker.cancelRequested) {
            if (!stopReason_.empty()) SetStatus(stopReason_);
            std::string status = worker.Snapshot().statusText;
            constexpr std::string_view kStopped = "Upload stopped: ";
            if (!status.starts_with(kStopped)) status.insert(0, kStopped);
            worker.WriteResultsLog(status + "\n");
        }
        return false;
    }
    // Every file counted was considered, whatever its size turned out to be.
    worker.Update([](TransferStatus& status) {
        status.runBytesDone = std::max(status.runBytesDone, status.runBytes);
    });
    if (uploadFailed_) {
        const int32_t failed = worker.Snapshot().filesFailed;
        SetStatus(std::to_string(failed) + (failed == 1 ? " file" : " files") +
                  " could not be uploaded");
        return false;
    }
    return true;
}

void CServiceClient::CountRun() {
    CTransferWorker& worker = *m_pWorker;
    const auto show = [&worker](const LocalFiles& found, bool counting) {
        worker.Update([&](TransferStatus& status) {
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
    const std::string folder = worker.localFolder.value_or("");
    if (worker.selectedFiles) {
        for (const SelectedFileNode* node = worker.selectedFiles.get(); node;
             node = node->next.get()) {
            struct stat st {};
            if (::stat(JoinPath(folder, node->name).c_str(), &st) == 0) found.bytes += st.st_size;
            ++found.files;
        }
    } else {
        CountLocalFiles(folder, worker.includeSubfolders, worker.cancelRequested, found,
                        [&show](const LocalFiles& sofar) { show(sofar, true); });
    }
    show(found, false);
}

bool CServiceClient::UploadFolder(const std::optional<std::string>& subfolder) {
    CTransferWorker& worker = *m_pWorker;
    if (subfolder && !CanTravelInHeader(*subfolder)) {
        SkipUnsendableFolder(*subfolder);
        return true;
    }
    const SavedWalkFields saved(worker);
    if (!subfolder) return WalkFolder();

    worker.folderName = *subfolder;
    worker.parentFolderId = worker.destFolderId;
    if (!EnterServerFolder(*subfolder)) return false;
    worker.SetLocalFolder(JoinPath(saved.LocalFolder().value_or(""), *subfolder));
    return WalkFolder();
}

void CServiceClient::SkipUnsendableFolder(const std::string& name) {
    CTransferWorker& worker = *m_pWorker;
    const std::string path = JoinPath(worker.localFolder.value_or(""), name);
    LocalFiles skipped;
    CountLocalFiles(path, worker.includeSubfolders, worker.cancelRequested, skipped, {});
    FailFile("Unable to upload folder " + PrintableName(name) + ": its name holds a line break\n",
             path);
    uploadFailed_ = true;
    worker.Update([&skipped](TransferStatus& status) {
        status.filesFailed += skipped.files;
        status.runFilesDone += skipped.files;
        status.runBytesDone += skipped.bytes;
    });
}

bool CServiceClient::WalkFolder() {
    CTransferWorker& worker = *m_pWorker;
    if (!EnsureConnected()) return StopUpload("cannot connect to ");
    const std::string folder = worker.localFolder.value_or("");
    worker.Update([](TransferStatus& status) {
        status.statusText = "Getting local file list.";
        status.filesInFolder = status.filesProcessed = 0;
    });
    const auto listFailed = [this](const char* what, int error) {
        SetStatus(std::string(what) + std::to_string(error));
        return false;
    };

    // First pass: subfolders (each uploaded completely), and the count of this folder's files.
    DirectoryEnumerator entries;
    if (const int error = entries.Open(folder); error != 0)
        return listFailed("Unable to get local file list. Error=", error);
    int32_t files = 0;
    DirectoryEntry entry;
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFolder) {
            if (!entry.hidden && worker.includeSubfolders && !UploadFolder(entry.name))
                return false;
        } else if (entry.kind == EntryKind::kFile) {
            ++files;
        }
    }
    if (entries.Error() != 0)
        return listFailed("Processing local file list failed. Error=", entries.Error());
    worker.Update([files](TransferStatus& status) {
        status.filesInFolder = files;
        status.filesProcessed = 0;
    });
    ++worker.foldersProcessed;
    if (worker.destFolderId) {
        if (!GetFolderFileCount()) return false;
    } else {
        // Only a dry run walks a folder the server does not have yet: nothing there to ask about.
        worker.serverFileCount = 0;
        worker.Update([](TransferStatus& status) {
            status.folderUpdatedCount = status.folderMatchedCount = 0;
        });
    }

    // Second pass: the files. A file that fails is counted and logged, and the next one follows.
    if (const int error = entries.Open(folder); error != 0)
        return listFailed("Unable to get local file list. Error=", error);
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFile && !TakeFile(entry.name)) return false;
    }
    if (entries.Error() != 0)
        return listFailed("Processing local file list failed. Error=", entries.Error());
    SetStatus(kStatusFolderWalked);
    return true;
}

bool CServiceClient::UploadSelectedFiles() {
    CTransferWorker& worker = *m_pWorker;
    if (!EnsureConnected()) return StopUpload("cannot connect to ");
    int32_t count = 0;
    for (const SelectedFileNode* node = worker.selectedFiles.get(); node; node = node->next.get())
        ++count;
    worker.Update([count](TransferStatus& status) {
        status.statusText = "Processing local file list.";
        status.filesProcessed = 0;
        status.filesInFolder = count;
    });
    for (const SelectedFileNode* node = worker.selectedFiles.get(); node; node = node->next.get()) {
        if (!TakeFile(node->name)) return false;
    }
    SetStatus(kStatusSelectedWalked);
    return true;
}

bool CServiceClient::StopUpload(std::string_view reason) {
    if (m_pWorker->cancelRequested) return false;
    // A refused encrypted connection says why; nothing was sent. RunUpload logs the stop.
    stopReason_ = "Upload stopped: " + (tlsRefusal_.empty() ? WithDomain(reason) : tlsRefusal_);
    SetStatus(stopReason_);
    return false;
}

bool CServiceClient::FileExchangeFailed(const std::string& fileName) {
    ExplainLostConnection();
    FailFile("Unable to upload file " + fileName + ": " + m_pWorker->Snapshot().statusText + "\n");
    if (transport_ == Transport::kWorking) {
        m_pWorker->lostConnectionsInARow = 0;
        return true;
    }
    if (++m_pWorker->lostConnectionsInARow < kLostConnectionsBeforeStop) return true;
    return StopUpload(std::to_string(kLostConnectionsBeforeStop) +
                      " files in a row lost their connection to ");
}

bool CServiceClient::EnterServerFolder(const std::string& name) {
    CTransferWorker& worker = *m_pWorker;
    if (worker.dryRun) {
        // A dry run creates nothing: the files of a folder the server lacks are all new.
        const bool known = worker.parentFolderId && worker.findServerFolder;
        worker.destFolderId =
            known ? worker.findServerFolder(*worker.parentFolderId, name) : std::nullopt;
        return true;
    }
    if (!CreateFolder()) return false;
    worker.destFolderId = std::move(worker.createdFolderId);
    worker.createdFolderId.reset();
    return true;
}

void CServiceClient::ReportDryRun(const std::string& fileName, std::string outcome) {
    m_pWorker->AddFileReport(
        {JoinPath(file_.localFolder.value_or(""), fileName), std::move(outcome), {}});
}

bool CServiceClient::DecideDryRun(const FileContent& content, const std::string& fileName) {
    CTransferWorker& worker = *m_pWorker;
    std::string outcome = file_.serverFileId.empty() ? "new" : "update";
    if (HoldsPartToResume()) {
        std::string restartLine;
        if (!BuildRestartHeader(content, restartLine)) return false;
        // A held part that does not match the file's start is sent whole again.
        if (file_.serverFileSize > 0)
            outcome = "resume at " + std::to_string(file_.serverFileSize) + " bytes";
    }
    CountUploaded();
    // As if sent: later files meet the quota as they would.
    worker.CommitQuota(std::exchange(quotaReserved_, 0));
    ReportDryRun(fileName, std::move(outcome));
    return true;
}

bool CServiceClient::TakeFile(const std::string& fileName) {
    const CTransferWorker& worker = *m_pWorker;
    FileJob job{worker.localFolder.value_or(""), worker.destFolderId, fileName,
                ServerMayHoldIt()};
    return lanes_ ? lanes_->Submit(std::move(job)) : UploadFile(job);
}

bool CServiceClient::ServerMayHoldIt() const {
    const CTransferWorker& worker = *m_pWorker;
    if (worker.selectedFiles) return true;
    if (worker.serverFileCount <= 0) return false;
    // With several transfers the files still under way are not counted yet: every file of a
    // folder that holds any is asked about.
    if (lanes_) return true;
    const TransferStatus status = worker.Snapshot();
    return worker.serverFileCount != status.folderUpdatedCount + status.folderMatchedCount;
}

bool CServiceClient::UploadFile(const FileJob& job) {
    CTransferWorker& worker = *m_pWorker;
    if (worker.cancelRequested) return false;
    const std::string& fileName = job.name;
    FileInProgress file(*this, job);
    // Refused, not rewritten: the server could not name it back, and no other name is taken.
    if (!CanTravelInHeader(fileName)) {
        FailFile("Unable to upload file " + PrintableName(fileName) +
                 ": its name holds a line break\n");
        return file.Fail();
    }
    SetStatus("Accessing file " + fileName);

    int error = 0;
    const auto content = FileReader::Open(JoinPath(job.localFolder, fileName), error);
    if (!content) {
        FailFile("Unable to open file " + fileName + " " + std::to_string(error) + "\n");
        return file.Fail();
    }
    // Too large for the protocol's sizes: skipped with its status and log line.
    if (!CheckUploadSize(content->Size())) return file.Fail();
    file_.fileSize = static_cast<int32_t>(content->Size());
    if (file_.fileSize == 0) {
        const std::string message = " File " + fileName + " has no length";
        ActivePrompter().ShowMessage(std::string(kPromptCaption), message);
        worker.WriteResultsLog(message + "\n");
        return true;
    }
    if (!EnsureConnected()) return file.Fail(StopUpload("cannot connect to "));

    // No presence test where the server holds nothing that could match: sent as new.
    if (job.askServer) {
        SetStatus("Computing file " + fileName + " verification");
        fileDigested_ = true;
        if (const int readError = DigestContentPrefix(
                *content, file_.fileSize, file_.digest, &worker.cancelRequested,
                [this](int64_t digested) { AdvanceProgress(0, digested / 2); });
            readError != 0) {
            if (readError == ECANCELED) return false;
            FailRead(readError);
            return file.Fail();
        }
        localDigest_ = file_.digest;
        if (!TestAlreadyUploaded()) {
            if (m_dwFlags & FLAG_CLOSE) Disconnect();
            return file.Fail(FileExchangeFailed(fileName));
        }
    }
    // The space of a file that adds to the storage is reserved until its reply counts it, so
    // that files sent at the same time cannot together exceed the quota.
    const auto fitsQuota = [&] {
        if (!worker.ReserveQuota(file_.fileSize)) return false;
        quotaReserved_ = file_.fileSize;
        return true;
    };
    // Only a stored copy matches: a partial one, even as long as the file, is still to finish.
    const bool matched = presenceAnswer_ == PresenceAnswer::kStored;
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    if (!matched && !(m_dwFlags & FLAG_CONNECTED) && !Connect(worker.deployment.serverAddress))
        return file.Fail(StopUpload("cannot connect to "));

    bool goOn = true;
    if (matched) {
        worker.Update([](TransferStatus& status) {
            ++status.matchedCount;
            ++status.folderMatchedCount;
        });
        if (worker.dryRun) ReportDryRun(fileName, "matched");
    } else if (file_.serverFileId.empty() && !fitsQuota()) {
        // Only a file that would add to the storage is held against the quota; a stored copy
        // that matches costs nothing. A refused file is not uploaded: it counts as failed, so
        // that a scripted upload does not report success.
        const std::string message = " File " + fileName + " will exceed your quota. Not Uploaded.";
        file.Fail();
        ActivePrompter().ShowMessage(std::string(kPromptCaption), message);
        if (worker.dryRun) {
            ReportDryRun(fileName, "refused for quota");
        } else {
            worker.WriteResultsLog(message + "\n");
        }
    } else if (worker.dryRun) {
        if (!DecideDryRun(*content, fileName)) return file.Fail(false);
    } else {
        SetStatus("Uploading File");
        if (PutFile(*content)) {
            worker.lostConnectionsInARow = 0;
        } else if (worker.cancelRequested) {
            // A transfer the user stopped is not an error to announce.
            goOn = file.Fail(false);
        } else {
            ActivePrompter().ShowMessage(
                std::string(kPromptCaption),
                " Error " + file_.conclusionText + " Upload file " + fileName + " failed");
            goOn = file.Fail(FileExchangeFailed(fileName));
        }
    }
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    return goOn;
}

}  // namespace vlm
