/*
 * Writes timestamped lines to standard error, holding a function-local mutex around each write so
 * that lines from concurrent threads stay whole.
 */
#include "server/base/server_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/terminal_text.h"

namespace vlm::server {

void LogLine(std::string_view line) {
    static std::mutex mutex;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The line is stamped and escaped before the lock is taken, so only the write itself is
    // serialized.
    std::string text = std::string(stamp) + " " + EscapeForTerminal(line) + "\n";
    const std::lock_guard<std::mutex> hold(mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vlm::server
