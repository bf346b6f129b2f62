#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/prompter.h"

namespace vlm::test {

// Answers the worker's questions from a script and records everything it was asked or shown.
// Safe to use from the worker thread while a test reads it.
class ScriptedPrompter final : public Prompter {
public:
    struct Prompt {
        bool question;  // AskYesNo rather than ShowMessage
        std::string caption;
        std::string text;
        std::string detail;
    };

    // Answers to the Yes/No questions in order (true = Yes); No once they run out.
    void SetAnswers(std::deque<bool> answers) {
        std::lock_guard<std::mutex> guard(mutex_);
        answers_ = std::move(answers);
    }

    // A user who takes `delay` to answer each question or message.
    void SetAnswerDelay(std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> guard(mutex_);
        delay_ = delay;
    }

    bool AskYesNo(const std::string& caption, const std::string& text,
                  const std::string& detail = {}) override {
        WaitForTheUser();
        std::lock_guard<std::mutex> guard(mutex_);
        prompts_.push_back({true, caption, text, detail});
        if (answers_.empty()) return false;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void ShowMessage(const std::string& caption, const std::string& text,
                     const std::string& detail = {}) override {
        WaitForTheUser();
        std::lock_guard<std::mutex> guard(mutex_);
        prompts_.push_back({false, caption, text, detail});
    }

    std::vector<Prompt> Prompts() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return prompts_;
    }

private:
    void WaitForTheUser() const {
        std::chrono::milliseconds delay;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            delay = delay_;
        }
        std::this_thread::sleep_for(delay);
    }

    mutable std::mutex mutex_;
    std::chrono::milliseconds delay_{0};
    std::deque<bool> answers_;
    std::vector<Prompt> prompts_;
};

}  // namespace vlm::test
