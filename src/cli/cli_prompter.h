#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "platform/auto_reset_event.h"
#include "platform/prompter.h"

namespace vlm::cli {

class Console;

// Answers the worker's questions for the command line: the connection retry question is
// answered Yes, after a pause, as long as retries are left, then No. Messages go to the console
// as errors, since each reports a file that was skipped or failed.
class CliPrompter final : public Prompter {
public:
    CliPrompter(Console& console, int retries, std::chrono::milliseconds pause);

    bool AskYesNo(const std::string& caption, const std::string& text,
                  const std::string& detail = {}) override;
    void ShowMessage(const std::string& caption, const std::string& text,
                     const std::string& detail = {}) override;
    // A proxy password: VELLUMOR_PROXY_PASSWORD, else typed on the terminal without being
    // shown, no progress drawn over the question; nothing once interrupted.
    std::optional<std::string> AskPassword(const std::string& caption,
                                           const std::string& text) override;

    // From another thread: ends a pause at once, and every later question is answered No.
    void Interrupt();

private:
    Console& console_;
    int retriesLeft_;
    const int retries_;
    const std::chrono::milliseconds pause_;
    std::atomic<bool> interrupted_{false};
    AutoResetEvent interruptEvent_;
};

}  // namespace vlm::cli
