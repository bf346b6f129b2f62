#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/deployment_settings.h"
#include "platform/file_reader.h"
#include "platform/net/connection_deadline.h"
#include "platform/path_util.h"
#include "platform/replacement_file.h"
#include "protocol/file_digest.h"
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
constexpr char kPartialSuffix[] = ".vlmpart";
// How much of the target's name its partial copy's name keeps: room for the dot, the id and the
// suffix within the 255 bytes of a file name.
constexpr size_t kPartialNameLeafKept = 200;
// Enough of a refusing reply's status line to say what answered.
constexpr size_t kStatusLineShown = 80;

int32_t Blocks(int64_t bytes) {
    return static_cast<int32_t>((bytes + kDownloadBlock - 1) / kDownloadBlock);
}

// The hidden file beside `target` that a download of the stored file `fileId` grows in until it
// is whole and checked. Its name ties it to both, so it is never one of the user's files, and a
// later download of the same file to the same place goes on where it stopped.
std::string PartialDownloadPath(const std::string& target, std::string_view fileId) {
    std::string id(fileId);
    std::replace_if(
        id.begin(), id.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
        '_');
    const std::string leaf = PathLeaf(target).substr(0, kPartialNameLeafKept);
    return JoinPath(PathFolder(target), "." + leaf + "." + id + kPartialSuffix);
}

