#include "cli/upload_command.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/destination_folders.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"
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
    const fs::path folder = fs::canonical(path, error);
    if (error) {
        console.Error("vlmupload: " + path + ": " + error.message());
        return std::nullopt;
    }
    if (!fs::is_directory(folder, error)) {
        console.Error("vlmupload: " + path + ": not a folder");
        return std::nullopt;
    }
    return folder.string();
}

// Chooses the upload's target the way OK in the destination dialog does.
int ChooseTarget(WorkerSession& session, const std::string& destination) {
    SelectFolderLogic logic(session.Worker(), session.Settings().serviceDomain);
    if (const int status = FetchDestinationFolders(session, logic); status != kExitSuccess)
        return status;
    const FolderNode* folder = FindDestination(*logic.Tree(), destination);
    if (!folder) {
        logic.OnCancel();
        session.Out().Error("vlmupload: no destination folder \"" + destination + "\"");
        return kExitFailed;
    }
    logic.OnSelectionChanged(folder);
    const SelectFolderOk ok = logic.OnOk();
    if (ok.reopen) {
        session.Out().Error(ok.message);
        return kExitFailed;
    }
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
        session.ShowProgress();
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

}  // namespace

int RunUpload(WorkerSession& session, const UploadRequest& request) {
    Console& console = session.Out();
    CTransferWorker& worker = session.Worker();
    const auto folder = ResolveLocalFolder(request.localFolder, console);
    if (!folder) return kExitFailed;
    worker.SetLocalFolder(*folder);
    worker.SetIncludeSubfolders(request.includeSubfolders);
    worker.SetSelectedFiles(MakeSelectedFiles(request.files));
    if (const int status = ChooseTarget(session, request.destination); status != kExitSuccess)
        return status;

    UploadLogic upload(worker, request.resultsLogPath);
    upload.OnOpen();
    if (!upload.LogIsOpen()) {
        console.Error("vlmupload: cannot create the results log " + request.resultsLogPath + ": " +
                      std::strerror(upload.LogError()) + "; uploading without it");
    }
    const UploadEnd end = TickUpload(session, upload);
    console.EndProgress();
    if (const int error = upload.LogWriteError(); error != 0) {
        console.Error("vlmupload: the results log " + request.resultsLogPath +
                      " is incomplete: " + std::strerror(error));
    }
    if (end.cancelled) {
        console.Error("vlmupload: upload cancelled");
        return kExitFailed;
    }
    PrintResult(end.summary);

    int32_t failedFiles = 0;
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        failedFiles = worker.filesFailed;
    }
    if (failedFiles > 0) {
        console.Error("vlmupload: " + std::to_string(failedFiles) +
                      (failedFiles == 1 ? " file was" : " files were") + " not uploaded");
    }
    if (!end.succeeded) {
        console.Error(kProcessingFailed);
        return kExitFailed;
    }
    console.Info(kProcessingComplete);
    return failedFiles > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace vlm::cli
