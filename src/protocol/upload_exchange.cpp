#include "protocol/upload_exchange.h"

#include <algorithm>

#include "platform/file_content.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/header_values.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"

namespace vlm {

UploadExchange::UploadExchange(CServiceClient& client)
    : client_(client), file_(client.File()), presence_(client) {}

bool UploadExchange::PutFile(const FileContent& content) {
    if (client_.Context().cancelled) {
        client_.m_dwFlags |= CServiceClient::FLAG_CLOSE;
        return true;
    }
    if (!CheckUploadSize(content.Size())) return false;
    // The size was taken before this content was opened; a file that has shrunk since cannot
    // deliver the body its Content-Length would promise.
    if (file_.fileSize < 0 || file_.fileSize > content.Size())
        return client_.FailRead(kContentShrunk);
    client_.Context().sink.Update([this](ExchangeStatus& status) {
        status.progressTotal = static_cast<int32_t>(
            (int64_t{file_.fileSize} + UPLOAD_BLOCK_SIZE - 1) / UPLOAD_BLOCK_SIZE);
    });
    file_.conclusionText.clear();
    std::string query;
    if (!client_.EscapeFileName(query)) return false;

    std::string resumeLine;
    int32_t offset = 0;
    // A partial copy as long as the file is completed too: it is not a stored file until the
    // server has been told it is whole.
    if (presence_.HoldsPartToResume()) {
        if (!presence_.BuildRestartHeader(content, resumeLine)) return false;
        offset = file_.serverFileSize;
    } else if (!file_.serverFileId.empty()) {
        presence_.BuildReplaceHeader(resumeLine);
    }

    const std::string lines =
        HeaderLine(kContentLengthHeader, std::to_string(file_.fileSize - offset)) +
        HeaderLine(kFolderIdHeader, HeaderSafe(file_.destFolderId.value_or(""))) + resumeLine;
    std::string reply;
    if (!client_.Exchange("PUT", query, lines, reply, [&] {
            client_.Context().sink.Update([offset](ExchangeStatus& status) {
                status.progressDone = offset / UPLOAD_BLOCK_SIZE;
            });
            return SendBody(content, offset);
        }))
        return false;
    client_.ScanClose(reply);
    client_.ScanConclusion(reply);
    if (file_.conclusionText.find("Error") != std::string::npos) {
        client_.m_dwFlags |= CServiceClient::FLAG_CLOSE;
        return false;
    }
    // Only the server says "stored" with a success status; anything else in its place (a
    // proxy's error page, a reply that is not HTTP at all) has stored nothing.
    if (!IsSuccessStatus(reply)) {
        client_.m_dwFlags |= CServiceClient::FLAG_CLOSE;
        client_.SetStatus(kStatusServerError);
        return false;
    }
    client_.ScanQuota(reply);
    // A reply body that cannot be delivered properly only costs the connection
    // (CServiceClient::FLAG_CLOSE and a status are set).
    client_.ReadReplyBody(reply, kMaxReplyBody);
    // The service may confirm without a conclusion, but a reply with none of its own lines may
    // be anyone's page (a captive portal's, a proxy's): the service is asked whether it holds
    // the file before it counts.
    if (!HasHeaderLineStarting(reply, kServiceHeaderPrefix) && !ConfirmStored(content))
        return false;
    CountUploaded();
    file_.serverFileId.clear();
    return true;
}

bool UploadExchange::ConfirmStored(const FileContent& content) {
    // The presence test describes the whole file; `digest` may hold a partial copy's.
    if (file_.localDigest) {
        file_.digest = *file_.localDigest;
    } else if (const int error = DigestContentPrefix(content, file_.fileSize, file_.digest,
                                                     &client_.Context().cancelled);
               error != 0) {
        return client_.FailRead(error);
    }
    file_.localDigest = file_.digest;
    // The presence test forgets what the upload replaced, which decides how it is counted.
    const std::string replaced = file_.serverFileId;
    client_.CloseIfAsked();
    const bool stored = client_.EnsureConnected() && presence_.TestAlreadyUploaded() &&
                        file_.presence == PresenceAnswer::kStored;
    file_.serverFileId = replaced;
    if (stored || client_.Context().cancelled) return stored;
    client_.m_dwFlags |= CServiceClient::FLAG_CLOSE;
    return client_.Fault(FileFault::kNotConfirmed);
}

void UploadExchange::CountUploaded() {
    client_.Context().sink.Update([updated = !file_.serverFileId.empty()](ExchangeStatus& status) {
        if (updated) {
            ++status.updatedCount;
            ++status.folderUpdatedCount;
        } else {
            ++status.newCount;
        }
    });
}

bool UploadExchange::SendBody(const FileContent& content, int64_t offset) {
    const int64_t end = file_.fileSize;
    uint8_t block[UPLOAD_BLOCK_SIZE];
    // Once the head is out the server expects the whole body: a file that cannot be read to
    // its end leaves the connection unusable.
    const auto readFailed = [&](int error) {
        client_.m_dwFlags |= CServiceClient::FLAG_CLOSE;
        return client_.FailRead(error);
    };
    // The last bytes go out only while the file still has the size announced: a file that grew
    // or shrank under us must not complete as a stored copy of neither version.
    const auto lastPieceChanged = [&](int64_t pieceEnd) {
        return pieceEnd == end && content.Changed();
    };
    for (; end - offset >= UPLOAD_BLOCK_SIZE; offset += UPLOAD_BLOCK_SIZE) {
        if (const int error = content.ReadAt(offset, block, UPLOAD_BLOCK_SIZE); error != 0)
            return readFailed(error);
        if (lastPieceChanged(offset + UPLOAD_BLOCK_SIZE)) return readFailed(kContentShrunk);
        const bool sent = SendPaced(block, UPLOAD_BLOCK_SIZE);
        if (sent) client_.Context().sink.BlockSent(offset + UPLOAD_BLOCK_SIZE);
        if (client_.Context().cancelled) {
            client_.m_dwFlags |= CServiceClient::FLAG_CLOSE;
            return false;
        }
        // A full block that cannot be sent ends the body; reading the reply then tells why.
        if (!sent) return true;
    }
    const auto rest = static_cast<size_t>(end - offset);
    if (rest == 0) return true;
    if (const int error = content.ReadAt(offset, block, rest); error != 0) return readFailed(error);
    if (lastPieceChanged(end)) return readFailed(kContentShrunk);
    if (SendPaced(block, rest)) return true;
    if (client_.Context().cancelled) client_.m_dwFlags |= CServiceClient::FLAG_CLOSE;
    return false;
}

bool UploadExchange::SendPaced(const uint8_t* data, size_t length) {
    const size_t piece = client_.Context().pacer.PieceSize();
    for (size_t at = 0; at < length; at += piece) {
        const size_t size = std::min(piece, length - at);
        if (const auto wait = client_.Context().pacer.Reserve(size); wait.count() > 0) {
            if (!client_.m_pSocket) return false;
            if (!client_.m_pSocket->Flush()) return client_.SendFailed();
            if (!client_.Context().pacer.Wait(wait, client_.Context().cancelled)) return false;
        }
        if (!client_.SendAll(data + at, size)) return false;
    }
    return true;
}

bool UploadExchange::CheckUploadSize(int64_t size) {
    return size <= kMaxUploadFileSize || client_.Fault(FileFault::kTooLarge);
}

}  // namespace vlm
