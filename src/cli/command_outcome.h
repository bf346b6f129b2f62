#pragma once

#include <string>

namespace vlm::cli {

class WorkerSession;

// Tells why the command `what` ended without success (interrupted, or the worker's last
// status) and returns kExitFailed.
int CommandFailed(WorkerSession& session, const std::string& what);

// Writes a command's result to standard output, with Unix line ends (the service's texts end
// their lines in CR LF).
void PrintResult(const std::string& text);

}  // namespace vlm::cli
