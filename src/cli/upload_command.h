#pragma once

#include <string>
#include <vector>

#include "worker/transfer_worker.h"

namespace vlm::cli {

class WorkerSession;

struct UploadRequest {
    std::string localFolder;
    std::string destination;         // DEST as typed, in any form DestinationNames reads
    std::vector<std::string> files;  // empty: the whole folder
    bool includeSubfolders = true;
    std::string resultsLogPath;
    bool dryRun = false;
    int32_t transfers = kDefaultTransfers;  // files sent at the same time
    int64_t speedLimit = 0;                 // bytes per second, all transfers together; 0: none
};

// The upload as the Start Upload flow runs it, through the destination and upload dialogs'
// own logic: login check, folder list, the OK rules for `destination`, the upload with its
// results log and the summary for the server's log. Prints the summary; returns kExitSuccess
// only when the upload succeeded and no file failed.
int RunUpload(WorkerSession& session, const UploadRequest& request);

}  // namespace vlm::cli
