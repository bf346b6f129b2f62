#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/directory_enumerator.h"
#include "platform/file_reader.h"
#include "platform/path_util.h"
#include "platform/prompter.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/service_client.h"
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
        std::lock_guard<std::mutex> guard(worker_.lock);
        worker_.localFolder = std::move(localFolder_);
    }
    SavedWalkFields(const SavedWalkFields&) = delete;
    SavedWalkFields& operator=(const SavedWalkFields&) = delete;

    const std::optional<std::string>& LocalFolder() const { return localFolder_; }

private:
    CTransferWorker& worker_;
    std::optional<std::string> folderName_, localFolder_, destFolderId_, parentFolderId_,
        createdFolderId_;
};

// One file's processing: its answers from the server start empty, so nothing of the previous
// file can be taken for this one; at the end the current file name goes back to none, and a file
// that failed is counted.
class FileInProgress {
public:
    FileInProgress(CTransferWorker& worker, const std::string& name, bool& uploadFailed)
        : worker_(worker), uploadFailed_(uploadFailed) {
        worker_.serverFileId.clear();
        worker_.conclusionText.clear();
        worker_.digest = {};
        std::lock_guard<std::mutex> guard(worker_.lock);
        ++worker_.filesProcessed;
        worker_.currentFileName = name;
        worker_.serverFileSize = 0;
        worker_.progressDone = 0;
        worker_.progressTotal = 0;
    }
    ~FileInProgress() {
        std::lock_guard<std::mutex> guard(worker_.lock);
        worker_.currentFileName.reset();
        if (failed_) ++worker_.filesFailed;
    }
    FileInProgress(const FileInProgress&) = delete;
    FileInProgress& operator=(const FileInProgress&) = delete;

    // Marks the file failed; returns `goOn` for the caller to return.
    bool Fail(bool goOn = true) {
        failed_ = true;
        uploadFailed_ = true;
        return goOn;
    }

private:
    CTransferWorker& worker_;
    bool& uploadFailed_;
    bool failed_ = false;
};

// Whether a file of `fileSize` bytes fits beside `used` bytes under `limit`. The figures come
// from the server: negative ones count as 0, and nothing can overflow.
bool FitsQuota(int64_t fileSize, int64_t used, int64_t limit) {
    return fileSize <= std::max<int64_t>(limit, 0) - std::max<int64_t>(used, 0);
}

// The files an upload of `folder` would have taken.
int32_t CountUploadableFiles(const std::string& folder, bool includeSubfolders) {
    DirectoryEnumerator entries;
    if (entries.Open(folder) != 0) return 0;
    int32_t files = 0;
    DirectoryEntry entry;
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFile) {
            ++files;
        } else if (entry.kind == EntryKind::kFolder && !entry.hidden && includeSubfolders) {
            files += CountUploadableFiles(JoinPath(folder, entry.name), true);
        }
    }
    return files;
}

}  // namespace

bool CServiceClient::RunUpload() {
    CTransferWorker& worker = *m_pWorker;
    uploadFailed_ = false;
    lostConnectionsInARow_ = 0;
    if (!worker.destFolderId && worker.newFolderName) {
        worker.folderName = std::move(worker.newFolderName);
        worker.newFolderName.reset();
        worker.destFolderId = worker.parentFolderId;
        if (!EnterServerFolder(*worker.folderName)) return false;
        worker.parentFolderId.reset();
    }
    const bool walked = worker.selectedFiles ? UploadSelectedFiles() : UploadFolder(std::nullopt);
    if (!walked) {
        // Why the upload ended early belongs in its record too; a stop the walk decided on
        // says so already.
        if (!worker.cancelRequested) {
            std::string status;
            int32_t result = 0;
            worker.GetStatus(result, status);
            constexpr std::string_view kStopped = "Upload stopped: ";
            if (!status.starts_with(kStopped)) status.insert(0, kStopped);
            worker.WriteResultsLog(status + "\n");
        }
        return false;
    }
    if (uploadFailed_) {
        int32_t failed = 0;
        {
            std::lock_guard<std::mutex> guard(worker.lock);
            failed = worker.filesFailed;
        }
        SetStatus(std::to_string(failed) + (failed == 1 ? " file" : " files") +
                  " could not be uploaded");
        return false;
    }
    return true;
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
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        worker.localFolder = JoinPath(saved.LocalFolder().value_or(""), *subfolder);
    }
    return WalkFolder();
}

