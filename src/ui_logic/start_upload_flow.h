#pragma once

#include <string>
#include <vector>

namespace vlm {

class CTransferWorker;

enum class DialogOutcome { kOk, kCancel };

struct LoginDialogResult {
    DialogOutcome outcome = DialogOutcome::kCancel;
    std::string loginId;
    std::string password;
};

struct SelectFolderDialogResult {
    DialogOutcome outcome = DialogOutcome::kCancel;
    bool reopen = false;
};

// The three modal dialogs of an upload, as the flow sees them. The window front end shows real
// dialogs; tests script the answers.
class UploadDialogs {
public:
    virtual ~UploadDialogs() = default;
    virtual LoginDialogResult RunLogin(CTransferWorker& worker) = 0;
    virtual SelectFolderDialogResult RunSelectFolder(CTransferWorker& worker) = 0;
    virtual void RunUpload(CTransferWorker& worker) = 0;
};

// Start Upload: login (skipped once verified), destination, upload, repeated while a dialog asks
// to be shown again. Remembers the last entered credentials for the rest of the run.
class CStartUploadFlow {
public:
    explicit CStartUploadFlow(CTransferWorker& worker) : worker_(worker) {}

    // `selectedFiles` are the names chosen in the file list (empty: the whole folder);
    // `localFolder` is the folder they are in, fixed for the whole command. Every pass uploads
    // the same selection, also after the worker has been reset between passes.
    void Run(UploadDialogs& dialogs, const std::vector<std::string>& selectedFiles,
             const std::string& localFolder);

private:
    void GiveSelection(const std::vector<std::string>& selectedFiles);

    CTransferWorker& worker_;
    std::string loginId_;
    std::string password_;
};

}  // namespace vlm
