#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/prompter.h"

namespace vlm {

// Asks the worker thread's questions in message boxes on the user-interface thread: each one is
// handed over with CallAfter, shown over whatever dialog is open (topmost), and the worker waits
// for the answer. The worker stops waiting and takes No as soon as `giveUp` holds (the worker was
// asked to cancel: whoever did so may be waiting for it on the user-interface thread, where the
// question could never be shown) or once Shutdown has been called; a question given up on is
// never shown afterwards. It must outlive the worker thread that asks it.
class GuiPrompter final : public Prompter {
public:
    explicit GuiPrompter(std::function<bool()> giveUp);
    GuiPrompter(const GuiPrompter&) = delete;
    GuiPrompter& operator=(const GuiPrompter&) = delete;

    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    std::optional<std::string> AskPassword(const std::string& caption,
                                           const std::string& text) override;

    // The window is closing: every waiting and later question is answered No at once.
    void Shutdown();

    // How often a waiting worker looks at `giveUp`.
    static constexpr std::chrono::milliseconds kGiveUpPoll{50};

private:
    struct Question;

    // The message box's answer (wxID_YES, wxID_OK, ...); wxID_NONE when it was given up on.
    // With `typed`, the box is a password entry and what was typed goes there.
    int Ask(const std::string& caption, const std::string& text, long style,
            std::string* typed = nullptr);
    static void ShowOnUiThread(const std::shared_ptr<Question>& question);

    std::function<bool()> giveUp_;
    std::mutex mutex_;  // guards closing_ and waiting_
    bool closing_ = false;
    std::vector<std::shared_ptr<Question>> waiting_;
};

}  // namespace vlm
