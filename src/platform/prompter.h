#pragma once

#include <string>

namespace vlm {

// Questions and messages raised on the worker thread. Each call blocks the worker until the
// user has answered: the window front end asks on its own thread, the command-line front end
// answers from its options or the terminal, tests answer from a script.
class Prompter {
public:
    virtual ~Prompter() = default;

    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;

    // A message with an OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// Stands in when no front end has installed a prompter: every question is answered No (the
// cautious answer: never retry, never go on), and messages are not shown; what they report
// also reaches the status line.
class DecliningPrompter final : public Prompter {
public:
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void ShowMessage(const std::string&, const std::string&) override {}
};

}  // namespace vlm
