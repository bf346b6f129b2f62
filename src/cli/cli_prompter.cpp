#include "cli/cli_prompter.h"

#include <utility>
#include <vector>

#include "cli/console.h"
#include "platform/console.h"
#include "platform/terminal_password.h"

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

bool CliPrompter::AskYesNo(const std::string&, const std::string& text, const std::string& detail) {
    // The detail goes on a line of its own below the question.
    const auto withDetail = [&detail](std::string question) {
        std::vector<std::string> lines{std::move(question)};
        if (!detail.empty()) lines.push_back("  " + detail);
        return lines;
    };
    if (retriesLeft_ <= 0 || interrupted_) {
        // Giving up is what ends the command: shown even with --quiet.
        console_.ErrorLines(withDetail(text + " No"));
        return false;
    }
    const int attempt = retries_ - --retriesLeft_;
    const auto lines = withDetail(text + " Yes (retry " + std::to_string(attempt) + " of " +
                                  std::to_string(retries_) + ")");
    for (const std::string& line : lines) console_.Info(line);
    // A refused connection fails at once; retrying at once would not give the server a chance.
    if (interruptEvent_.WaitFor(pause_) || interrupted_) return false;
    return true;
}

void CliPrompter::ShowMessage(const std::string&, const std::string& text,
                              const std::string& detail) {
    std::vector<std::string> lines{Trimmed(text)};
    if (!detail.empty()) lines.push_back("  " + detail);
    console_.ErrorLines(lines);
}

std::optional<std::string> CliPrompter::AskPassword(const std::string&, const std::string& text) {
    if (interrupted_) return std::nullopt;
    if (auto given = EnvironmentValue("VELLUMOR_PROXY_PASSWORD")) return given;
    // The question has the terminal to itself; an interrupt ends it at once.
    console_.SuspendProgress();
    auto typed = AskPasswordOnTerminal(text, interrupted_);
    console_.ResumeProgress();
    return typed;
}

void CliPrompter::Interrupt() {
    interrupted_ = true;
    interruptEvent_.Set();
}

}  // namespace vlm::cli
