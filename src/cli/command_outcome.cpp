#include "cli/command_outcome.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"

namespace vlm::cli {

int CommandFailed(WorkerSession& session, const std::string& what) {
    session.Out().EndProgress();
    if (session.Interrupted()) {
        session.Out().Error("vlmupload: " + what + " interrupted");
    } else {
        session.Out().Error("vlmupload: " + what + " failed (status: " + session.Status() + ")");
    }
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

}  // namespace vlm::cli
