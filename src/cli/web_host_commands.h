#pragma once

#include <string>

namespace vlm::cli {

class WorkerSession;

// The commands served by the web host, without credentials. Each returns the exit status.

// Prints the release the version file announces: "major.minor.build note".
int RunVersion(WorkerSession& session);
// Fetches the help file to `path`; a file already there is replaced only by a complete copy.
int RunHelpFile(WorkerSession& session, const std::string& path);

}  // namespace vlm::cli
