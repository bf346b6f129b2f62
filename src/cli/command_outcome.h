#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace vlm::cli {

class WorkerSession;

// Tells why the command `what` ended without success (interrupted, or the worker's last
// status) and returns kExitFailed.
int CommandFailed(WorkerSession& session, const std::string& what);

// Writes a command's result to standard output, with Unix line ends (the service's texts end
// their lines in CR LF).
void PrintResult(const std::string& text);

// Writes the JSON outcome of `command` to standard output, with its exit status and success.
void PrintJsonOutcome(nlohmann::json& outcome, const std::string& command, int exitStatus);

}  // namespace vlm::cli
