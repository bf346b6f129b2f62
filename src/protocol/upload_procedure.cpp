#include <mutex>

#include "platform/directory_enumerator.h"
#include "platform/file_reader.h"
#include "platform/path_util.h"
#include "platform/prompter.h"
#include "protocol/file_digest.h"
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

// The end of one file's processing: the current file name goes back to none, and a file that
// failed is counted.
class FileInProgress {
public:
    FileInProgress(CTransferWorker& worker, const std::string& name) : worker_(worker) {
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

    // Marks the file failed; returns `keepWalking` for the caller to return.
    bool Fail(bool keepWalking) {
        failed_ = true;
        return keepWalking;
    }

private:
    CTransferWorker& worker_;
    bool failed_ = false;
};

}  // namespace

bool CServiceClient::RunUpload() {
    CTransferWorker& worker = *m_pWorker;
    m_bUploadFailed = false;
    if (!worker.destFolderId && worker.newFolderName) {
        worker.folderName = std::move(worker.newFolderName);
        worker.newFolderName.reset();
        worker.destFolderId = worker.parentFolderId;
        if (!CreateFolder()) return false;
        worker.destFolderId = std::move(worker.createdFolderId);
        worker.createdFolderId.reset();
        worker.parentFolderId.reset();
    }
    const bool walked = worker.selectedFiles ? UploadSelectedFiles() : UploadFolder(std::nullopt);
    return walked && !m_bUploadFailed;
}

bool CServiceClient::UploadFolder(const std::optional<std::string>& subfolder) {
    CTransferWorker& worker = *m_pWorker;
    const SavedWalkFields saved(worker);
    if (!subfolder) return WalkFolder();

    worker.folderName = *subfolder;
    worker.parentFolderId = worker.destFolderId;
    if (!CreateFolder()) return false;
    worker.destFolderId = worker.createdFolderId;
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        worker.localFolder = JoinPath(saved.LocalFolder().value_or(""), *subfolder);
    }
    return WalkFolder();
}

bool CServiceClient::WalkFolder() {
    CTransferWorker& worker = *m_pWorker;
    if (!EnsureConnected()) return false;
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
    if (!GetFolderFileCount()) return false;

    // Second pass: the files. A failed file, a cancel or a failed send ends this folder only.
    if (const int error = entries.Open(folder); error != 0)
        return listFailed("Unable to get local file list. Error=", error);
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFile &&
            (!UploadFile(entry.name) || worker.cancelRequested))
            break;
        if (m_bUploadFailed) break;
    }
    if (entries.Error() != 0)
        return listFailed("Processing local file list failed. Error=", entries.Error());
    SetStatus("Processing local file list complete");
    return true;
}

bool CServiceClient::UploadSelectedFiles() {
    CTransferWorker& worker = *m_pWorker;
    if (!EnsureConnected()) return false;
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
        if (!UploadFile(name) || worker.cancelRequested || m_bUploadFailed) break;
    }
    SetStatus("Processing file list complete");
    return true;
}

bool CServiceClient::UploadFile(const std::string& fileName) {
    CTransferWorker& worker = *m_pWorker;
    if (worker.cancelRequested) return true;
    FileInProgress file(worker, fileName);
    SetStatus("Accessing file " + fileName);

    int error = 0;
    const auto content = FileReader::Open(JoinPath(worker.localFolder.value_or(""), fileName), error);
    if (!content) {
        FailFile("Unable to open file " + fileName + " " + std::to_string(error) + "\n");
        return file.Fail(false);
    }
    // Too large for the protocol's sizes: skipped with its status and log line, the walk goes on.
    if (!CheckUploadSize(content->Size())) return file.Fail(true);
    worker.fileSize = static_cast<int32_t>(content->Size());
    if (worker.fileSize == 0) {
        const std::string message = " File " + fileName + " has no length";
        ActivePrompter().ShowMessage(std::string(kPromptCaption), message);
        worker.WriteResultsLog(message + "\n");
        return true;
    }
    if (!EnsureConnected()) return file.Fail(false);

    // No presence test where the server holds nothing that could match: sent as new.
    const bool askServer =
        worker.selectedFiles || (worker.serverFileCount > 0 &&
                                 worker.serverFileCount != worker.folderUpdatedCount +
                                                               worker.folderMatchedCount);
    bool matched = false;
    if (askServer) {
        SetStatus("Computing file " + fileName + " verification");
        if (const int readError = DigestContentPrefix(*content, worker.fileSize, worker.digest);
            readError != 0)
            return file.Fail(FailRead(readError));
        if (!TestAlreadyUploaded()) return file.Fail(false);
        matched = worker.fileSize == worker.serverFileSize;
    }
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    if (!matched && !(m_dwFlags & FLAG_CONNECTED) &&
        !Connect(worker.deployment.serverAddress))
        return file.Fail(false);

    if (matched) {
        std::lock_guard<std::mutex> guard(worker.lock);
        ++worker.matchedCount;
        ++worker.folderMatchedCount;
    } else if (int64_t{worker.fileSize} + worker.quotaUsed > worker.quotaLimit &&
               worker.serverFileId.empty()) {
        // Only a file that would add to the storage is held against the quota; a stored copy
        // that matches costs nothing. A refused file is not uploaded: it counts as failed, so
        // that a scripted upload does not report success.
        file.Fail(true);
        ActivePrompter().ShowMessage(std::string(kPromptCaption),
                                     " File " + fileName + " will exceed your quota. Not Uploaded.");
    } else {
        SetStatus("Uploading File");
        if (!PutFile(*content)) {
            m_bUploadFailed = true;
            file.Fail(true);
            // A transfer the user stopped is not an error to announce.
            if (!worker.cancelRequested) {
                ActivePrompter().ShowMessage(std::string(kPromptCaption),
                                             " Error " + worker.conclusionText + " Upload file " +
                                                 fileName + " failed");
            }
        }
    }
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    return true;
}

}  // namespace vlm
