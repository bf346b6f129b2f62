#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace vlm {

// Asks `question` on the process's terminal and reads the answer up to the end of its line, the
// terminal not showing what is typed. The terminal's settings are restored however it ends.
// Nothing when there is no terminal, when it could not be written, or once `interrupted` holds
// (looked at every few milliseconds: a Ctrl-C that reaches another thread ends the question).
std::optional<std::string> AskPasswordOnTerminal(const std::string& question,
                                                 const std::atomic<bool>& interrupted);

}  // namespace vlm
