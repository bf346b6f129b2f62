#pragma once

#include <string>

namespace vlm::cli {

class WorkerSession;

// The commands that log in to the upload server; the session's worker holds the credentials.
// Each returns the exit status.

// Verifies the login ("TestId") and prints the server's verdict.
int RunVerify(WorkerSession& session);
// Prints the destination tree: per shown folder, two spaces per depth, the name, a TAB and the
// folder's right text.
int RunFolders(WorkerSession& session);
// Fetches the stored file `fileId` to `localPath`, whole or not at all (a download cut off
// earlier goes on where it stopped).
int RunDownload(WorkerSession& session, const std::string& fileId, const std::string& localPath);

}  // namespace vlm::cli
