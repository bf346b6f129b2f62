#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/deployment_settings.h"
#include "platform/file_reader.h"
#include "protocol/header_fields.h"
#include "protocol/service_client.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"

namespace vlm {
namespace {

constexpr size_t kDownloadBlock = 1024;
constexpr size_t kVersionFileLimit = 2047;
constexpr std::string_view kOkStatus = "HTTP/1.1 200";
constexpr std::string_view kHelpFileName = "vellumhelp-" VLM_VERSION_TEXT ".chm";
// The version check only adds a note to the login dialog: it never keeps the user waiting long.
constexpr auto kQuickLookTimeout = std::chrono::milliseconds(5000);

int32_t Blocks(int64_t bytes) {
    return static_cast<int32_t>((bytes + kDownloadBlock - 1) / kDownloadBlock);
}

// Writes all of `data`; false on a write error.
bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// "major.minor.build note": each number is taken when its separator is found; parsing stops at
// the first missing separator and the fields after it keep their values.
void ParseVersionFile(std::string_view text, int32_t& versionMajor, int32_t& versionMinor,
                      int32_t& versionBuild, std::optional<std::string>& versionNote) {
    const size_t firstDot = text.find('.');
    if (firstDot == std::string_view::npos) return;
    versionMajor = static_cast<int32_t>(ParseLeadingDecimal(text.substr(0, firstDot)));
    const size_t secondDot = text.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos) return;
    versionMinor = static_cast<int32_t>(
        ParseLeadingDecimal(text.substr(firstDot + 1, secondDot - firstDot - 1)));
    const size_t blank = text.find(' ', secondDot + 1);
    if (blank == std::string_view::npos) return;
    versionBuild = static_cast<int32_t>(
        ParseLeadingDecimal(text.substr(secondDot + 1, blank - secondDot - 1)));
    versionNote = std::string(text.substr(blank + 1));
}

}  // namespace

bool CServiceClient::ReadBodyLength(std::string_view reply, std::optional<int64_t>& length) {
    length.reset();
    const auto value = HeaderValue(reply, kContentLengthHeader);
    if (!value) return true;
    length = ParseContentLength(*value);
    if (length && *length <= kMaxUploadFileSize) return true;
    m_dwFlags |= FLAG_CLOSE;
    SetStatus(kStatusInvalidHeader);
    return false;
}

void CServiceClient::AddProgressSteps(int32_t steps) {
    context_.sink.Update([steps](ExchangeStatus& status) { status.progressDone += steps; });
}

void CServiceClient::StartProgress(int64_t bytes, std::string_view status) {
    file_.fileSize = static_cast<int32_t>(bytes);
    context_.sink.Update([&](ExchangeStatus& state) {
        state.progressTotal = Blocks(bytes);
        state.statusText = status;
    });
}

CServiceClient::BodyCopy CServiceClient::CopyBodyToFile(int fd, int64_t length,
                                                        bool countPartialBlock) {
    char block[kDownloadBlock];
    while (length > 0) {
        const auto want = static_cast<size_t>(std::min<int64_t>(length, kDownloadBlock));
        size_t got = 0;
        while (got < want) {
            const ssize_t more = Receive(block + got, want - got);
            if (more <= 0) break;
            got += static_cast<size_t>(more);
        }
        if (got > 0 && !WriteAll(fd, block, got)) return BodyCopy::kWriteFailed;
        if (got == kDownloadBlock || (got > 0 && countPartialBlock)) AddProgressSteps(1);
        if (got < want) return BodyCopy::kCut;
        length -= static_cast<int64_t>(got);
    }
    return BodyCopy::kComplete;
}

bool CServiceClient::DownloadFile(const std::string& downloadPath) {
    const std::string& path = downloadPath;
    const std::string name = file_.currentFileName.value_or("");
    file_.fileSize = 0;
    file_.serverFileSize = 0;
    context_.sink.Update([](ExchangeStatus& status) {
        ++status.filesProcessed;
        status.progressDone = status.progressTotal = 0;
    });
    SetStatus("Accessing file " + path);
    if (!EnsureConnected()) return false;

    // A local copy that is already there is either complete or the start to resume from.
    std::string restartLine;
    int openError = 0;
    if (auto local = FileReader::Open(path, openError)) {
        if (local->Size() > kMaxUploadFileSize)
            return FailFile("Unable to open file " + name + " " + std::to_string(EFBIG) + "\n");
        file_.serverFileSize = static_cast<int32_t>(local->Size());
        if (file_.serverFileSize > 0) {
            bool complete = false;
            if (!BuildRestart2Header(*local, restartLine, complete)) return false;
            if (complete) {
                context_.sink.Update([](ExchangeStatus& status) { ++status.matchedCount; });
                return true;
            }
        }
    } else if (openError != ENOENT) {
        return FailFile("Unable to open file " + name + " " + std::to_string(openError) + "\n");
    }

    file_.conclusionText.clear();
    std::string fileLine;
    BuildReplaceHeader(fileLine);
    std::string reply;
    if (!Exchange("GET", "DownLoad", fileLine + restartLine, reply)) return false;
    ScanReplyHeader(reply);
    const bool resumed = HeaderValue(reply, kRestartHeader).has_value();
    file_.responseBody.reset();

    std::optional<int64_t> length;
    if (!ReadBodyLength(reply, length)) return false;
    if (length) {
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (resumed ? O_APPEND : O_TRUNC);
        const int fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0) {
            const int error = errno;
            Disconnect();
            return FailFile("Unable to write file " + path + " " + std::to_string(error) + "\n");
        }
        StartProgress(*length, "Downloading File");
        const BodyCopy copied = CopyBodyToFile(fd, *length, false);
        const bool closed = ::close(fd) == 0;
        // What arrived stays on disk, so the next download resumes after it; but a cut or
        // unwritten body is a failed download, not a new file.
        if (copied != BodyCopy::kComplete || !closed) {
            m_dwFlags |= FLAG_CLOSE;
            Disconnect();
            if (copied == BodyCopy::kCut) {
                SetDomainStatus(kStatusIncompleteReplyFrom);
                return false;
            }
            return FailFile("Unable to write file " + path + "\n");
        }
        context_.sink.Update([resumed](ExchangeStatus& status) {
            ++(resumed ? status.updatedCount : status.newCount);
        });
    }
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    return true;
}

