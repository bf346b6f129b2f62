#include "cli/cli_prompter.h"

#include <cstdlib>

#include "cli/console.h"
#include "cli/password_source.h"

namespace vlm::cli {
namespace {

// The messages of the upload start with a blank, for the message box's sake.
std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

CliPrompter::CliPrompter(Console& console, int retries, std::chrono::milliseconds pause)
    : console_(console), retriesLeft_(retries), retries_(retries), pause_(pause) {}

bool CliPrompter::AskYesNo(const std::string&, const std::string& text) {
    if (retriesLeft_ <= 0 || interrupted_) {
        // Giving up is what ends the command: shown even with --quiet.
        console_.Error(text + " No");
        return false;
    }
    const int attempt = retries_ - --retriesLeft_;
    console_.Info(text + " Yes (retry " + std::to_string(attempt) + " of " +
                  std::to_string(retries_) + ")");
    // A refused connection fails at once; retrying at once would not give the server a chance.
    if (interruptEvent_.WaitFor(pause_) || interrupted_) return false;
    return true;
}

void CliPrompter::ShowMessage(const std::string&, const std::string& text) {
    console_.Error(Trimmed(text));
}

std::optional<std::string> CliPrompter::AskPassword(const std::string&, const std::string& text) {
    if (interrupted_) return std::nullopt;
    return ReadProxyPassword(std::getenv("VELLUMOR_PROXY_PASSWORD"), text);
}

void CliPrompter::Interrupt() {
    interrupted_ = true;
    interruptEvent_.Set();
}

}  // namespace vlm::cli
