// vlmupload: the upload client without a window, for scripts and machines without a display.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "cli/account_commands.h"
#include "cli/command_line.h"
#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/password_source.h"
#include "cli/upload_command.h"
#include "cli/web_host_commands.h"
#include "cli/worker_session.h"
#include "platform/console.h"
#include "platform/interrupt_signal.h"
#include "platform/net/tls_socket.h"
#include "platform/user_folders.h"
#include "ui_logic/results_log.h"

namespace vlm::cli {
namespace {

// The pause before a connection is retried.
constexpr std::chrono::seconds kRetryPause{1};

int UsageFailure(const std::string& message) {
    // A value quoted from the command line or the environment may hold anything.
    std::fprintf(stderr, "vlmupload: %s (see vlmupload --help)\n", PrintableLine(message).c_str());
    return kExitUsage;
}

int RunCommand(WorkerSession& session, const CommandLine& line) {
    switch (line.command) {
        case Command::kVerify:
            return RunVerify(session);
        case Command::kFolders:
            return RunFolders(session, line.paths ? FolderListing::kPaths : FolderListing::kTree);
        case Command::kFiles:
            return RunFiles(session, line.destination);
        case Command::kUpload:
            return RunUpload(
                session, {line.localFolder, line.destination, line.files, line.includeSubfolders,
                          line.logPath.value_or(DefaultResultsLogPath()), line.dryRun,
                          line.transfers.value_or(kDefaultTransfers), line.speedLimit.value_or(0)});
        case Command::kDownload:
            return RunDownload(session, line.fileId, line.targetPath);
        case Command::kVersion:
            return RunVersion(session);
        case Command::kHelpFile:
            return RunHelpFile(session, line.targetPath);
        case Command::kProgramVersion:
            std::printf("vlmupload %s\n%s\n", VLM_VERSION_TEXT, TlsLibraryVersion().c_str());
            return kExitSuccess;
        case Command::kHelp:
            break;
    }
    std::fputs(kUsageText, stdout);
    return kExitSuccess;
}

int Main(const std::vector<std::string>& args) {
    // A write that fails is told below like any other failed write.
    PrepareConsole();
    const auto parsed = ParseCommandLine(args);
    if (const auto* error = std::get_if<UsageError>(&parsed)) return UsageFailure(error->message);
    const CommandLine& line = std::get<CommandLine>(parsed);

    std::optional<std::string> password;
    if (NeedsLogin(line.command)) {
        std::string problem;
        const auto fromEnvironment = EnvironmentValue("VELLUMOR_PASSWORD");
        password = ReadPassword(line.passwordFromStdin, std::cin,
                                fromEnvironment ? fromEnvironment->c_str() : nullptr, problem);
        if (!password) return UsageFailure(problem);
    }

    InstallInterruptHandler();
    // JSON goes alone to standard output; the status lines would only clutter a script's log.
    Console console = Console::ForStandardError(line.quiet || line.json);
    WorkerSession session(LoadDeploymentSettings(DeploymentFolder(), line.deployment), console,
                          line.retries, kRetryPause, line.verbose);
    if (line.json) session.WantJson();
    if (password) session.Worker().SetCredentials(*line.loginId, *password);
    int status = RunCommand(session, line);
    if (auto* json = session.Json()) PrintJsonOutcome(*json, CommandName(line.command), status);
    // A write that failed before the last one (a text longer than the buffer) leaves only the
    // error flag behind.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        console.Error("vlmupload: cannot write the standard output");
        status = kExitFailed;
    }
    return status;
}

}  // namespace
}  // namespace vlm::cli

int main(int argc, char** argv) {
    try {
        return vlm::cli::Main(vlm::ProgramArguments(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vlmupload: %s\n", error.what());
        return vlm::cli::kExitFailed;
    }
}
