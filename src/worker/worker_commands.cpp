/*
 * Builds the WriteLog command for a line of the server's log, turning every CR and LF in the text
 * into a blank.
 */
#include "worker/worker_commands.h"

#include <algorithm>
#include <utility>

namespace vlm {

WriteLog WriteLogLine(ServerFolder folder, std::string_view text) {
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return {std::move(folder), std::move(line)};
}

}  // namespace vlm
