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

}  // namespace vlm
