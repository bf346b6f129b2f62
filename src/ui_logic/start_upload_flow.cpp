/*
 * Runs the Start Upload command as a loop of login, destination and upload dialogs over one shared
 * CTransferWorker. Every pass ends with Reset. When the destination dialog was confirmed, the
 * remembered credentials are put back and marked verified, so later passes skip the login. The
 * selected names are copied once up front, because Reset releases the worker's selection chain;
 * each repeated pass gets a fresh chain built from that copy.
 */
#include "ui_logic/start_upload_flow.h"

#include "ui_logic/simultaneous_transfers_logic.h"
#include "ui_logic/speed_limit_logic.h"
#include "worker/selected_files.h"
#include "worker/transfer_worker.h"

namespace vlm {

void StartUploadFlow::Run(UploadDialogs& dialogs, std::unique_ptr<SelectedFileNode> selectedFiles,
                          const std::optional<std::string>& localFolder) {
    // Without a folder nothing reaches the worker.
    if (!localFolder) {
        dialogs.ShowMessage(kChooseFolderMessage);
        return;
    }
    // Reset releases the worker's chain after every pass; later passes get a copy.
    const std::vector<std::string> names = SelectedFileNames(selectedFiles.get());
    worker_.SetSelectedFiles(std::move(selectedFiles));
    bool loggedIn = false;
    bool dialogsCompleted = false;
    bool again = true;
    while (again) {
        again = false;
        if (worker_.IsLoginVerified()) {
            loggedIn = true;
        } else {
            const LoginDialogResult login = dialogs.RunLogin(worker_);
            // Cancel at login ends the whole command.
            if (login.outcome != DialogOutcome::kOk) return;
            loginId_ = login.loginId;
            password_ = login.password;
            if (!loginId_.empty() && !password_.empty()) {
                worker_.SetCredentials(loginId_, password_);
                loggedIn = true;
            } else {
                // An empty id or password skips the destination and shows the login again on the
                // next pass.
                again = true;
            }
        }

        if (loggedIn) {
            worker_.SetLocalFolder(*localFolder);
            const SelectFolderDialogResult destination = dialogs.RunSelectFolder(worker_);
            if (destination.outcome == DialogOutcome::kOk) {
                // OK with reopen loops back without uploading; the login is skipped there, because
                // dialogsCompleted restores the verified credentials.
                if (destination.reopen) {
                    again = true;
                } else {
                    // Read at each upload: the Options menu may have changed it since the last.
                    worker_.SetTransfers(StoredTransfers());
                    worker_.Speed().SetRate(StoredSpeedLimit());
                    dialogs.RunUpload(worker_);
                }
                dialogsCompleted = true;
            } else if (destination.reopen) {
                again = true;
            }
        }

        worker_.Reset();
        if (dialogsCompleted) {
            // The credentials are set again because Reset cleared them.
            worker_.SetCredentials(loginId_, password_);
            worker_.SetLoginVerified();
        }
        // Reset released the selection; the next pass uploads the same files.
        if (again) worker_.SetSelectedFiles(MakeSelectedFiles(names));
    }
}

}  // namespace vlm
