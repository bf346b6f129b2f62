/*
 * Asks the server whether it already holds the client's current file and turns the answer into the
 * shared FileRecord. It then builds the header lines that later requests carry: the upload
 * restart, the download restart and the replace line. BuildRestartHeader reads serverFileSize,
 * serverFileId and digest, which TestAlreadyUploaded's verdict can set. Each member works on the
 * record taken by reference from client.File() at construction, so each call acts on whatever file
 * the client describes at that moment.
 */
#include "protocol/presence_exchange.h"

#include <algorithm>
#include <cstdint>

#include "platform/file_content.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/header_values.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"
#include "protocol/stored_file_fields.h"
#include "protocol/wire_encoding.h"

namespace vlm {
namespace {

// "Replace": the stored file's id is the text between the first comma and the semicolon after
// it; without them the id stays empty and the file is sent as a plain replacement.
void TakeStoredFileId(std::string_view reply, FileRecord& file) {
    const auto value = HeaderValue(reply, kFileHeader);
    if (!value) return;
    const size_t comma = value->find(',');
    if (comma == std::string_view::npos) return;
    const size_t semicolon = value->find(';', comma + 1);
    if (semicolon == std::string_view::npos) return;
    // Kept to kMaxServerFileId characters: "x,17;" gives "17", and a longer id keeps only its
    // first 15.
    file.serverFileId.assign(
        value->substr(comma + 1, semicolon - comma - 1).substr(0, kMaxServerFileId));
}

}  // namespace

PresenceExchange::PresenceExchange(CServiceClient& client)
    : client_(client), file_(client.File()) {}

bool PresenceExchange::TestAlreadyUploaded() {
    client_.SetStatus("Testing file " + file_.currentFileName.value_or("") + " already uploaded");
    // Cleared first, so an exchange that fails leaves no verdict from the file before.
    file_.conclusionText.clear();
    file_.presence = PresenceAnswer::kNone;

    std::string query;
    if (!client_.EscapeFileName(query)) return false;
    // The question carries the local file's digest and size as "digest,size"; the folder id is
    // made header-safe, and an absent one is sent empty.
    const std::string lines =
        std::string(kKeepAliveLine) + "\r\n" +
        HeaderLine(kFileHeader, FormatPresenceQuestion(file_.digest, file_.fileSize)) +
        HeaderLine(kFolderIdHeader, HeaderSafe(file_.destFolderId.value_or("")));
    std::string reply;
    if (!client_.Exchange("HEAD", query, lines, reply, [this] {
            client_.SetStatus(kStatusAwaitingReply);
            return true;
        }))
        return false;
    if (reply.starts_with(kServerErrorStatus)) {
        client_.SetStatus(kStatusServerError);
        return false;
    }
    client_.ScanClose(reply);
    client_.ScanQuota(reply);
    if (!HeaderValue(reply, kConclusionHeader)) {
        client_.SetStatus(kStatusInvalidResponse);
        return false;
    }
    client_.ScanConclusion(reply);
    // Cleared before the verdict is read, so only "Replace" or a partial description leaves an id
    // behind.
    file_.serverFileId.clear();
    // A server too busy to look has answered nothing about the file.
    if (client_.PushedBack()) {
        client_.SetStatus(file_.conclusionText);
        return false;
    }

    if (file_.conclusionText == "ItsHere") {
        // The server holds the whole file, so its held size is the local size.
        file_.serverFileSize = file_.fileSize;
        file_.conclusionText.clear();
        file_.presence = PresenceAnswer::kStored;
        return true;
    }
    if (file_.conclusionText == "NotHere") {
        file_.conclusionText.clear();
        file_.presence = PresenceAnswer::kAbsent;
        return true;
    }
    if (file_.conclusionText == "Replace") {
        file_.conclusionText.clear();
        TakeStoredFileId(reply, file_);
        file_.presence = PresenceAnswer::kReplace;
        return true;
    }
    // A partial copy; without its description the file is simply sent as new.
    const auto value = HeaderValue(reply, kFileHeader);
    if (value && TakeStoredFileFields(*value, file_) == std::string_view::npos) {
        client_.SetStatus(kStatusInvalidHeader);
        return false;
    }
    file_.presence = PresenceAnswer::kPartial;
    client_.SetStatus(kStatusReplyReceived);
    return true;
}

bool PresenceExchange::HoldsPartToResume() const {
    // A server holding 1000 bytes of a 5000-byte file gives true; holding 0 or 6000 bytes gives
    // false.
    return file_.serverFileSize > 0 && file_.serverFileSize <= file_.fileSize;
}

bool PresenceExchange::BuildRestartHeader(const FileContent& content, std::string& out) {
    // Out of range, the offset becomes 0, so the restart line asks for the upload from the start.
    if (file_.serverFileSize < 0 || file_.serverFileSize > content.Size()) {
        // A held part that cannot lie inside this file never matches it.
        file_.serverFileSize = 0;
    } else {
        Md5Digest local;
        // The whole file's digest is known from its presence test.
        if (file_.localDigest && file_.serverFileSize == file_.fileSize) {
            local = *file_.localDigest;
        } else if (const int error = DigestContentPrefix(content, file_.serverFileSize, local,
                                                         &client_.Context().cancelled);
                   error != 0) {
            return client_.FailRead(error);
        }
        // A held part whose digest differs from file_.digest is not this file's. With 1000 bytes
        // held and a match, the line is "1000,17;"; without a match it is "0,17;".
        if (local != file_.digest) file_.serverFileSize = 0;
    }
    out = HeaderLine(kRestartHeader,
                     FormatOffsetAndId(file_.serverFileSize, HeaderSafe(file_.serverFileId)));
    return true;
}

bool PresenceExchange::BuildRestart2Header(const FileContent& content, std::string& out,
                                           bool& matches) {
    matches = false;
    // Unlike in BuildRestartHeader, a size outside the content fails the call, reported as a
    // shrunk content.
    if (file_.serverFileSize < 0 || file_.serverFileSize > content.Size())
        return client_.FailRead(kContentShrunk);
    Md5Digest local;
    if (const int error = DigestContentPrefix(content, file_.serverFileSize, local); error != 0)
        return client_.FailRead(error);
    // The line carries the local prefix's digest, whatever `matches` says.
    matches = local == file_.digest;
    out = HeaderLine(kDownloadRestartHeader,
                     FormatFileFields(local, file_.serverFileSize, HeaderSafe(file_.serverFileId)));
    return true;
}

bool PresenceExchange::BuildReplaceHeader(std::string& out) {
    // Always offset 0 with the stored file's id; an empty id gives "0,;".
    out = HeaderLine(kFileHeader, FormatOffsetAndId(0, HeaderSafe(file_.serverFileId)));
    return true;
}

}  // namespace vlm
