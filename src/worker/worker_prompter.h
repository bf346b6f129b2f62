#pragma once

#include <mutex>
#include <string>

#include "platform/prompter.h"

namespace vlm {

class RunLedger;

// The front end's prompter as the worker's connections meet it: the one installed when the
// question comes up (a front end may install it after the worker is built), asked one question
// at a time; while none is installed every question is answered No (the cautious answer: never
// retry, never go on) and messages are not shown, what they report also reaching the status.
class WorkerPrompter final : public Prompter {
public:
    explicit WorkerPrompter(const RunLedger& ledger) : ledger_(ledger) {}

    bool AskYesNo(const std::string& caption, const std::string& text,
                  const std::string& detail = {}) override;
    void ShowMessage(const std::string& caption, const std::string& text,
                     const std::string& detail = {}) override;
    std::optional<std::string> AskPassword(const std::string& caption,
                                           const std::string& text) override;

private:
    const RunLedger& ledger_;
    std::mutex lock_;
};

}  // namespace vlm
