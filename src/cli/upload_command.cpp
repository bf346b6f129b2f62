#include "cli/upload_command.h"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/destination_folders.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"
#include "platform/fs_path.h"
#include "platform/path_util.h"
#include "platform/system_error.h"
#include "ui_logic/folder_list.h"
#include "ui_logic/select_folder_logic.h"
#include "ui_logic/upload_logic.h"
#include "worker/selected_files.h"

namespace vlm::cli {
namespace {

namespace fs = std::filesystem;

// The folder as an absolute path without "." or ".." or a trailing separator: its last
// component is what the destination rules compare with the server's folder names.
std::optional<std::string> ResolveLocalFolder(const std::string& path, Console& console) {
    std::error_code error;
    const fs::path folder = fs::canonical(FsPath(path), error);
    if (error) {
        console.Error("vlmupload: " + path + ": " + error.message());
        return std::nullopt;
    }
    if (!fs::is_directory(folder, error)) {
        console.Error("vlmupload: " + path + ": not a folder");
        return std::nullopt;
    }
    return Utf8Text(folder);
}

// Aims `plan` at the upload's target the way OK in the destination dialog chooses it.
int ChooseTarget(WorkerSession& session, const std::string& destination, UploadPlan& plan) {
    SelectFolderLogic logic(session.Worker(), session.Settings().serviceDomain,
                            {plan.localFolder, !plan.selectedFiles.empty()});
    if (const int status = FetchDestinationFolders(session, logic); status != kExitSuccess)
        return status;
    std::string problem;
    const FolderNode* folder = FindDestination(*logic.Tree(), destination, problem);
    if (!folder) {
        logic.OnCancel();
        session.Out().Error("vlmupload: " + problem);
        return kExitFailed;
    }
    logic.OnSelectionChanged(folder);
    const SelectFolderOk ok = logic.OnOk();
    if (ok.reopen) {
        session.Out().Error(ok.message);
        return kExitFailed;
    }
    AimUpload(ok.choice, plan);
    return kExitSuccess;
}

struct UploadEnd {
    bool cancelled = false;
    bool succeeded = false;
    std::string summary;  // as written to the results log and the server's log
};

// Ticks the upload dialog's logic until the upload and the write to the server's log have
// ended, or until a cancel has stopped the worker.
UploadEnd TickUpload(WorkerSession& session, UploadLogic& upload) {
    UploadEnd end;
    std::optional<std::string> summary;
    for (;;) {
        session.WaitForTick();
        if (!end.cancelled && session.Interrupted()) {
            end.cancelled = true;
            session.Out().EndProgress();
            session.Out().Error("vlmupload: interrupted, cancelling the upload");
            if (upload.OnCancel()) return end;
        }
        const bool logWasOpen = upload.LogIsOpen();
        const UploadTickView view = upload.OnTick();
        if (view.closeDialog) return end;
        session.ShowProgress(upload.LastStatus());
        // The tick that sees the end of the upload shows the summary it logs: it finishes at
        // once without a log, or closes the log and goes on to write the server's log.
        if (!end.cancelled && !summary && view.summary &&
            (view.finished || (logWasOpen && !upload.LogIsOpen())))
            summary = view.summary;
        if (view.finished) {
            end.succeeded = view.succeeded;
            end.summary = summary.value_or(std::string());
            return end;
        }
    }
}

// `path` below the upload's own folder, as a script knows it.
std::string RelativePath(const std::string& path, const std::string& folder) {
    const std::string prefix =
        !folder.empty() && IsPathSeparator(folder.back()) ? folder : folder + kPathSeparator;
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

// The files the walk counted that an early stop never reached: not uploaded either.
int32_t FilesNotReached(const TransferStatus& status) {
    return std::max(status.runFiles - status.runFilesDone, 0);
}

// "1 file was", "3 files were"
std::string FilesWere(int32_t count) {
    return std::to_string(count) + (count == 1 ? " file was" : " files were");
}

// Names every file that was not uploaded, and why, in the order it happened: one line each.
void NameFilesNotUploaded(WorkerSession& session, const std::string& folder) {
    for (const FileReport& report : session.Worker().FileReports()) {
        if (report.outcome != "failed" && report.outcome != kPassedOverOutcome) continue;
        session.Out().Error(
            PrintableLine("vlmupload: " + RelativePath(report.path, folder) + ": " + report.brief));
    }
}

// The upload's outcome for a script: counts, the files that failed and why, and in a dry run
// what would happen to every file.
void ReportUpload(WorkerSession& session, const UploadRequest& request, const std::string& folder) {
    nlohmann::json* json = session.Json();
    if (!json) return;
    CTransferWorker& worker = session.Worker();
    const TransferStatus status = worker.Snapshot();
    const int32_t fresh = status.newCount, updated = status.updatedCount,
                  matched = status.matchedCount;
    nlohmann::json failed = nlohmann::json::array(), files = nlohmann::json::array(),
                   passedOver = nlohmann::json::array();
    for (const FileReport& report : worker.FileReports()) {
        const std::string path = RelativePath(report.path, folder);
        if (report.outcome == "failed") {
            failed.push_back({{"file", path}, {"reason", report.reason}});
        } else if (report.outcome == kPassedOverOutcome) {
            passedOver.push_back({{"file", path}, {"reason", report.brief}});
        } else {
            files.push_back({{"file", path}, {"decision", report.outcome}});
        }
    }
    *json = {{"local_folder", folder},
             {"destination", request.destination},
             {"dry_run", request.dryRun},
             {"new", fresh},
             {"updated", updated},
             {"matched", matched},
             {"failed", status.filesFailed},
             {"failed_files", std::move(failed)},
             {"passed_over", std::move(passedOver)},
             {"not_reached", FilesNotReached(status)}};
    if (request.dryRun) {
        (*json)["files"] = std::move(files);
    } else {
        (*json)["results_log"] = request.resultsLogPath;
    }
}

// The id of the folder `name` directly inside the folder `parentId` in the folder list.
std::optional<std::string> ChildFolderId(const FolderTree& tree, const std::string& parentId,
                                         const std::string& name) {
    for (const auto& node : tree.Nodes()) {
        if (node->right != parentId) continue;
        for (const FolderNode* child = node->firstChild; child; child = child->nextSibling) {
            // A writable folder's right is its id.
            if (child->name == name && child->writable && !child->right.empty())
                return child->right;
        }
    }
    return std::nullopt;
}

// Asks the server about every file and prints what the upload would do, sending nothing.
int RunDryRun(WorkerSession& session, const UploadRequest& request, UploadPlan plan) {
    const std::string folder = plan.localFolder;
    Console& console = session.Out();
    CTransferWorker& worker = session.Worker();
    std::string error;
    // The list the destination was chosen from tells which folders exist already.
    const std::shared_ptr<const FolderTree> tree =
        ParseFolderList(worker.GetResultText(), error, session.Settings().serviceDomain);
    plan.dryRun = true;
    plan.findServerFolder = [tree](const std::string& parentId, const std::string& name) {
        return tree ? ChildFolderId(*tree, parentId, name) : std::nullopt;
    };
    const int32_t result = session.Run(Upload{std::move(plan)});
    console.EndProgress();
    if (session.Interrupted()) return CommandFailed(session, "the dry run");

    std::string lines;
    for (const FileReport& report : worker.FileReports()) {
        lines += report.outcome + "\t" + RelativePath(report.path, folder);
        if (!report.reason.empty()) lines += "\t" + report.reason;
        lines += "\n";
    }
    const TransferStatus status = worker.Snapshot();
    const int32_t fresh = status.newCount, updated = status.updatedCount,
                  matched = status.matchedCount, failed = status.filesFailed;
    lines += "Dry run, nothing was sent: " + std::to_string(fresh) + " new, " +
             std::to_string(updated) + " updated, " + std::to_string(matched) + " matched, " +
             std::to_string(failed) + " not uploadable\n";
    session.Print(lines);
    ReportUpload(session, request, folder);
    if (result != RESULT_SUCCEEDED && failed == 0) return CommandFailed(session, "the dry run");
    return failed > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace

int RunUpload(WorkerSession& session, const UploadRequest& request) {
    Console& console = session.Out();
    CTransferWorker& worker = session.Worker();
    const auto folder = ResolveLocalFolder(request.localFolder, console);
    if (!folder) return kExitFailed;
    UploadPlan plan;
    plan.localFolder = *folder;
    plan.includeSubfolders = request.includeSubfolders;
    plan.selectedFiles = request.files;
    plan.transfers = request.transfers;
    worker.Speed().SetRate(request.speedLimit);
    if (const int status = ChooseTarget(session, request.destination, plan); status != kExitSuccess)
        return status;
    if (request.dryRun) return RunDryRun(session, request, std::move(plan));

    UploadLogic upload(worker, request.resultsLogPath);
    upload.OnOpen(std::move(plan));
    if (!upload.LogIsOpen()) {
        console.Error("vlmupload: cannot create the results log " + request.resultsLogPath + ": " +
                      SystemErrorText(upload.LogError()) + "; uploading without it");
    }
    const UploadEnd end = TickUpload(session, upload);
    console.EndProgress();
    if (const int error = upload.LogWriteError(); error != 0) {
        console.Error("vlmupload: the results log " + request.resultsLogPath +
                      " is incomplete: " + SystemErrorText(error));
    }
    if (end.cancelled) {
        console.Error("vlmupload: upload cancelled");
        return kExitFailed;
    }
    session.Print(end.summary);
    NameFilesNotUploaded(session, *folder);
    ReportUpload(session, request, *folder);

    const TransferStatus status = worker.Snapshot();
    const int32_t failedFiles = status.filesFailed;
    const int32_t notReached = FilesNotReached(status);
    if (failedFiles > 0 || notReached > 0) {
        std::string text = "vlmupload: ";
        if (failedFiles > 0) text += FilesWere(failedFiles) + " not uploaded";
        if (notReached > 0) {
            text += std::string(failedFiles > 0 ? ", and " : "") + FilesWere(notReached) +
                    " not reached before the upload stopped";
        }
        console.Error(text);
    }
    if (!end.succeeded) {
        console.Error(kProcessingFailed);
        return kExitFailed;
    }
    console.Info(kProcessingComplete);
    return failedFiles > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace vlm::cli