bool CServiceClient::RequestWebFile(std::string_view fileName, std::string& reply, bool quick) {
    context_.sink.Update(
        [](ExchangeStatus& status) { status.progressDone = status.progressTotal = 0; });
    const auto timeout =
        quick ? std::min(context_.receiveTimeout, kQuickLookTimeout) : context_.receiveTimeout;
    if (!(m_dwFlags & FLAG_CONNECTED) &&
        !OpenConnection(context_.settings.webHost, timeout, !quick))
        return false;
    file_.conclusionText.clear();
    const std::string head = "GET /uploadmanager/" + std::string(fileName) +
                             " HTTP/1.1\r\nHost: " + HostLineOf(context_.settings.webHost) +
                             "\r\n" + std::string(kUserAgentLine) + "\r\n\r\n";
    SendAll(head.data(), head.size());
    if (!ReadReplyHeader(reply, false)) return false;
    ScanClose(reply);
    if (!reply.starts_with(kOkStatus)) {
        SetStatus(kStatusServerError);
        Disconnect();
        return false;
    }
    return true;
}

bool CServiceClient::GetVersionFile(int32_t& versionMajor, int32_t& versionMinor,
                                    int32_t& versionBuild,
                                    std::optional<std::string>& versionNote) {
    std::string reply;
    if (!RequestWebFile("version.txt", reply, true)) return false;
    std::optional<int64_t> length;
    if (!ReadBodyLength(reply, length)) {
        Disconnect();
        return false;
    }
    if (length) {
        StartProgress(0, "Downloading Version File");
        std::string text;
        for (int64_t left = *length; left > 0; --left) {
            char c;
            // A cut version text could name a release that does not exist.
            if (Receive(&c, 1) != 1) {
                SetDomainStatus(kStatusIncompleteReplyFrom);
                Disconnect();
                return false;
            }
            if (text.size() < kVersionFileLimit) text.push_back(c);
        }
        ParseVersionFile(text, versionMajor, versionMinor, versionBuild, versionNote);
    }
    Disconnect();
    return true;
}

bool CServiceClient::GetHelpFile(const std::string& helpFilePath) {
    std::string reply;
    if (!RequestWebFile(kHelpFileName, reply, false)) return false;
    std::optional<int64_t> length;
    if (!ReadBodyLength(reply, length)) {
        Disconnect();
        return false;
    }
    if (length) {
        // The help file is written beside its final name and renamed when complete: a cut
        // download must not leave a broken help file that looks present.
        const std::string& path = helpFilePath;
        const std::string partial = path + ".part";
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            Disconnect();
            return false;
        }
        StartProgress(*length, "Downloading Help File");
        bool ok = CopyBodyToFile(fd, *length, true) == BodyCopy::kComplete;
        ok = ::close(fd) == 0 && ok;
        if (ok) ok = std::rename(partial.c_str(), path.c_str()) == 0;
        if (!ok) {
            std::remove(partial.c_str());
            Disconnect();
            return false;
        }
    }
    Disconnect();
    return true;
}

bool CServiceClient::FetchWebFile(const std::function<bool()>& download) {
    if (m_pSocket) Disconnect();
    SetStatus("Getting Help File");
    download();
    SetStatus("Get Help File Complete");
    return true;
}

bool CServiceClient::FetchHelpFile(const std::string& helpFilePath) {
    return FetchWebFile([&] { return GetHelpFile(helpFilePath); });
}

bool CServiceClient::FetchVersionFile(int32_t& versionMajor, int32_t& versionMinor,
                                      int32_t& versionBuild,
                                      std::optional<std::string>& versionNote) {
    return FetchWebFile(
        [&] { return GetVersionFile(versionMajor, versionMinor, versionBuild, versionNote); });
}

}  // namespace vlm
