#include "ui_logic/results_log.h"

#include <cerrno>
#include <ctime>

#include "platform/file_stream.h"
#include "platform/path_util.h"
#include "platform/stream_write.h"
#include "platform/user_folders.h"

namespace vlm {

std::string DefaultResultsLogPath() { return JoinPath(DataFolder(), kResultsLogName); }

std::string FormatTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    if (!::asctime_r(&local, text)) return {};
    std::string stamp(text);
    while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == '\r')) stamp.pop_back();
    return stamp;
}

int ResultsLog::Open(const std::string& path) {
    Close();
    writeError_ = 0;
    if (const auto slash = path.rfind(kPathSeparator); slash != std::string::npos && slash > 0) {
        if (int err = EnsureFolder(path.substr(0, slash)); err != 0) return err;
    }
    file_ = OpenFileStream(path, "w");
    return file_ ? 0 : errno;
}

bool ResultsLog::Write(const std::string& text) {
    errno = 0;
    if (WriteAndFlush(file_, text)) return true;
    if (file_ && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
    return false;
}

void ResultsLog::Close() {
    if (!file_) return;
    // The worker's lines went through the same stream: its error flag has seen them.
    errno = 0;
    const bool lost = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    if ((lost || !closed) && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
}

}  // namespace vlm
