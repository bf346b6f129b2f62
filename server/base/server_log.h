#pragma once

#include <string_view>

namespace vlm::server {

// Writes one line to the server's log (standard error), whole, with the time in front. Its
// control characters are shown escaped (EscapeForTerminal): a line may carry what a client sent.
void LogLine(std::string_view line);

}  // namespace vlm::server