void CServiceClient::SkipUnsendableFolder(const std::string& name) {
    CTransferWorker& worker = *m_pWorker;
    const std::string path = JoinPath(worker.localFolder.value_or(""), name);
    const int32_t files = CountUploadableFiles(path, worker.includeSubfolders);
    FailFile("Unable to upload folder " + PrintableName(name) + ": its name holds a line break\n",
             path);
    uploadFailed_ = true;
    std::lock_guard<std::mutex> guard(worker.lock);
    worker.filesFailed += files;
}

bool CServiceClient::WalkFolder() {
    CTransferWorker& worker = *m_pWorker;
    if (!EnsureConnected()) return StopUpload("cannot connect to ");
    const std::string folder = worker.localFolder.value_or("");
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        worker.statusText = "Getting local file list.";
        worker.filesInFolder = 0;
        worker.filesProcessed = 0;
    }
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
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        worker.filesInFolder = files;
        worker.filesProcessed = 0;
    }
    ++worker.foldersProcessed;
    if (worker.destFolderId) {
        if (!GetFolderFileCount()) return false;
    } else {
        // Only a dry run walks a folder the server does not have yet: nothing there to ask about.
        worker.serverFileCount = worker.folderUpdatedCount = worker.folderMatchedCount = 0;
    }

    // Second pass: the files. A file that fails is counted and logged, and the next one follows.
    if (const int error = entries.Open(folder); error != 0)
        return listFailed("Unable to get local file list. Error=", error);
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFile && !UploadFile(entry.name)) return false;
    }
    if (entries.Error() != 0)
        return listFailed("Processing local file list failed. Error=", entries.Error());
    SetStatus("Processing local file list complete");
    return true;
}

bool CServiceClient::UploadSelectedFiles() {
    CTransferWorker& worker = *m_pWorker;
    if (!EnsureConnected()) return StopUpload("cannot connect to ");
    int32_t count = 0;
    for (const SelectedFileNode* node = worker.selectedFiles.get(); node; node = node->next.get())
        ++count;
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        worker.statusText = "Processing local file list.";
        worker.filesProcessed = 0;
        worker.filesInFolder = count;
    }
    for (const SelectedFileNode* node = worker.selectedFiles.get(); node; node = node->next.get()) {
        const std::string name = node->name;
        if (!UploadFile(name)) return false;
    }
    SetStatus("Processing file list complete");
    return true;
}

bool CServiceClient::StopUpload(std::string_view reason) {
    if (m_pWorker->cancelRequested) return false;
    // A refused encrypted connection says why; nothing was sent. RunUpload logs the stop.
    SetStatus("Upload stopped: " + (tlsRefusal_.empty() ? WithDomain(reason) : tlsRefusal_));
    return false;
}

bool CServiceClient::FileExchangeFailed(const std::string& fileName) {
    ExplainLostConnection();
    std::string status;
    int32_t result = 0;
    m_pWorker->GetStatus(result, status);
    FailFile("Unable to upload file " + fileName + ": " + status + "\n");
    if (transport_ == Transport::kWorking) {
        lostConnectionsInARow_ = 0;
        return true;
    }
    if (++lostConnectionsInARow_ < kLostConnectionsBeforeStop) return true;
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
        {JoinPath(m_pWorker->localFolder.value_or(""), fileName), std::move(outcome), {}});
}

