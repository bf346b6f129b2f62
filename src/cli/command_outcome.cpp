#include "cli/command_outcome.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"

namespace vlm::cli {

int CommandFailed(WorkerSession& session, const std::string& what) {
    session.Out().EndProgress();
    // A status that is also a results-log line ends with its line break.
    const std::string message =
        session.Interrupted()
            ? what + " interrupted"
            : what + " failed (status: " + std::string(WithoutLineEnds(session.Status())) + ")";
    session.Out().Error("vlmupload: " + message);
    if (auto* json = session.Json()) (*json)["error"] = message;
    return kExitFailed;
}

void PrintResult(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    // A failed write shows up when main flushes standard output at the end.
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void PrintJsonOutcome(nlohmann::json& outcome, const std::string& command, int exitStatus) {
    outcome["command"] = command;
    outcome["exit_status"] = exitStatus;
    outcome["succeeded"] = exitStatus == kExitSuccess;
    // Names and paths are bytes as the file system has them: never refuse one for its encoding.
    PrintResult(outcome.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace vlm::cli
