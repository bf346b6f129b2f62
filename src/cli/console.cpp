#include "cli/console.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/stream_write.h"
#include "platform/terminal_text.h"
#include "ui_logic/progress_text.h"

namespace vlm::cli {
namespace {

constexpr const char* kClearToEnd = "\033[K";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `width` characters of UTF-8 `text`, never cutting a character in two.
std::string FitWidth(const std::string& text, int width) {
    int characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuationByte(text[i])) continue;
        if (++characters > width) return text.substr(0, i);
    }
    return text;
}

}  // namespace

std::string_view WithoutLineEnds(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string PrintableLine(const std::string& text) {
    return EscapeForTerminal(WithoutLineEnds(text));
}

Console::Console(std::FILE* stream, int columns, bool quiet, Now now)
    : stream_(stream), columns_(columns), quiet_(quiet), now_(std::move(now)) {}

Console Console::ForStandardError(bool quiet) {
    return Console(stderr, StandardErrorColumns(), quiet);
}

std::string Console::ProgressLine(const TransferStatus& snapshot, int columns,
                                  const TransferPace& pace) {
    // The run's figures first: they keep their place whatever the file's name.
    std::string line = RunProgressLine(snapshot, pace);
    if (!line.empty()) line += "  ";
    const std::string fileName = snapshot.currentFileName.value_or(std::string());
    if (!fileName.empty()) {
        // The file's own place in its folder: with several under way, the file started last
        // may be another.
        const FileInFlight* followed = snapshot.Followed();
        const int32_t number = followed ? followed->number : snapshot.filesProcessed;
        const int32_t ofFiles = followed ? followed->ofFiles : snapshot.filesInFolder;
        if (number > 0 && ofFiles > 0)
            line += "[" + std::to_string(number) + "/" + std::to_string(ofFiles) + "] ";
        line += fileName;
        if (snapshot.progressTotal > 0) {
            const int64_t percent = std::min<int64_t>(
                100, int64_t{snapshot.progressDone} * 100 / snapshot.progressTotal);
            line += " " + std::to_string(percent) + "%";
        }
        line += "  ";
    }
    line += snapshot.statusText;
    return FitWidth(PrintableLine(line), std::max(columns - 1, 1));
}

void Console::Show(const TransferStatus& snapshot) {
    if (quiet_) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (columns_ > 0) {
        if (suspended_) return;
        const std::string line =
            ProgressLine(snapshot, columns_, FollowRun(rate_, now_(), snapshot));
        if (line == progressLine_) return;
        progressLine_ = line;
        Write("\r" + line + kClearToEnd);
        return;
    }
    if (snapshot.statusText == lastStatus_) return;
    lastStatus_ = snapshot.statusText;
    WriteLine(snapshot.statusText);
}

void Console::Info(const std::string& text) {
    if (quiet_) return;
    std::lock_guard<std::mutex> guard(mutex_);
    WriteLine(text);
}

void Console::Error(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    WriteLine(text);
}

void Console::ErrorLines(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::string& line : lines) WriteLine(line);
}

void Console::EndProgress() {
    std::lock_guard<std::mutex> guard(mutex_);
    EndProgressLine();
}

void Console::SuspendProgress() {
    std::lock_guard<std::mutex> guard(mutex_);
    EndProgressLine();
    suspended_ = true;
}

void Console::ResumeProgress() {
    std::lock_guard<std::mutex> guard(mutex_);
    suspended_ = false;
}

void Console::EndProgressLine() {
    if (progressLine_.empty()) return;
    Write("\n");
    progressLine_.clear();
}

void Console::WriteLine(const std::string& text) {
    // On a terminal the line takes the progress line's place, and the progress line comes
    // back below it at the next update.
    const std::string start = progressLine_.empty() ? "" : std::string("\r") + kClearToEnd;
    progressLine_.clear();
    Write(start + PrintableLine(text) + "\n");
}

void Console::Write(const std::string& text) {
    // Standard error is the only channel for errors; when it is gone there is nobody to tell.
    WriteAndFlush(stream_, text);
}

}  // namespace vlm::cli
