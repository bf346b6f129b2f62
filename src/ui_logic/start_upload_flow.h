#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class CTransferWorker;
struct SelectedFileNode;

// Start Upload with no folder chosen in the folder tree.
inline constexpr const char* kChooseFolderMessage =
    "Please choose the folder to upload in the left pane first.";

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
    // A message box with only an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
};

// Start Upload: login (skipped once verified), destination, upload, repeated while a dialog asks
// to be shown again. Remembers the last entered credentials for the rest of the run. The upload
// sends as many files at the same time as the profile's SimultaneousTransfers says.
class StartUploadFlow {
public:
    explicit StartUploadFlow(CTransferWorker& worker) : worker_(worker) {}

    // `selectedFiles` is the chain of names chosen in the file list (null: the whole folder);
    // `localFolder` is the folder they are in, fixed for the whole command. Every pass uploads
    // the same selection, also after the worker has been reset between passes. Without a
    // folder the user is asked to choose one and nothing else happens: what is uploaded never
    // depends on where the program happened to be started.
    void Run(UploadDialogs& dialogs, std::unique_ptr<SelectedFileNode> selectedFiles,
             const std::optional<std::string>& localFolder);

private:

    CTransferWorker& worker_;
    std::string loginId_;
    std::string password_;
};

}  // namespace vlm
