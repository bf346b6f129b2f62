#pragma once

#include <cstddef>
#include <string>

namespace vlm {

// The most of the results log the viewer shows: its end, where the last upload is.
inline constexpr size_t kLogViewLimit = 4 * 1024 * 1024;

struct ResultsLogText {
    int error = 0;     // errno of opening or reading; ENOENT when no upload wrote it yet
    std::string text;  // the file's last `limit` bytes at most
    bool cut = false;  // the file is longer than what `text` holds
};

// Reads the end of the results log at `path` for the viewer.
ResultsLogText ReadResultsLog(const std::string& path, size_t limit = kLogViewLimit);

// What the viewer says instead of the log when it cannot show it.
std::string LogProblemText(const std::string& path, int error);

}  // namespace vlm
