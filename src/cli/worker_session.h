#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "cli/cli_prompter.h"
#include "cli/connection_log.h"
#include "platform/deployment_settings.h"
#include "worker/transfer_worker.h"

namespace vlm::cli {

class Console;

// How often the command line looks at the worker, as the dialogs' timers do.
inline constexpr std::chrono::milliseconds kTickPeriod{100};

// The worker thread as the command line runs it: configured from the settings, with the
// command line's prompter (and, when `verbose`, each connection shown on the console), started
// on construction and stopped on destruction. Commands are
// posted and polled like the dialogs do, with the worker's status on the console meanwhile.
class WorkerSession {
public:
    WorkerSession(const DeploymentSettings& settings, Console& console, int retries,
                  std::chrono::milliseconds retryPause, bool verbose = false);
    ~WorkerSession();
    WorkerSession(const WorkerSession&) = delete;
    WorkerSession& operator=(const WorkerSession&) = delete;

    CTransferWorker& Worker() { return worker_; }
    const DeploymentSettings& Settings() const { return worker_.Settings(); }
    Console& Out() { return console_; }

    // Posts a command, shows its progress until it has ended and returns its result. An
    // interrupt cancels the command and gives RESULT_FAILED; Interrupted() then says so.
    int32_t Run(bool (CTransferWorker::*post)());
    int32_t Run(WorkerCommand command);

    // Waits for the next tick: one tick period, or less once the running command has ended or
    // an interrupt has come.
    void WaitForTick();
    // True once SIGINT or SIGTERM has come; the first call after it also stops the prompter's
    // retries, so that a cancelled command ends at once.
    bool Interrupted();
    // Cancels the running command and waits until it has stopped.
    void CancelAndWait();

    // From now on the outcome goes to standard output as one JSON object (Json()), and the
    // readable results of Print do not.
    void WantJson();
    // The JSON outcome being built, or null when it was not asked for.
    nlohmann::json* Json() { return json_.get(); }
    // Writes a command's readable result to standard output, unless the outcome is JSON.
    void Print(const std::string& text);
    // `name` (a name the server sent) as Print may show it: on a terminal with every control
    // character escaped, elsewhere as it is but for the tabs and line breaks that would break
    // the result's lines apart.
    std::string Shown(const std::string& name) const;

    // Shows `status`, the worker's state as a tick saw it, on the console.
    void ShowProgress(const TransferStatus& status);
    // The worker's status line.
    std::string Status() const;
    int32_t Result() const { return worker_.Result(); }

private:
    // Shows the progress of the command just posted until it has ended; its result.
    int32_t AwaitCommand();

    Console& console_;
    CliPrompter prompter_;
    ConnectionLog connectionLog_;
    CTransferWorker worker_;
    std::unique_ptr<nlohmann::json> json_;
    const bool outputIsTerminal_;
};

}  // namespace vlm::cli
