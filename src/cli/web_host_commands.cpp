#include "cli/web_host_commands.h"

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"
#include "platform/file_reader.h"

namespace vlm::cli {

int RunVersion(WorkerSession& session) {
    // The worker judges neither web-host download: the version fields say whether one came.
    if (session.Run(&CTransferWorker::PostGetVersion) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the version check");
    int32_t major = 0, minor = 0, build = 0;
    const auto& note = session.Worker().GetVersionInfo(major, minor, build);
    if (!note && major == 0 && minor == 0 && build == 0) {
        session.Out().Error("vlmupload: no version file from " + session.Settings().webHost);
        return kExitFailed;
    }
    // The note runs to the end of the file, line end included.
    session.Print(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) +
                (note ? " " + PrintableLine(*note) : std::string()) + "\n");
    return kExitSuccess;
}

int RunHelpFile(WorkerSession& session, const std::string& path) {
    // A complete download is renamed into place, so a fetched file is a new file at `path`.
    const std::string before = FileVersionStamp(path);
    session.Worker().SetHelpFilePath(path);
    if (session.Run(&CTransferWorker::PostGetHelpFile) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the help file download");
    const std::string after = FileVersionStamp(path);
    if (after.empty() || after == before) {
        session.Out().Error("vlmupload: no help file from " + session.Settings().webHost);
        return kExitFailed;
    }
    session.Out().Info("Help file saved to " + path);
    return kExitSuccess;
}

}  // namespace vlm::cli
