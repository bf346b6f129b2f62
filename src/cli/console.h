#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui_logic/transfer_rate.h"
#include "worker/transfer_worker.h"

namespace vlm::cli {

// Everything vlmupload tells the user on standard error. On a terminal the worker's progress is
// one line updated in place (during an upload the whole run's bytes, files, rate and time left,
// then file number, name, percentage and status); elsewhere each new status is one plain line,
// so a log file never holds cursor movements. Errors are shown even with --quiet. Both threads
// use it: the worker thread shows its messages through the prompter.
class Console {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    // `columns` bounds the progress line on a terminal (0: not a terminal). `now` times the
    // updates for the upload's rate.
    Console(std::FILE* stream, int columns, bool quiet, Now now = std::chrono::steady_clock::now);
    // A console on standard error, with the terminal's width when it is one.
    static Console ForStandardError(bool quiet);

    // The worker's state during a command.
    void Show(const TransferStatus& snapshot);
    // A status or note line (not shown with --quiet).
    void Info(const std::string& text);
    // A warning or error line, always shown.
    void Error(const std::string& text);
    // Lines that belong together, each shown as Error shows it, never with another thread's
    // lines in between.
    void ErrorLines(const std::vector<std::string>& lines);
    // Ends the progress line, so that what follows starts on a line of its own.
    void EndProgress();
    // A question on the terminal (the proxy's password) has it to itself: the progress line is
    // ended and none is drawn until ResumeProgress.
    void SuspendProgress();
    void ResumeProgress();

    // The progress line for `snapshot`, at most `columns` - 1 characters wide; a snapshot with a
    // run begins with the run's figures at `pace`.
    static std::string ProgressLine(const TransferStatus& snapshot, int columns,
                                    const TransferPace& pace = {});

private:
    // EndProgress with mutex_ held.
    void EndProgressLine();
    void WriteLine(const std::string& text);
    void Write(const std::string& text);

    std::FILE* stream_;
    const int columns_;
    const bool quiet_;
    const Now now_;
    std::mutex mutex_;
    TransferRate rate_;  // guarded by mutex_
    std::string lastStatus_;
    std::string progressLine_;  // what the terminal shows now; empty when nothing
    bool suspended_ = false;    // no progress line is drawn (a question has the terminal)
};

// `text` without the line ends it finishes with.
std::string_view WithoutLineEnds(std::string_view text);

// `text` fit for one line of a terminal: trailing line ends dropped, control characters (which
// could move the cursor or change the terminal's state) shown escaped (EscapeForTerminal).
std::string PrintableLine(const std::string& text);

}  // namespace vlm::cli
