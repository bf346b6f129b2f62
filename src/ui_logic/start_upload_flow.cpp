#include "ui_logic/start_upload_flow.h"

#include <memory>

#include "worker/transfer_worker.h"

namespace vlm {

void CStartUploadFlow::GiveSelection(const std::vector<std::string>& selectedFiles) {
    std::unique_ptr<SelectedFileNode> head;
    for (auto name = selectedFiles.rbegin(); name != selectedFiles.rend(); ++name) {
        auto node = std::make_unique<SelectedFileNode>(*name);
        node->next = std::move(head);
        head = std::move(node);
    }
    worker_.SetSelectedFiles(std::move(head));
}

void CStartUploadFlow::Run(UploadDialogs& dialogs, const std::vector<std::string>& selectedFiles,
                           const std::string& localFolder) {
    GiveSelection(selectedFiles);
    bool loggedIn = false;
    bool dialogsCompleted = false;
    bool again = true;
    while (again) {
        again = false;
        if (worker_.IsLoginVerified()) {
            loggedIn = true;
        } else {
            const LoginDialogResult login = dialogs.RunLogin(worker_);
            if (login.outcome != DialogOutcome::kOk) return;
            loginId_ = login.loginId;
            password_ = login.password;
            if (!loginId_.empty() && !password_.empty()) {
                worker_.SetCredentials(loginId_, password_);
                loggedIn = true;
            } else {
                again = true;
            }
        }

        if (loggedIn) {
            worker_.SetLocalFolder(localFolder);
            const SelectFolderDialogResult destination = dialogs.RunSelectFolder(worker_);
            if (destination.outcome == DialogOutcome::kOk) {
                if (destination.reopen) {
                    again = true;
                } else {
                    dialogs.RunUpload(worker_);
                }
                dialogsCompleted = true;
            } else if (destination.reopen) {
                again = true;
            }
        }

        worker_.Reset();
        if (dialogsCompleted) {
            worker_.SetCredentials(loginId_, password_);
            worker_.SetLoginVerified();
        }
        // Reset released the selection; the next pass uploads the same files.
        if (again) GiveSelection(selectedFiles);
    }
}

}  // namespace vlm
