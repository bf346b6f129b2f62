#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui_logic/destination_choice.h"
#include "ui_logic/folder_list.h"
#include "worker/transfer_worker.h"

namespace vlm {

class CTransferWorker;

// What the destination dialog does after one timer tick.
struct SelectFolderTickView {
    enum class Action {
        kNone,
        kLoginRefused,   // ask `message` with Retry/Cancel, pass the answer to OnLoginRefused,
                         // then close the dialog with Cancel
        kCloseSilently,  // the server refused the folder list: close with Cancel
        kShowTree,       // fill the tree from Tree(), expand the first folder, enable OK
    };
    std::string status;  // the status box, refreshed every tick
    Action action = Action::kNone;
    std::string message;
};

// The result of OK: either the dialog is shown again after `message`, or the destination has
// been stored in the worker.
struct SelectFolderOk {
    bool reopen = false;
    std::string message;
    DestinationChoice choice;  // where the upload goes, unless asked again
};

// What is to be uploaded, as the destination's OK rules weigh it.
struct UploadSource {
    std::optional<std::string> localFolder;
    bool selectedFiles = false;  // chosen files rather than the whole folder
};

// The behaviour of the "Select Destination Folder" dialog: verify the login, fetch and parse the
// folder list, track the selection, and apply the OK rules. The login check is posted only once
// a command left running by a cancelled dialog has ended, so that its result is never taken for
// the check's.
class SelectFolderLogic {
public:
    SelectFolderLogic(CTransferWorker& worker, std::string serviceDomain, UploadSource source = {});

    // Posts the login check (at a later tick while the worker is still busy). Returns the
    // "Local Folder: %s" line.
    std::string OnOpen();
    SelectFolderTickView OnTick();
    // The worker's status as the last tick saw it.
    const TransferStatus& LastStatus() const { return lastStatus_; }
    void OnLoginRefused(bool retry) { reopen_ = retry; }

    const FolderTree* Tree() const { return tree_.get(); }
    const FolderNode* Selected() const { return selected_; }
    const std::string& DestPath() const { return destPath_; }
    void OnSelectionChanged(const FolderNode* node);

    SelectFolderOk OnOk();
    void OnCancel();
    bool Reopen() const { return reopen_; }

private:
    TransferStatus lastStatus_;
    CTransferWorker& worker_;
    std::string serviceDomain_;
    UploadSource source_;
    std::unique_ptr<FolderTree> tree_;
    const FolderNode* selected_ = nullptr;
    std::string destPath_;
    bool loginPosted_ = false;
    bool listShown_ = false;
    bool loginChecked_ = false;
    bool reopen_ = false;
};

// True when a "TestId" conclusion accepts the login: it begins with "successful", case ignored.
bool LoginAccepted(const std::string& conclusion);

}  // namespace vlm
