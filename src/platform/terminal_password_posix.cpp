#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_password.h"
#include "platform/unique_fd.h"

namespace vlm {
namespace {

// How often the question looks whether it was interrupted, in milliseconds.
constexpr int kInterruptCheckMs = 50;

bool WriteWhole(int fd, const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The typed line, up to its end (or the terminal's end of file); nothing once `interrupted`
// holds or the terminal fails.
std::optional<std::string> ReadLine(int terminal, const std::atomic<bool>& interrupted) {
    std::string typed;
    while (!interrupted) {
        pollfd readable{terminal, POLLIN, 0};
        const int ready = ::poll(&readable, 1, kInterruptCheckMs);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t got = ::read(terminal, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0 || c == '\n') {
            if (!typed.empty() && typed.back() == '\r') typed.pop_back();
            return typed;
        }
        typed.push_back(c);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> AskPasswordOnTerminal(const std::string& question,
                                                 const std::atomic<bool>& interrupted) {
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.Valid()) return std::nullopt;
    termios shown{};
    const bool hidden = ::tcgetattr(terminal.Get(), &shown) == 0;
    if (hidden) {
        termios quiet = shown;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(terminal.Get(), TCSAFLUSH, &quiet);
    }
    std::optional<std::string> typed;
    if (WriteWhole(terminal.Get(), question + " ")) typed = ReadLine(terminal.Get(), interrupted);
    if (hidden) ::tcsetattr(terminal.Get(), TCSAFLUSH, &shown);
    // The Enter key's line end was not shown: the next line starts below the question.
    if (!WriteWhole(terminal.Get(), "\n")) return std::nullopt;
    return typed;
}

}  // namespace vlm
