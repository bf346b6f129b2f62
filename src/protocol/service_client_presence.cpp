#include <algorithm>
#include <cstdint>

#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/service_client.h"
#include "protocol/status_texts.h"
#include "protocol/wire_encoding.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

// "Replace": the stored file's id is the text between the first comma and the semicolon after
// it; without them the id stays empty and the file is sent as a plain replacement.
void TakeStoredFileId(std::string_view reply, CTransferWorker& worker) {
    const auto value = HeaderValue(reply, kFileHeader);
    if (!value) return;
    const size_t comma = value->find(',');
    if (comma == std::string_view::npos) return;
    const size_t semicolon = value->find(';', comma + 1);
    if (semicolon == std::string_view::npos) return;
    worker.serverFileId.assign(
        value->substr(comma + 1, semicolon - comma - 1).substr(0, kMaxServerFileId));
}

// Any other word: the value is digest "," count "," id ";" of the server's partial copy. False
// when it does not split that way; the fields taken before the fault keep their new values.
bool TakePartialCopy(std::string_view value, CTransferWorker& worker) {
    const size_t firstComma = value.find(',');
    if (firstComma == std::string_view::npos) return false;
    // A digest is exactly 16 bytes; anything else cannot be compared with ours.
    uint8_t decoded[128];
    if (Base64Decode(value.data(), firstComma, decoded, sizeof decoded) !=
        static_cast<int>(worker.digest.size()))
        return false;
    std::copy_n(decoded, worker.digest.size(), worker.digest.begin());

    const size_t secondComma = value.find(',', firstComma + 1);
    if (secondComma == std::string_view::npos) return false;
    const int64_t held = ParseLeadingDecimal(value.substr(firstComma + 1));
    worker.serverFileSize = static_cast<int32_t>(std::clamp<int64_t>(held, INT32_MIN, INT32_MAX));

    const size_t semicolon = value.find(';', secondComma + 1);
    if (semicolon == std::string_view::npos) return false;
    worker.serverFileId.assign(
        value.substr(secondComma + 1, semicolon - secondComma - 1).substr(0, kMaxServerFileId));
    return true;
}

}  // namespace

bool CServiceClient::TestAlreadyUploaded() {
    CTransferWorker& worker = *m_pWorker;
    const std::string digestText = EncodeDigest(worker.digest);
    SetStatus("Testing file " + worker.currentFileName.value_or("") + " already uploaded");
    worker.conclusionText.clear();

    std::string query, head;
    if (!EscapeFileName(query) || !ComposeRequestHead("HEAD", query, head)) return false;
    head += "Connection: Keep-Alive\r\n";
    head += "X-VLM-LUPIN: " + digestText + "," + std::to_string(worker.fileSize) + "\r\n";
    head += "X-VLM-BLACMANGE: " + HeaderSafe(worker.destFolderId.value_or("")) + "\r\n";
    head += "\r\n";
    if (!SendAll(head.data(), head.size())) return false;
    SetStatus(kStatusAwaitingReply);

    std::string reply;
    if (!ReadReplyHeader(reply, true)) return false;
    if (reply.starts_with(kServerErrorStatus)) {
        SetStatus(kStatusServerError);
        return false;
    }
    ScanClose(reply);
    ScanQuota(reply);
    if (!HeaderValue(reply, kConclusionHeader)) {
        SetStatus(kStatusInvalidResponse);
        return false;
    }
    ScanConclusion(reply);
    worker.serverFileId.clear();

    if (worker.conclusionText == "ItsHere") {
        worker.serverFileSize = worker.fileSize;
        worker.conclusionText.clear();
        return true;
    }
    if (worker.conclusionText == "NotHere") {
        worker.conclusionText.clear();
        return true;
    }
    if (worker.conclusionText == "Replace") {
        worker.conclusionText.clear();
        TakeStoredFileId(reply, worker);
        return true;
    }
    // A partial copy; without its description the file is simply sent as new.
    const auto value = HeaderValue(reply, kFileHeader);
    if (value && !TakePartialCopy(*value, worker)) {
        SetStatus(kStatusInvalidHeader);
        return false;
    }
    SetStatus(kStatusReplyReceived);
    return true;
}

}  // namespace vlm