// Why a download that may replace nothing cannot go to `path`.
std::string TakenProblem(const std::string& path) {
    return path + " is there already; to replace it, give that file's path instead of its folder";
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

CServiceClient::BodyCopy CServiceClient::CopyBodyToFile(ReplacementFile& file, int64_t length,
                                                        bool countPartialBlock, int& writeError) {
    char block[kDownloadBlock];
    while (length > 0) {
        const auto want = static_cast<size_t>(std::min<int64_t>(length, kDownloadBlock));
        size_t got = 0;
        while (got < want) {
            const ssize_t more = Receive(block + got, want - got);
            if (more <= 0) break;
            got += static_cast<size_t>(more);
        }
        if (got > 0 && (writeError = file.Write(block, got)) != 0) return BodyCopy::kWriteFailed;
        if (got == kDownloadBlock || (got > 0 && countPartialBlock)) AddProgressSteps(1);
        if (got < want) return BodyCopy::kCut;
        length -= static_cast<int64_t>(got);
    }
    return BodyCopy::kComplete;
}

bool CServiceClient::DownloadFailed(const std::string& text) {
    SetStatus(text);
    return false;
}

bool CServiceClient::DownloadReadFailed(int error) {
    if (error == ECANCELED) return false;
    const std::string name = file_.currentFileName.value_or("");
    if (error == kContentShrunk)
        return DownloadFailed("File " + name + " changed while it was read\n");
    return DownloadFailed("Unable to read file " + name + " " + std::to_string(error) + "\n");
}

std::string CServiceClient::DownloadFailure(std::string_view problem) const {
    return "Unable to download file " + file_.currentFileName.value_or("") + ": " +
           std::string(problem) + "\n";
}

std::string CServiceClient::DownloadReplyProblem(std::string_view reply, int64_t held,
                                                 int64_t rest) {
    // A refusal names its reason in the conclusion, whatever the status says.
    if (file_.conclusionText.find("Error") != std::string::npos) return file_.conclusionText;
    // A proxy's or a gateway's error page is no part of the file.
    if (!reply.starts_with(kOkStatus))
        return "the server answered " +
               PrintableName(
                   reply.substr(0, std::min(reply.find_first_of("\r\n"), kStatusLineShown)));
    std::optional<int64_t> length;
    if (!ReadBodyLength(reply, length)) return "the reply's length is malformed";
    if (!length) return "the reply has no length";
    if (const auto restart = HeaderValue(reply, kRestartHeader)) {
        const int64_t offset = ParseLeadingDecimal(*restart);
        if (held == 0 || offset != held)
            return "the reply goes on at byte " + std::to_string(offset) + ", not at byte " +
                   std::to_string(held);
    } else {
        rest += held;
    }
    if (*length != rest)
        return "the reply holds " + std::to_string(*length) + " bytes, not " + std::to_string(rest);
    return {};
}

bool CServiceClient::DownloadFile(const std::string& downloadPath, bool replaceExisting) {
    const std::string& path = downloadPath;
    const std::string name = file_.currentFileName.value_or("");
    // The file information left the stored file's size here; from now on it is the size of the
    // partial copy.
    const int64_t storedSize = file_.serverFileSize;
    file_.fileSize = 0;
    file_.serverFileSize = 0;
    context_.sink.Update([](ExchangeStatus& status) {
        ++status.filesProcessed;
        status.progressDone = status.progressTotal = 0;
    });
    SetStatus("Accessing file " + path);
    if (!replaceExisting && PathTaken(path))
        return DownloadFailed(DownloadFailure(TakenProblem(path)));
    if (!EnsureConnected()) return false;
    if (storedSize < 0) return DownloadFailed(DownloadFailure("its description gives no size"));

    // A file already at the target is the user's: left alone when it is the stored file, else
    // replaced only by a whole, checked download, never continued.
    int openError = 0;
    if (auto local = FileReader::Open(path, openError)) {
        if (local->Size() == storedSize) {
            Md5Digest held;
            if (const int error =
                    DigestContentPrefix(*local, storedSize, held, &context_.cancelled);
                error != 0)
                return DownloadReadFailed(error);
            if (held == file_.digest) {
                context_.sink.Update([](ExchangeStatus& status) { ++status.matchedCount; });
                return true;
            }
        }
    } else if (openError != ENOENT) {
        return DownloadFailed("Unable to open file " + name + " " + std::to_string(openError) +
                              "\n");
    }

    auto partial = ReplacementFile::Open(PartialDownloadPath(path, file_.serverFileId), openError);
    if (!partial)
        return DownloadFailed("Unable to write file " + path + " " + std::to_string(openError) +
                              "\n");
    const bool done = DownloadInto(*partial, path, storedSize, replaceExisting);
    // A partial copy that never got a byte is of no use to a later download.
    if (!done && partial->Size() == 0) partial->Discard();
    return done;
}

bool CServiceClient::DownloadInto(ReplacementFile& partial, const std::string& path,
                                  int64_t storedSize, bool replaceExisting) {
    // Our own partial copy of this stored file goes on where it ends, when it can be part of it.
    std::string restartLine;
    const int64_t partialSize = partial.Size();
    if (partialSize > 0 && partialSize < storedSize) {
        file_.serverFileSize = static_cast<int32_t>(partialSize);
        bool whole = false;
        if (!BuildRestart2Header(partial, restartLine, whole)) return false;
    }

    file_.conclusionText.clear();
    std::string fileLine;
    BuildReplaceHeader(fileLine);
    std::string reply;
    if (!Exchange("GET", "DownLoad", fileLine + restartLine, reply)) {
        ExplainLostConnection();
        return false;
    }
    ScanReplyHeader(reply);
    file_.responseBody.reset();
    const int64_t held = file_.serverFileSize;
    if (const std::string problem = DownloadReplyProblem(reply, held, storedSize - held);
        !problem.empty()) {
        // The body, if any, is not read: the connection no longer stands at a reply boundary.
        Disconnect();
        return DownloadFailed(DownloadFailure(problem));
    }
    const bool resumed = HeaderValue(reply, kRestartHeader).has_value();
    const int64_t start = resumed ? held : 0;
    int writeError = partial.KeepFirst(start);
    if (writeError == 0) {
        StartProgress(storedSize - start, "Downloading File");
        const BodyCopy copied = CopyBodyToFile(partial, storedSize - start, false, writeError);
        if (copied == BodyCopy::kCut) {
            // What arrived stays in the partial copy, and the next download goes on from it.
            Disconnect();
            SetDomainStatus(kStatusIncompleteReplyFrom);
            return false;
        }
    }
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    if (writeError != 0) {
        Disconnect();
        partial.Discard();
        return DownloadFailed("Unable to write file " + path + " " + std::to_string(writeError) +
                              "\n");
    }

    Md5Digest received;
    if (const int error = DigestContentPrefix(partial, storedSize, received, &context_.cancelled);
        error != 0)
        return DownloadReadFailed(error);
    if (received != file_.digest) {
        partial.Discard();
        return DownloadFailed(DownloadFailure("the bytes received do not match the stored file"));
    }
    if (const int error = partial.Replace(path, replaceExisting); error != 0) {
        // Whole and checked, it waits for a download to a path that may replace what came.
        if (error == kTargetTakenError && !replaceExisting)
            return DownloadFailed(DownloadFailure(TakenProblem(path)));
        partial.Discard();
        return DownloadFailed("Unable to write file " + path + " " + std::to_string(error) + "\n");
    }
    context_.sink.Update(
        [resumed](ExchangeStatus& status) { ++(resumed ? status.updatedCount : status.newCount); });
    return true;
}

bool CServiceClient::ConnectWebHost(std::chrono::milliseconds timeout, bool askRetry) {
    context_.sink.Update(
        [](ExchangeStatus& status) { status.progressDone = status.progressTotal = 0; });
    return (m_dwFlags & FLAG_CONNECTED) ||
           OpenConnection(context_.session.settings.webHost, timeout, askRetry);
}

bool CServiceClient::RequestWebFile(std::string_view fileName, std::string& reply) {
    file_.conclusionText.clear();
    const std::string head =
        "GET " + ProxiedTargetStart() + "/uploadmanager/" + std::string(fileName) +
        " HTTP/1.1\r\nHost: " + HostLineOf(context_.session.settings.webHost) + "\r\n" +
        plainProxyCredentials_ + std::string(kUserAgentLine) + "\r\n\r\n";
    SendAll(head.data(), head.size());
    if (!ReadReplyHeader(reply, false)) return false;
    ScanClose(reply);
    if (!reply.starts_with(kOkStatus)) {
        SetStatus(kStatusServerError);
        return false;
    }
    return true;
}

bool CServiceClient::GetVersionFile(int32_t& versionMajor, int32_t& versionMinor,
                                    int32_t& versionBuild,
                                    std::optional<std::string>& versionNote) {
    // The whole look, from the connect to the last byte, keeps to one budget: a web host that
    // trickles its answer cannot hold back the login dialog's note.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min(context_.session.receiveTimeout, kQuickLookTimeout);
    const bool read = AnsweringProxyChallenge([&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!ConnectWebHost(std::max(left, std::chrono::milliseconds(1)), false)) return false;
        const ConnectionDeadline watch(*m_pSocket, deadline);
        return ReadVersionFile(versionMajor, versionMinor, versionBuild, versionNote);
    });
    Disconnect();
    return read;
}

