#pragma once

#include <optional>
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

    // A password typed in without being shown (a proxy's); nothing when the user gave none or
    // there is nobody to ask.
    virtual std::optional<std::string> AskPassword(const std::string& /*caption*/,
                                                   const std::string& /*text*/) {
        return std::nullopt;
    }
};

}  // namespace vlm
