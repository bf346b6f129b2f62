#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/deployment_settings.h"

namespace vlm::cli {

// kVersion asks the web host for the newest release; kProgramVersion is --version.
enum class Command {
    kHelp,
    kProgramVersion,
    kVerify,
    kFolders,
    kFiles,
    kUpload,
    kDownload,
    kVersion,
    kHelpFile
};

// Retrying a failed connection more often than this is a typing mistake, not a plan.
inline constexpr int kMaxRetries = 1000;

// What vlmupload was asked to do, checked for form but not yet against the file system or the
// server.
struct CommandLine {
    Command command = Command::kHelp;
    DeploymentOverrides deployment;
    std::optional<std::string> loginId;
    bool passwordFromStdin = false;
    int retries = 0;
    std::optional<std::string> logPath;
    bool quiet = false;
    bool json = false;     // the outcome as one JSON object on standard output
    bool verbose = false;  // each connection shown on standard error
    bool paths = false;    // folders --paths: each folder as DEST takes it, one a line

    // files DEST, upload LOCAL_FOLDER DEST [--files NAME...] [--no-subfolders] [--dry-run]
    // [--transfers N] [--limit-rate RATE]
    std::string localFolder;
    std::string destination;
    std::vector<std::string> files;  // empty: the whole folder
    bool includeSubfolders = true;
    bool dryRun = false;
    std::optional<int> transfers;       // files sent at the same time; unset: the worker's default
    std::optional<int64_t> speedLimit;  // bytes per second, 0 for none; unset: none

    // download FILE LOCAL_PATH (FILE: an id, or a path with a backslash), help-file PATH
    std::string fileId;
    std::string targetPath;
};

struct UsageError {
    std::string message;  // one line, without the program name
};

// Parses the arguments after the program name.
std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& args);

// The command's word, as typed.
std::string CommandName(Command command);

// True for the commands that log in to the upload server (they need a login id and password).
bool NeedsLogin(Command command);

// The text of `vlmupload --help`.
extern const char kUsageText[];

}  // namespace vlm::cli
