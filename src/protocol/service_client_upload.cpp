#include <mutex>

#include "platform/file_content.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/service_client.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"
#include "worker/transfer_worker.h"

namespace vlm {

bool CServiceClient::PutFile(const FileContent& content) {
    CTransferWorker& worker = *m_pWorker;
    if (worker.cancelRequested) {
        m_dwFlags |= FLAG_CLOSE;
        return true;
    }
    if (!CheckUploadSize(content.Size())) return false;
    // The size was taken before this content was opened; a file that has shrunk since cannot
    // deliver the body its Content-Length would promise.
    if (worker.fileSize < 0 || worker.fileSize > content.Size()) return FailRead(kContentShrunk);
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        worker.progressTotal = static_cast<int32_t>(
            (int64_t{worker.fileSize} + UPLOAD_BLOCK_SIZE - 1) / UPLOAD_BLOCK_SIZE);
    }
    worker.conclusionText.clear();
    std::string query;
    if (!EscapeFileName(query)) return false;

    std::string resumeLine;
    int32_t offset = 0;
    // A partial copy as long as the file is completed too: it is not a stored file until the
    // server has been told it is whole.
    if (worker.serverFileSize > 0 && worker.serverFileSize <= worker.fileSize) {
        if (!BuildRestartHeader(content, resumeLine)) return false;
        offset = worker.serverFileSize;
    } else if (!worker.serverFileId.empty()) {
        BuildReplaceHeader(resumeLine);
    }

    std::string head;
    if (!ComposeRequestHead("PUT", query, head)) return false;
    head += HeaderLine(kContentLengthHeader, std::to_string(worker.fileSize - offset));
    head += HeaderLine(kFolderIdHeader, HeaderSafe(worker.destFolderId.value_or("")));
    head += resumeLine;
    head += "\r\n";
    std::string reply;
    if (!RoundTrip([&] {
            {
                std::lock_guard<std::mutex> guard(worker.lock);
                worker.progressDone = offset / UPLOAD_BLOCK_SIZE;
            }
            return SendAll(head.data(), head.size()) && SendBody(content, offset) &&
                   ReadReplyHeader(reply, true);
        }))
        return false;
    ScanClose(reply);
    ScanConclusion(reply);
    if (worker.conclusionText.find("Error") != std::string::npos) {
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
    // The server has stored the file; a reply body it cannot deliver properly only costs the
    // connection (FLAG_CLOSE and a status are set).
    ReadReplyBody(reply, kMaxReplyBody);
    CountUploaded();
    worker.serverFileId.clear();
    return true;
}

void CServiceClient::CountUploaded() {
    CTransferWorker& worker = *m_pWorker;
    std::lock_guard<std::mutex> guard(worker.lock);
    if (worker.serverFileId.empty()) {
        ++worker.newCount;
    } else {
        ++worker.updatedCount;
        ++worker.folderUpdatedCount;
    }
}

bool CServiceClient::SendBody(const FileContent& content, int64_t offset) {
    CTransferWorker& worker = *m_pWorker;
    const int64_t end = worker.fileSize;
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
        // A full block that cannot be sent ends the body; reading the reply then tells why.
        if (!SendAll(block, UPLOAD_BLOCK_SIZE)) return true;
        {
            std::lock_guard<std::mutex> guard(worker.lock);
            ++worker.progressDone;
        }
        if (worker.cancelRequested) {
            m_dwFlags |= FLAG_CLOSE;
            return false;
        }
    }
    const auto rest = static_cast<size_t>(end - offset);
    if (rest == 0) return true;
    if (const int error = content.ReadAt(offset, block, rest); error != 0) return readFailed(error);
    if (lastPieceChanged(end)) return readFailed(kContentShrunk);
    return SendAll(block, rest);
}

bool CServiceClient::BuildRestartHeader(const FileContent& content, std::string& out) {
    CTransferWorker& worker = *m_pWorker;
    if (worker.serverFileSize < 0 || worker.serverFileSize > content.Size()) {
        // A held part that cannot lie inside this file never matches it.
        worker.serverFileSize = 0;
    } else {
        Md5Digest local;
        // The whole file's digest is known from its presence test.
        if (localDigest_ && worker.serverFileSize == worker.fileSize) {
            local = *localDigest_;
        } else if (const int error = DigestContentPrefix(content, worker.serverFileSize, local,
                                                         &worker.cancelRequested);
                   error != 0) {
            return FailRead(error);
        }
        if (local != worker.digest) worker.serverFileSize = 0;
    }
    out = HeaderLine(kRestartHeader, std::to_string(worker.serverFileSize) + "," +
                                         HeaderSafe(worker.serverFileId) + ";");
    return true;
}

bool CServiceClient::BuildRestart2Header(const FileContent& content, std::string& out,
                                         bool& matches) {
    CTransferWorker& worker = *m_pWorker;
    matches = false;
    if (worker.serverFileSize < 0 || worker.serverFileSize > content.Size())
        return FailRead(kContentShrunk);
    Md5Digest local;
    if (const int error = DigestContentPrefix(content, worker.serverFileSize, local); error != 0)
        return FailRead(error);
    matches = local == worker.digest;
    out = HeaderLine(kDownloadRestartHeader, EncodeDigest(local) + "," +
                                                 std::to_string(worker.serverFileSize) + "," +
                                                 HeaderSafe(worker.serverFileId) + ";");
    return true;
}

bool CServiceClient::BuildReplaceHeader(std::string& out) {
    out = HeaderLine(kFileHeader, "0," + HeaderSafe(m_pWorker->serverFileId) + ";");
    return true;
}

}  // namespace vlm