bool CServiceClient::DecideDryRun(const FileContent& content, const std::string& fileName) {
    CTransferWorker& worker = *m_pWorker;
    std::string outcome = worker.serverFileId.empty() ? "new" : "update";
    if (presenceAnswer_ == PresenceAnswer::kPartial && worker.serverFileSize > 0 &&
        worker.serverFileSize <= worker.fileSize) {
        std::string restartLine;
        if (!BuildRestartHeader(content, restartLine)) return false;
        if (worker.serverFileSize > 0)
            outcome = "resume at " + std::to_string(worker.serverFileSize) + " bytes";
    }
    CountUploaded();
    // As if sent: later files meet the quota as they would.
    if (worker.serverFileId.empty()) worker.quotaUsed += worker.fileSize;
    ReportDryRun(fileName, std::move(outcome));
    return true;
}

bool CServiceClient::UploadFile(const std::string& fileName) {
    CTransferWorker& worker = *m_pWorker;
    if (worker.cancelRequested) return false;
    FileInProgress file(worker, fileName, uploadFailed_);
    presenceAnswer_ = PresenceAnswer::kNone;
    localDigest_.reset();
    SetStatus("Accessing file " + fileName);

    int error = 0;
    const auto content =
        FileReader::Open(JoinPath(worker.localFolder.value_or(""), fileName), error);
    if (!content) {
        FailFile("Unable to open file " + fileName + " " + std::to_string(error) + "\n");
        return file.Fail();
    }
    // Too large for the protocol's sizes: skipped with its status and log line.
    if (!CheckUploadSize(content->Size())) return file.Fail();
    worker.fileSize = static_cast<int32_t>(content->Size());
    if (worker.fileSize == 0) {
        const std::string message = " File " + fileName + " has no length";
        ActivePrompter().ShowMessage(std::string(kPromptCaption), message);
        worker.WriteResultsLog(message + "\n");
        return true;
    }
    if (!EnsureConnected()) return file.Fail(StopUpload("cannot connect to "));

    // No presence test where the server holds nothing that could match: sent as new.
    const bool askServer =
        worker.selectedFiles ||
        (worker.serverFileCount > 0 &&
         worker.serverFileCount != worker.folderUpdatedCount + worker.folderMatchedCount);
    if (askServer) {
        SetStatus("Computing file " + fileName + " verification");
        if (const int readError = DigestContentPrefix(*content, worker.fileSize, worker.digest,
                                                      &worker.cancelRequested);
            readError != 0) {
            if (readError == ECANCELED) return false;
            FailRead(readError);
            return file.Fail();
        }
        localDigest_ = worker.digest;
        if (!TestAlreadyUploaded()) {
            if (m_dwFlags & FLAG_CLOSE) Disconnect();
            return file.Fail(FileExchangeFailed(fileName));
        }
    }
    // Only a stored copy matches: a partial one, even as long as the file, is still to finish.
    const bool matched = presenceAnswer_ == PresenceAnswer::kStored;
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    if (!matched && !(m_dwFlags & FLAG_CONNECTED) && !Connect(worker.deployment.serverAddress))
        return file.Fail(StopUpload("cannot connect to "));

    bool goOn = true;
    if (matched) {
        {
            std::lock_guard<std::mutex> guard(worker.lock);
            ++worker.matchedCount;
            ++worker.folderMatchedCount;
        }
        if (worker.dryRun) ReportDryRun(fileName, "matched");
    } else if (!FitsQuota(worker.fileSize, worker.quotaUsed, worker.quotaLimit) &&
               worker.serverFileId.empty()) {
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
            lostConnectionsInARow_ = 0;
        } else if (worker.cancelRequested) {
            // A transfer the user stopped is not an error to announce.
            goOn = file.Fail(false);
        } else {
            ActivePrompter().ShowMessage(
                std::string(kPromptCaption),
                " Error " + worker.conclusionText + " Upload file " + fileName + " failed");
            goOn = file.Fail(FileExchangeFailed(fileName));
        }
    }
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    return goOn;
}

}  // namespace vlm
