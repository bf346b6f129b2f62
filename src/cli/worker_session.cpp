#include "cli/worker_session.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "platform/console.h"
#include "platform/interrupt_signal.h"
#include "platform/terminal_text.h"

namespace vlm::cli {
namespace {

constexpr std::chrono::milliseconds kEndCheckPeriod{5};

}  // namespace

WorkerSession::WorkerSession(const DeploymentSettings& settings, Console& console, int retries,
                             std::chrono::milliseconds retryPause, bool verbose)
    : console_(console),
      prompter_(console, retries, retryPause),
      connectionLog_(console),
      outputIsTerminal_(StandardOutputIsTerminal()) {
    worker_.SetSettings(settings);
    worker_.SetPrompter(&prompter_);
    if (verbose) worker_.SetConnectionObserver(&connectionLog_);
    const InterruptSignalsBlocked blocked;
    worker_.Start();
}

void WorkerSession::WantJson() {
    json_ = std::make_unique<nlohmann::json>(nlohmann::json::object());
}

void WorkerSession::Print(const std::string& text) {
    if (!json_) PrintResult(text);
}

std::string WorkerSession::Shown(const std::string& name) const {
    return PrintableText(name, outputIsTerminal_);
}

WorkerSession::~WorkerSession() {
    prompter_.Interrupt();
    worker_.Stop();
}

int32_t WorkerSession::Run(bool (CTransferWorker::*post)()) {
    // An interrupted command counts as failed even when it ended before the cancel took hold,
    // so that nothing further is started after Ctrl-C.
    if (Interrupted()) return RESULT_FAILED;
    (worker_.*post)();
    return AwaitCommand();
}

int32_t WorkerSession::Run(WorkerCommand command) {
    if (Interrupted()) return RESULT_FAILED;
    worker_.Post(std::move(command));
    return AwaitCommand();
}

int32_t WorkerSession::AwaitCommand() {
    // One look at the worker per tick: what it shows and whether the command has ended.
    for (;;) {
        WaitForTick();
        if (Interrupted()) {
            CancelAndWait();
            console_.EndProgress();
            return RESULT_FAILED;
        }
        const TransferStatus status = worker_.Snapshot();
        ShowProgress(status);
        if (status.result != RESULT_BUSY) {
            console_.EndProgress();
            return status.result;
        }
    }
}

void WorkerSession::WaitForTick() {
    // Short steps, so that the end of a command is seen at once rather than at the next tick.
    const auto tickEnd = std::chrono::steady_clock::now() + kTickPeriod;
    while (std::chrono::steady_clock::now() < tickEnd && Result() == RESULT_BUSY &&
           !InterruptRequested())
        std::this_thread::sleep_for(kEndCheckPeriod);
}

bool WorkerSession::Interrupted() {
    if (!InterruptRequested()) return false;
    prompter_.Interrupt();
    return true;
}

void WorkerSession::CancelAndWait() {
    worker_.RequestCancel();
    worker_.WaitUntilIdle();
}

void WorkerSession::ShowProgress(const TransferStatus& status) { console_.Show(status); }

std::string WorkerSession::Status() const { return worker_.Snapshot().statusText; }

}  // namespace vlm::cli
