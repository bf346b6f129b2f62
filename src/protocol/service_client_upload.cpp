#include <algorithm>

#include "platform/file_content.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/header_values.h"
#include "protocol/service_client.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"

namespace vlm {
bool CServiceClient::PutFile(const FileContent& content) {
    if (context_.cancelled) {
        m_dwFlags |= FLAG_CLOSE;
        return true;
    }
    if (!CheckUploadSize(content.Size())) return false;
    // The size was taken before this content was opened; a file that has shrunk since cannot
    // deliver the body its Content-Length would promise.
    if (file_.fileSize < 0 || file_.fileSize > content.Size()) return FailRead(kContentShrunk);
    context_.sink.Update([this](ExchangeStatus& status) {
        status.progressTotal = static_cast<int32_t>(
            (int64_t{file_.fileSize} + UPLOAD_BLOCK_SIZE - 1) / UPLOAD_BLOCK_SIZE);
    });
    file_.conclusionText.clear();
    std::string query;
    if (!EscapeFileName(query)) return false;

    std::string resumeLine;
    int32_t offset = 0;
    // A partial copy as long as the file is completed too: it is not a stored file until the
    // server has been told it is whole.
    if (HoldsPartToResume()) {
        if (!BuildRestartHeader(content, resumeLine)) return false;
        offset = file_.serverFileSize;
    } else if (!file_.serverFileId.empty()) {
        BuildReplaceHeader(resumeLine);
    }

    const std::string lines =
        HeaderLine(kContentLengthHeader, std::to_string(file_.fileSize - offset)) +
        HeaderLine(kFolderIdHeader, HeaderSafe(file_.destFolderId.value_or(""))) + resumeLine;
    std::string reply;
    if (!Exchange("PUT", query, lines, reply, [&] {
            context_.sink.Update([offset](ExchangeStatus& status) {
                status.progressDone = offset / UPLOAD_BLOCK_SIZE;
            });
            return SendBody(content, offset);
        }))
        return false;
    ScanClose(reply);
    ScanConclusion(reply);
    if (file_.conclusionText.find("Error") != std::string::npos) {
        m_dwFlags |= FLAG_CLOSE;
        return false;
    }
    // Only the server says "stored" with a success status; anything else in its place (a
    // proxy's error page, a reply that is not HTTP at all) has stored nothing.
    if (!IsSuccessStatus(reply)) {
        m_dwFlags |= FLAG_CLOSE;
        SetStatus(kStatusServerError);
        return false;
    }
    ScanQuota(reply);
    // A reply body that cannot be delivered properly only costs the connection (FLAG_CLOSE and
    // a status are set).
    ReadReplyBody(reply, kMaxReplyBody);
    // The service may confirm without a conclusion, but a reply with none of its own lines may
    // be anyone's page (a captive portal's, a proxy's): the service is asked whether it holds
    // the file before it counts.
    if (!HasHeaderLineStarting(reply, kServiceHeaderPrefix) && !ConfirmStored(content))
        return false;
    CountUploaded();
    file_.serverFileId.clear();
    return true;
}

bool CServiceClient::ConfirmStored(const FileContent& content) {
    // The presence test describes the whole file; `digest` may hold a partial copy's.
    if (file_.localDigest) {
        file_.digest = *file_.localDigest;
    } else if (const int error =
                   DigestContentPrefix(content, file_.fileSize, file_.digest, &context_.cancelled);
               error != 0) {
        return FailRead(error);
    }
    file_.localDigest = file_.digest;
    // The presence test forgets what the upload replaced, which decides how it is counted.
    const std::string replaced = file_.serverFileId;
    CloseIfAsked();
    const bool stored =
        EnsureConnected() && TestAlreadyUploaded() && file_.presence == PresenceAnswer::kStored;
    file_.serverFileId = replaced;
    if (stored || context_.cancelled) return stored;
    m_dwFlags |= FLAG_CLOSE;
    return Fault(FileFault::kNotConfirmed);
}

bool CServiceClient::HoldsPartToResume() const {
    return file_.serverFileSize > 0 && file_.serverFileSize <= file_.fileSize;
}

void CServiceClient::CountUploaded() {
    context_.sink.Update([updated = !file_.serverFileId.empty()](ExchangeStatus& status) {
        if (updated) {
            ++status.updatedCount;
            ++status.folderUpdatedCount;
        } else {
            ++status.newCount;
        }
    });
}

bool CServiceClient::SendBody(const FileContent& content, int64_t offset) {
    const int64_t end = file_.fileSize;
    uint8_t block[UPLOAD_BLOCK_SIZE];
    // Once the head is out the server expects the whole body: a file that cannot be read to
    // its end leaves the connection unusable.
    const auto readFailed = [&](int error) {
        m_dwFlags |= FLAG_CLOSE;
        return FailRead(error);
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
        if (sent) context_.sink.BlockSent(offset + UPLOAD_BLOCK_SIZE);
        if (context_.cancelled) {
            m_dwFlags |= FLAG_CLOSE;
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
    if (context_.cancelled) m_dwFlags |= FLAG_CLOSE;
    return false;
}

bool CServiceClient::SendPaced(const uint8_t* data, size_t length) {
    const size_t piece = context_.pacer.PieceSize();
    for (size_t at = 0; at < length; at += piece) {
        const size_t size = std::min(piece, length - at);
        if (const auto wait = context_.pacer.Reserve(size); wait.count() > 0) {
            if (!m_pSocket) return false;
            if (!m_pSocket->Flush()) return SendFailed();
            if (!context_.pacer.Wait(wait, context_.cancelled)) return false;
        }
        if (!SendAll(data + at, size)) return false;
    }
    return true;
}

bool CServiceClient::BuildRestartHeader(const FileContent& content, std::string& out) {
    if (file_.serverFileSize < 0 || file_.serverFileSize > content.Size()) {
        // A held part that cannot lie inside this file never matches it.
        file_.serverFileSize = 0;
    } else {
        Md5Digest local;
        // The whole file's digest is known from its presence test.
        if (file_.localDigest && file_.serverFileSize == file_.fileSize) {
            local = *file_.localDigest;
        } else if (const int error = DigestContentPrefix(content, file_.serverFileSize, local,
                                                         &context_.cancelled);
                   error != 0) {
            return FailRead(error);
        }
        if (local != file_.digest) file_.serverFileSize = 0;
    }
    out = HeaderLine(kRestartHeader,
                     FormatOffsetAndId(file_.serverFileSize, HeaderSafe(file_.serverFileId)));
    return true;
}

bool CServiceClient::BuildRestart2Header(const FileContent& content, std::string& out,
                                         bool& matches) {
    matches = false;
    if (file_.serverFileSize < 0 || file_.serverFileSize > content.Size())
        return FailRead(kContentShrunk);
    Md5Digest local;
    if (const int error = DigestContentPrefix(content, file_.serverFileSize, local); error != 0)
        return FailRead(error);
    matches = local == file_.digest;
    out = HeaderLine(kDownloadRestartHeader,
                     FormatFileFields(local, file_.serverFileSize, HeaderSafe(file_.serverFileId)));
    return true;
}

bool CServiceClient::BuildReplaceHeader(std::string& out) {
    out = HeaderLine(kFileHeader, FormatOffsetAndId(0, HeaderSafe(file_.serverFileId)));
    return true;
}

}  // namespace vlm
