/*
 * Hands each question and message from the worker's connections to whichever front-end prompter
 * the ledger holds at that moment, one call at a time. With none installed, a yes/no question gets
 * No, a password request gets nothing and a message is dropped.
 */
#include "worker/worker_prompter.h"

#include "worker/run_ledger.h"

namespace vlm {

bool WorkerPrompter::AskYesNo(const std::string& caption, const std::string& text,
                              const std::string& detail) {
    // The mutex stays held while the front end answers, so a second connection's question waits
    // until the first one is answered.
    std::lock_guard<std::mutex> hold(lock_);
    Prompter* const frontEnd = ledger_.FrontEnd();
    return frontEnd && frontEnd->AskYesNo(caption, text, detail);
}

void WorkerPrompter::ShowMessage(const std::string& caption, const std::string& text,
                                 const std::string& detail) {
    std::lock_guard<std::mutex> hold(lock_);
    if (Prompter* const frontEnd = ledger_.FrontEnd()) frontEnd->ShowMessage(caption, text, detail);
}

std::optional<std::string> WorkerPrompter::AskPassword(const std::string& caption,
                                                       const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    Prompter* const frontEnd = ledger_.FrontEnd();
    if (!frontEnd) return std::nullopt;
    return frontEnd->AskPassword(caption, text);
}

}  // namespace vlm
