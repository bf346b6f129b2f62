#include "ui_logic/results_log.h"

#include <cerrno>
#include <ctime>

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
    if (const auto slash = path.rfind(kPathSeparator); slash != std::string::npos && slash > 0) {
        if (int err = EnsureFolder(path.substr(0, slash)); err != 0) return err;
    }
    file_ = std::fopen(path.c_str(), "w");
    return file_ ? 0 : errno;
}

bool ResultsLog::Write(const std::string& text) { return WriteAndFlush(file_, text); }

void ResultsLog::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace vlm
