#include "worker/worker_prompter.h"

#include "worker/transfer_worker.h"

namespace vlm {

bool WorkerPrompter::AskYesNo(const std::string& caption, const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    return worker_.prompter && worker_.prompter->AskYesNo(caption, text);
}

void WorkerPrompter::ShowMessage(const std::string& caption, const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (worker_.prompter) worker_.prompter->ShowMessage(caption, text);
}

std::optional<std::string> WorkerPrompter::AskPassword(const std::string& caption,
                                                       const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!worker_.prompter) return std::nullopt;
    return worker_.prompter->AskPassword(caption, text);
}

}  // namespace vlm
