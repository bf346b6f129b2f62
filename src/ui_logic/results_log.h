#pragma once

#include <cstdio>
#include <string>

namespace vlm {

inline constexpr const char* kResultsLogName = "UploadManager-Results.txt";

// The default place of the results log: in the program's output folder (see OutputFolder).
std::string DefaultResultsLogPath();

// The current local time as the C library's calendar text without its line end, e.g.
// "Mon Aug 21 14:42:18 2006" (24 characters, English names whatever the locale).
std::string FormatTimestamp();

// The results log of one upload, created afresh. Both the dialog and the worker thread write
// it; every write is one whole line, flushed at once.
class ResultsLog {
public:
    ResultsLog() = default;
    ~ResultsLog() { Close(); }
    ResultsLog(const ResultsLog&) = delete;
    ResultsLog& operator=(const ResultsLog&) = delete;

    // Creates (truncates) the file, creating its folder when needed. Returns 0 or the system
    // error code (SystemErrorText says it).
    int Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    std::FILE* Stream() const { return file_; }
    // Writes `text` verbatim and flushes. False when the log is closed or the write failed.
    bool Write(const std::string& text);
    void Close();
    // The system error code of the first write to the log that failed (a full disk), counting
    // the lines the worker wrote to Stream() and the final flush at Close; 0 while every line
    // went out.
    int WriteError() const { return writeError_; }

private:
    std::FILE* file_ = nullptr;
    int writeError_ = 0;
};

}  // namespace vlm
