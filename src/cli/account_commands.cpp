#include "cli/account_commands.h"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/destination_folders.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"
#include "platform/path_util.h"
#include "platform/terminal_text.h"
#include "protocol/stored_file_list.h"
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

int RunFolders(WorkerSession& session, FolderListing form) {
    SelectFolderLogic logic(session.Worker(), session.Settings().serviceDomain);
    if (const int status = FetchDestinationFolders(session, logic); status != kExitSuccess)
        return status;
    const FolderTree& tree = *logic.Tree();
    const DestinationNames names(tree);
    std::string listing;
    nlohmann::json folders = nlohmann::json::array();
    for (const ShownFolder& shown : ShownFolders(tree)) {
        const std::string destination = names.ToType(*shown.node);
        if (form == FolderListing::kPaths) {
            listing += session.Shown(destination) + "\n";
        } else {
            listing += std::string(2 * static_cast<size_t>(shown.depth), ' ') +
                       session.Shown(shown.node->name) + "\t" + session.Shown(shown.node->right) +
                       "\n";
        }
        folders.push_back({{"path", GetDestinationPath(tree, *shown.node)},
                           {"destination", destination},
                           {"name", shown.node->name},
                           {"depth", shown.depth},
                           {"right", shown.node->right}});
    }
    if (auto* json = session.Json()) (*json)["folders"] = std::move(folders);
    session.Print(listing);
    logic.OnCancel();
    return kExitSuccess;
}

namespace {

// The stored files of the destination folder `destination`; nothing when they could not be
// fetched, with the reason told and `status` the exit status.
std::optional<StoredFileList> FetchStoredFiles(WorkerSession& session,
                                               const std::string& destination, int& status) {
    status = kExitFailed;
    SelectFolderLogic logic(session.Worker(), session.Settings().serviceDomain);
    if (status = FetchDestinationFolders(session, logic); status != kExitSuccess)
        return std::nullopt;
    status = kExitFailed;
    // The tree goes with the dialog's logic: what is needed of the folder is taken first.
    std::string problem;
    const FolderNode* folder = FindDestination(*logic.Tree(), destination, problem);
    const bool found = folder != nullptr;
    const bool writable = found && folder->writable;
    const std::string right = found ? folder->right : std::string();
    logic.OnCancel();
    if (!found) {
        session.Out().Error("vlmupload: " + problem);
        return std::nullopt;
    }
    // A folder's id comes only with a writable one.
    if (!writable || right.empty()) {
        session.Out().Error("vlmupload: " + destination + ": the service gives no id for it (" +
                            session.Shown(right) + ")");
        return std::nullopt;
    }
    CTransferWorker& worker = session.Worker();
    worker.SetDestFolderId(right);
    if (session.Run(&CTransferWorker::PostFolderFileList) != RESULT_SUCCEEDED) {
        status = CommandFailed(session, "the folder file list");
        return std::nullopt;
    }
    status = kExitSuccess;
    return ParseStoredFileList(worker.GetResultText().value_or(""));
}

// The id of the stored file at `path` ("MyFiles\Work\report.doc"): its folder's list names it.
std::optional<std::string> StoredFileIdAt(WorkerSession& session, const std::string& path,
                                          int& status) {
    const size_t slash = path.rfind('\\');
    const std::string name = path.substr(slash + 1);
    const auto list = FetchStoredFiles(session, path.substr(0, slash), status);
    if (!list) return std::nullopt;
    for (const StoredFileEntry& file : list->files)
        if (file.name == name) return file.id;
    session.Out().Error("vlmupload: no stored file \"" + PrintableLine(path) + "\"");
    status = kExitFailed;
    return std::nullopt;
}

// Why `name` cannot be the name of a new file in a folder of the user's; empty when it can. No
// name leads out of the folder. A name `fromServer` is none the user chose: it must not hide
// itself (".bashrc") or carry what a terminal or a script would take for an instruction either.
std::string FolderNameProblem(const std::string& name, bool fromServer) {
    if (name.empty() || name == "." || name == "..") return "it is no file's name";
    if (name.find_first_of("/\\") != std::string::npos) return "it holds a separator";
    if (!fromServer) return {};
    if (HoldsControlCharacter(name)) return "it holds a control character";
    if (name.front() == '.') return "it begins with a dot";
    return {};
}

}  // namespace

int RunFiles(WorkerSession& session, const std::string& destination) {
    int status = kExitFailed;
    const auto list = FetchStoredFiles(session, destination, status);
    if (!list) return status;
    std::string lines;
    nlohmann::json files = nlohmann::json::array();
    for (const StoredFileEntry& file : list->files) {
        lines +=
            session.Shown(file.name) + "\t" + std::to_string(file.size) + "\t" + file.id + "\n";
        files.push_back(
            {{"name", file.name}, {"size", file.size}, {"id", file.id}, {"digest", file.digest}});
    }
    if (auto* json = session.Json()) {
        (*json)["files"] = std::move(files);
        (*json)["unreadable"] = list->unreadable;
    }
    session.Print(lines);
    if (list->unreadable > 0) {
        session.Out().Error("vlmupload: " + std::to_string(list->unreadable) +
                            " lines of the file list could not be read");
        return kExitFailed;
    }
    return kExitSuccess;
}

int RunDownload(WorkerSession& session, const std::string& file, const std::string& target) {
    CTransferWorker& worker = session.Worker();
    // A backslash marks a stored file's path; digits alone are its id.
    std::string fileId = file;
    const size_t pathEnd = file.rfind('\\');
    if (pathEnd != std::string::npos) {
        int status = kExitFailed;
        const auto found = StoredFileIdAt(session, file, status);
        if (!found) return status;
        fileId = *found;
    }
    worker.SetServerFileId(fileId);
    if (session.Run(&CTransferWorker::PostFileInfo) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the file information");
    // The stored file's name comes only with a description of it.
    const std::string name = worker.LastResult().file.currentFileName.value_or(std::string());
    if (name.empty()) {
        const std::string& conclusion = worker.GetConclusion();
        session.Out().Error("vlmupload: no stored file " + fileId +
                            (conclusion.empty() ? std::string() : " (" + conclusion + ")"));
        return kExitFailed;
    }
    const int32_t size = worker.LastResult().file.serverFileSize;

    // Into a folder, under the name the user typed in the stored file's path, or else the stored
    // name when it is fit to be one of the user's files; never over a file that is there.
    std::string localPath = target;
    std::error_code error;
    const bool intoFolder = std::filesystem::is_directory(target, error);
    if (intoFolder) {
        const bool typed = pathEnd != std::string::npos;
        const std::string leaf = typed ? file.substr(pathEnd + 1) : name;
        if (const std::string problem = FolderNameProblem(leaf, !typed); !problem.empty()) {
            session.Out().Error("vlmupload: the stored file's name \"" + PrintableLine(leaf) +
                                "\" cannot be a file name in " + PrintableLine(target) + ": " +
                                problem);
            return kExitFailed;
        }
        localPath = JoinPath(target, leaf);
    }
    worker.SetDownloadPath(localPath, !intoFolder);
    // The file at LOCAL_PATH is replaced only by a whole, checked download: anything less fails
    // and leaves it as it was.
    if (session.Run(&CTransferWorker::PostDownloadFile) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the download");
    const TransferStatus status = worker.Snapshot();
    const char* how = status.newCount       ? "downloaded"
                      : status.updatedCount ? "resumed"
                                            : "already complete";
    session.Print(session.Shown(name) + " (" + std::to_string(size) + " bytes): " + how + ", " +
                  session.Shown(localPath) + "\n");
    return kExitSuccess;
}

}  // namespace vlm::cli
