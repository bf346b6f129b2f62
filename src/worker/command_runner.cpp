/*
 * Runs one worker command on a Transfer of its own. std::visit picks the handler for the command's
 * alternative, and each handler fills its part of the CommandResult and returns whether it
 * succeeded. The inner block ends the Transfer after its client is disconnected and before the
 * result is returned.
 */
#include "worker/command_runner.h"

#include <variant>

#include "worker/upload_run.h"

namespace vlm {
namespace {

// Lets std::visit take one lambda per command type; the deduction guide below lets Overloaded{...}
// be built without naming the lambda types.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

CommandResult RunWorkerCommand(const WorkerCommand& command, const CommandScope& scope) {
    CommandResult result;
    {
        // The Transfer is given result.file, so whatever record the handlers leave there is what
        // the result carries back.
        Transfer own(scope, result.file);
        CServiceClient& client = own.client;
        result.succeeded = std::visit(
            Overloaded{
                [&](const VerifyLogin& login) { return own.queries.VerifyLogin(login.folder); },
                [&](const FolderList& list) {
                    return own.queries.GetFolderList(list.folder, result.resultText);
                },
                [&](const FolderFileList& list) {
                    return own.queries.GetFolderFileList(list.folder, result.resultText);
                },
                [&](const FileInfo& info) {
                    // The id goes into the result before the query, so it is there even when the
                    // query fails.
                    result.file.serverFileId = info.serverFileId;
                    return own.queries.GetFileInfo(info.folder, result.resultText);
                },
                [&](const Upload& upload) {
                    // The upload's results log, for as long as it runs.
                    scope.ledger.SetResultsLog(upload.plan.resultsLog);
                    // UploadRun works through the same Transfer and scope, and its results log is
                    // installed on the ledger only while Run runs.
                    UploadRun run(scope, own, upload.plan);
                    const bool uploaded = run.Run();
                    // Cleared once the run returns, so a later command writes nothing into this
                    // upload's log.
                    scope.ledger.SetResultsLog(nullptr);
                    result.destination = run.Destination();
                    result.newFolderEntered = run.NewFolderEntered();
                    return uploaded;
                },
                [&](const Download& download) {
                    result.file = download.stored;
                    return own.download.DownloadFile(download.path, download.replaceExisting);
                },
                [&](const GetHelpFile& help) { return own.webHost.FetchHelpFile(help.path); },
                [&](const GetVersion&) {
                    VersionInfo& version = result.version.emplace();
                    return own.webHost.FetchVersionFile(version.major, version.minor, version.build,
                                                        version.note);
                },
                [&](const WriteLog& log) {
                    std::optional<std::string> line = log.text;
                    return own.queries.WriteLog(log.folder, line);
                },
            },
            command);
        // Every command ends disconnected.
        client.Disconnect();
    }
    return result;
}

}  // namespace vlm
