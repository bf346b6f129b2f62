#include "protocol/download_exchange.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/file_reader.h"
#include "platform/path_util.h"
#include "platform/replacement_file.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"

namespace vlm {
namespace {

constexpr char kPartialSuffix[] = ".vlmpart";
// How much of the target's name its partial copy's name keeps: room for the dot, the id and the
// suffix within the 255 bytes of a file name.
constexpr size_t kPartialNameLeafKept = 200;
// Enough of a refusing reply's status line to say what answered.
constexpr size_t kStatusLineShown = 80;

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

}  // namespace

DownloadExchange::DownloadExchange(CServiceClient& client)
    : client_(client), file_(client.File()), presence_(client) {}

bool DownloadExchange::DownloadFailed(const std::string& text) {
    client_.SetStatus(text);
    return false;
}

bool DownloadExchange::DownloadReadFailed(int error) {
    if (error == ECANCELED) return false;
    const std::string name = file_.currentFileName.value_or("");
    if (error == kContentShrunk)
        return DownloadFailed("File " + name + " changed while it was read\n");
    return DownloadFailed("Unable to read file " + name + " " + std::to_string(error) + "\n");
}

std::string DownloadExchange::DownloadFailure(std::string_view problem) const {
    return "Unable to download file " + file_.currentFileName.value_or("") + ": " +
           std::string(problem) + "\n";
}

std::string DownloadExchange::DownloadReplyProblem(std::string_view reply, int64_t held,
                                                   int64_t rest) {
    // A refusal names its reason in the conclusion, whatever the status says.
    if (file_.conclusionText.find("Error") != std::string::npos) return file_.conclusionText;
    // A proxy's or a gateway's error page is no part of the file.
    if (!reply.starts_with(kOkStatus))
        return "the server answered " +
               PrintableName(
                   reply.substr(0, std::min(reply.find_first_of("\r\n"), kStatusLineShown)));
    std::optional<int64_t> length;
    if (!client_.ReadBodyLength(reply, length)) return "the reply's length is malformed";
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

bool DownloadExchange::DownloadFile(const std::string& downloadPath, bool replaceExisting) {
    const std::string& path = downloadPath;
    const std::string name = file_.currentFileName.value_or("");
    // The file information left the stored file's size here; from now on it is the size of the
    // partial copy.
    const int64_t storedSize = file_.serverFileSize;
    file_.fileSize = 0;
    file_.serverFileSize = 0;
    client_.Context().sink.Update([](ExchangeStatus& status) {
        ++status.filesProcessed;
        status.progressDone = status.progressTotal = 0;
    });
    client_.SetStatus("Accessing file " + path);
    if (!replaceExisting && PathTaken(path))
        return DownloadFailed(DownloadFailure(TakenProblem(path)));
    if (!client_.EnsureConnected()) return false;
    if (storedSize < 0) return DownloadFailed(DownloadFailure("its description gives no size"));

    // A file already at the target is the user's: left alone when it is the stored file, else
    // replaced only by a whole, checked download, never continued.
    int openError = 0;
    if (auto local = FileReader::Open(path, openError)) {
        if (local->Size() == storedSize) {
            Md5Digest held;
            if (const int error =
                    DigestContentPrefix(*local, storedSize, held, &client_.Context().cancelled);
                error != 0)
                return DownloadReadFailed(error);
            if (held == file_.digest) {
                client_.Context().sink.Update(
                    [](ExchangeStatus& status) { ++status.matchedCount; });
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

bool DownloadExchange::DownloadInto(ReplacementFile& partial, const std::string& path,
                                    int64_t storedSize, bool replaceExisting) {
    // Our own partial copy of this stored file goes on where it ends, when it can be part of it.
    std::string restartLine;
    const int64_t partialSize = partial.Size();
    if (partialSize > 0 && partialSize < storedSize) {
        file_.serverFileSize = static_cast<int32_t>(partialSize);
        bool whole = false;
        if (!presence_.BuildRestart2Header(partial, restartLine, whole)) return false;
    }

    file_.conclusionText.clear();
    std::string fileLine;
    presence_.BuildReplaceHeader(fileLine);
    std::string reply;
    if (!client_.Exchange("GET", "DownLoad", fileLine + restartLine, reply)) {
        client_.ExplainLostConnection();
        return false;
    }
    client_.ScanReplyHeader(reply);
    file_.responseBody.reset();
    const int64_t held = file_.serverFileSize;
    if (const std::string problem = DownloadReplyProblem(reply, held, storedSize - held);
        !problem.empty()) {
        // The body, if any, is not read: the connection no longer stands at a reply boundary.
        client_.Disconnect();
        return DownloadFailed(DownloadFailure(problem));
    }
    const bool resumed = HeaderValue(reply, kRestartHeader).has_value();
    const int64_t start = resumed ? held : 0;
    int writeError = partial.KeepFirst(start);
    if (writeError == 0) {
        client_.StartProgress(storedSize - start, "Downloading File");
        const CServiceClient::BodyCopy copied =
            client_.CopyBodyToFile(partial, storedSize - start, false, writeError);
        if (copied == CServiceClient::BodyCopy::kCut) {
            // What arrived stays in the partial copy, and the next download goes on from it.
            client_.Disconnect();
            client_.SetDomainStatus(kStatusIncompleteReplyFrom);
            return false;
        }
    }
    if (client_.m_dwFlags & CServiceClient::FLAG_CLOSE) client_.Disconnect();
    if (writeError != 0) {
        client_.Disconnect();
        partial.Discard();
        return DownloadFailed("Unable to write file " + path + " " + std::to_string(writeError) +
                              "\n");
    }

    Md5Digest received;
    if (const int error =
            DigestContentPrefix(partial, storedSize, received, &client_.Context().cancelled);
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
    client_.Context().sink.Update(
        [resumed](ExchangeStatus& status) { ++(resumed ? status.updatedCount : status.newCount); });
    return true;
}

}  // namespace vlm
