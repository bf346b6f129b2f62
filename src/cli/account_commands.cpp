#include "cli/account_commands.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/destination_folders.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"
#include "ui_logic/select_folder_logic.h"

namespace vlm::cli {

int RunVerify(WorkerSession& session) {
    if (session.Run(&CTransferWorker::PostVerifyLogin) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the login check");
    const std::string& conclusion = session.Worker().GetConclusion();
    if (conclusion.empty()) {
        session.Out().Error("vlmupload: the server gave no verdict on the login");
        return kExitFailed;
    }
    if (!LoginAccepted(conclusion)) {
        // The destination dialog's words for a refused login.
        session.Out().Error("Error:  " + conclusion + ".");
        return kExitFailed;
    }
    if (auto* json = session.Json()) (*json)["verdict"] = conclusion;
    session.Print(conclusion + "\n");
    return kExitSuccess;
}

int RunFolders(WorkerSession& session) {
    SelectFolderLogic logic(session.Worker(), session.Settings().serviceDomain);
    if (const int status = FetchDestinationFolders(session, logic); status != kExitSuccess)
        return status;
    std::string listing;
    nlohmann::json folders = nlohmann::json::array();
    for (const ShownFolder& shown : ShownFolders(*logic.Tree())) {
        listing += std::string(2 * static_cast<size_t>(shown.depth), ' ') +
                   session.Shown(shown.node->name) + "\t" + session.Shown(shown.node->right) + "\n";
        folders.push_back({{"path", GetDestinationPath(*logic.Tree(), *shown.node)},
                           {"name", shown.node->name},
                           {"depth", shown.depth},
                           {"right", shown.node->right}});
    }
    if (auto* json = session.Json()) (*json)["folders"] = std::move(folders);
    session.Print(listing);
    logic.OnCancel();
    return kExitSuccess;
}

int RunDownload(WorkerSession& session, const std::string& fileId, const std::string& localPath) {
    CTransferWorker& worker = session.Worker();
    worker.SetServerFileId(fileId);
    if (session.Run(&CTransferWorker::PostFileInfo) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the file information");
    // The stored file's name comes only with a description of it.
    const std::string name = worker.file.currentFileName.value_or(std::string());
    if (name.empty()) {
        const std::string& conclusion = worker.GetConclusion();
        session.Out().Error("vlmupload: no stored file " + fileId +
                            (conclusion.empty() ? std::string() : " (" + conclusion + ")"));
        return kExitFailed;
    }
    const int32_t size = worker.file.serverFileSize;

    worker.SetDownloadPath(localPath);
    // The file at LOCAL_PATH is replaced only by a whole, checked download: anything less fails
    // and leaves it as it was.
    if (session.Run(&CTransferWorker::PostDownloadFile) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the download");
    const TransferStatus status = worker.Snapshot();
    const char* how = status.newCount       ? "downloaded"
                      : status.updatedCount ? "resumed"
                                            : "already complete";
    session.Print(session.Shown(name) + " (" + std::to_string(size) + " bytes): " + how + ", " +
                  localPath + "\n");
    return kExitSuccess;
}

}  // namespace vlm::cli
