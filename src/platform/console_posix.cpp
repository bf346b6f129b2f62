/*
 * POSIX side of the console calls: arguments and environment values pass through as the bytes they
 * are, unconverted, and terminal checks go through isatty.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/console.h"

namespace vlm {

void PrepareConsole() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // argv[0], the program's name, is left out.
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int StandardErrorColumns() {
    if (!::isatty(STDERR_FILENO)) return 0;
    winsize size{};
    // A terminal whose width cannot be read, or reads as 0, is taken as 80 columns.
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

}  // namespace vlm
