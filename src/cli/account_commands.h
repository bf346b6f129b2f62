#pragma once

#include <string>

namespace vlm::cli {

class WorkerSession;

// The commands that log in to the upload server; the session's worker holds the credentials.
// Each returns the exit status.

// Verifies the login ("TestId") and prints the server's verdict.
int RunVerify(WorkerSession& session);
enum class FolderListing {
    kTree,   // per shown folder, two spaces per depth, the name, a TAB and its right text
    kPaths,  // per shown folder the path to type as DEST (DestinationNames::ToType)
};
// Prints the destination folders in `form`.
int RunFolders(WorkerSession& session, FolderListing form = FolderListing::kTree);
// Prints the stored files of the destination folder `destination` (a path as upload takes it):
// per file the name, a TAB, the size in bytes, a TAB and the file's id.
int RunFiles(WorkerSession& session, const std::string& destination);
// Fetches the stored file `file` (its id, or its path: "MyFiles\\Work\\report.doc") to `target`,
// whole or not at all (a download cut off earlier goes on where it stopped). A `target` that is
// a folder receives the file under its stored name, unless that name would leave the folder.
int RunDownload(WorkerSession& session, const std::string& file, const std::string& target);

}  // namespace vlm::cli
