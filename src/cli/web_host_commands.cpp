#include "cli/web_host_commands.h"

#include <sys/stat.h>

#include <optional>

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"

namespace vlm::cli {
namespace {

// The file at `path` as far as telling a new copy from the old one goes.
std::optional<ino_t> FileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_ino;
}

}  // namespace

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
    const auto before = FileIdentity(path);
    session.Worker().SetHelpFilePath(path);
    if (session.Run(&CTransferWorker::PostGetHelpFile) != RESULT_SUCCEEDED)
        return CommandFailed(session, "the help file download");
    const auto after = FileIdentity(path);
    if (!after || after == before) {
        session.Out().Error("vlmupload: no help file from " + session.Settings().webHost);
        return kExitFailed;
    }
    session.Out().Info("Help file saved to " + path);
    return kExitSuccess;
}

}  // namespace vlm::cli
