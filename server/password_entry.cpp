#include "server/password_entry.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace vlm::server {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal's settings before the echo went off, for the signal handler.
termios savedTerminal;

void RestoreTerminalAndEnd(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Turns the echo of standard input's terminal off while it lives (the Enter key still moves to
// the next line); a signal that ends the program on the way restores it first.
class HiddenTyping {
public:
    HiddenTyping() {
        if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
            error_ = errno;
            return;
        }
        struct sigaction restore {};
        restore.sa_handler = RestoreTerminalAndEnd;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &restore, &previous_[i]);
        }
        termios hidden = savedTerminal;
        hidden.c_lflag = (hidden.c_lflag & ~static_cast<tcflag_t>(ECHO)) | ECHONL;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) != 0) error_ = errno;
        active_ = true;
    }
    ~HiddenTyping() {
        if (!active_) return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

    // 0, or why the echo could not be turned off.
    int Error() const { return error_; }

private:
    struct sigaction previous_[std::size(kEndingSignals)]{};
    bool active_ = false;
    int error_ = 0;
};

// One line without its line end; nullopt at the end of the input.
std::optional<std::string> ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> AskTwice(const std::string& login, std::string& problem) {
    const HiddenTyping hidden;
    if (hidden.Error() != 0) {
        problem = std::string("cannot hide the password as it is typed: ") +
                  std::strerror(hidden.Error());
        return std::nullopt;
    }
    std::fprintf(stderr, "Password for %s: ", login.c_str());
    const auto first = ReadLine();
    if (!first) {
        problem = "no password given";
        return std::nullopt;
    }
    if (first->empty()) return first;  // refused without a second question
    std::fputs("The same password again: ", stderr);
    const auto second = ReadLine();
    if (second == first) return first;
    problem = second ? "the two passwords differ" : "no password given";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadNewPassword(const std::string& login, std::string& problem) {
    std::optional<std::string> password;
    if (::isatty(STDIN_FILENO)) {
        password = AskTwice(login, problem);
    } else if (!(password = ReadLine())) {
        problem = "no password on standard input";
    }
    if (password && password->empty()) {
        problem = "an empty password is refused";
        return std::nullopt;
    }
    return password;
}

}  // namespace vlm::server