bool CServiceClient::ReadVersionFile(int32_t& versionMajor, int32_t& versionMinor,
                                     int32_t& versionBuild,
                                     std::optional<std::string>& versionNote) {
    std::string reply;
    if (!RequestWebFile("version.txt", reply)) return false;
    std::optional<int64_t> length;
    if (!ReadBodyLength(reply, length)) return false;
    if (!length) return true;
    StartProgress(0, "Downloading Version File");
    // Only the start is kept, so only the start is read.
    std::string text(static_cast<size_t>(std::min<int64_t>(*length, kVersionFileLimit)), '\0');
    for (size_t got = 0; got < text.size();) {
        const ssize_t more = Receive(text.data() + got, text.size() - got);
        // A cut version text could name a release that does not exist.
        if (more <= 0) {
            SetDomainStatus(kStatusIncompleteReplyFrom);
            return false;
        }
        got += static_cast<size_t>(more);
    }
    ParseVersionFile(text, versionMajor, versionMinor, versionBuild, versionNote);
    return true;
}

bool CServiceClient::GetHelpFile(const std::string& helpFilePath) {
    const bool fetched = AnsweringProxyChallenge([&] {
        return ConnectWebHost(context_.session.receiveTimeout, true) && ReadHelpFile(helpFilePath);
    });
    Disconnect();
    return fetched;
}

bool CServiceClient::ReadHelpFile(const std::string& helpFilePath) {
    std::string reply;
    if (!RequestWebFile(kHelpFileName, reply)) return false;
    std::optional<int64_t> length;
    if (!ReadBodyLength(reply, length)) return false;
    if (!length) return true;
    // The help file is written beside its final name and put in place when complete: a cut
    // download must not leave a broken help file that looks present.
    const std::string& path = helpFilePath;
    int error = 0;
    auto partial = ReplacementFile::Open(path + ".part", error);
    if (!partial || partial->KeepFirst(0) != 0) return false;
    StartProgress(*length, "Downloading Help File");
    if (CopyBodyToFile(*partial, *length, true, error) == BodyCopy::kComplete &&
        partial->Replace(path) == 0)
        return true;
    partial->Discard();
    return false;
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
