#pragma once

namespace vlm::cli {

// The process exit status of vlmupload.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailed = 1,  // refused or failed: login refused, a file failed, server unreachable
    kExitUsage = 2,   // the command line cannot be run as given
};

}  // namespace vlm::cli
