#include "ui_logic/results_log.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/file_stream.h"
#include "platform/path_util.h"
#include "platform/stream_write.h"
#include "platform/user_folders.h"

namespace vlm {

std::string DefaultResultsLogPath() { return JoinPath(OutputFolder(), kResultsLogName); }

std::string FormatTimestamp() {
    // The C library's calendar text ("Sun Dec  3 09:05:07 2026"), in English whatever the
    // locale, as asctime writes it.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto now = LocalCalendarTime(static_cast<int64_t>(std::time(nullptr)));
    if (!now || now->tm_wday < 0 || now->tm_wday > 6 || now->tm_mon < 0 || now->tm_mon > 11)
        return {};
    const std::tm& local = *now;
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday],
                  kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  1900 + local.tm_year);
    return text;
}

int ResultsLog::Open(const std::string& path) {
    Close();
    writeError_ = 0;
    if (const std::string folder = PathFolder(path); folder != ".") {
        if (int err = EnsureFolder(folder); err != 0) return err;
    }
    ClearStreamError();
    // Binary: the log's lines end as written, the same bytes on every system.
    file_ = OpenFileStream(path, "wb");
    return file_ ? 0 : LastStreamError();
}

bool ResultsLog::Write(const std::string& text) {
    ClearStreamError();
    if (WriteAndFlush(file_, text)) return true;
    if (file_ && writeError_ == 0) writeError_ = LastStreamError();
    return false;
}

void ResultsLog::Close() {
    if (!file_) return;
    // The worker's lines went through the same stream: its error flag has seen them.
    ClearStreamError();
    const bool lost = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    if ((lost || !closed) && writeError_ == 0) writeError_ = LastStreamError();
    file_ = nullptr;
}

}  // namespace vlm
