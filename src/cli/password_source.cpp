#include "cli/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vlm::cli {

std::optional<std::string> ReadPassword(bool fromInput, std::istream& input,
                                        const char* environment, std::string& problem) {
    if (fromInput) {
        std::string line;
        if (!std::getline(input, line)) {
            problem = "--password-stdin: no password on standard input";
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    if (environment) return std::string(environment);
    problem = "no password: give --password-stdin or set VELLUMOR_PASSWORD";
    return std::nullopt;
}

std::optional<std::string> ReadProxyPassword(const char* environment,
                                             const std::string& question) {
    if (environment) return std::string(environment);
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return std::nullopt;
    termios shown{};
    const bool hidden = ::tcgetattr(terminal, &shown) == 0;
    if (hidden) {
        termios quiet = shown;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(terminal, TCSAFLUSH, &quiet);
    }
    const std::string prompt = question + " ";
    bool written = ::write(terminal, prompt.data(), prompt.size()) ==
                   static_cast<ssize_t>(prompt.size());
    std::string typed;
    char c;
    while (written && ::read(terminal, &c, 1) == 1 && c != '\n') typed.push_back(c);
    if (hidden) ::tcsetattr(terminal, TCSAFLUSH, &shown);
    written = written && ::write(terminal, "\n", 1) == 1;
    ::close(terminal);
    if (!written) return std::nullopt;
    if (!typed.empty() && typed.back() == '\r') typed.pop_back();
    return typed;
}

}  // namespace vlm::cli
