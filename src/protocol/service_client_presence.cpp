/*
 * Asks the service with a HEAD request whether it already holds the current file, identified by
 * its digest and size, and records the answer in file_.presence for the upload to act on.
 * TestAlreadyUploaded first clears the previous verdict, then rejects a server error or a reply
 * without a conclusion header before reading the conclusion text. "ItsHere", "NotHere" and
 * "Replace" map to stored, absent and replace. Any other conclusion counts as a partial copy,
 * described by the file header. For "Replace", TakeStoredFileId pulls the stored file's id out of
 * that same header.
 */
#include <algorithm>
#include <cstdint>

#include "protocol/header_fields.h"
#include "protocol/header_values.h"
#include "protocol/service_client.h"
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
    // For the value "x,abc;y" the comma is at 1 and the semicolon at 5, so substr(2, 3) yields
    // "abc", which is then cut to at most kMaxServerFileId characters.
    file.serverFileId.assign(
        value->substr(comma + 1, semicolon - comma - 1).substr(0, kMaxServerFileId));
}

}  // namespace

bool CServiceClient::TestAlreadyUploaded() {
    SetStatus("Testing file " + file_.currentFileName.value_or("") + " already uploaded");
    file_.conclusionText.clear();
    file_.presence = PresenceAnswer::kNone;

    std::string query;
    if (!EscapeFileName(query)) return false;
    const std::string lines =
        std::string(kKeepAliveLine) + "\r\n" +
        HeaderLine(kFileHeader, FormatPresenceQuestion(file_.digest, file_.fileSize)) +
        HeaderLine(kFolderIdHeader, HeaderSafe(file_.destFolderId.value_or("")));
    std::string reply;
    if (!Exchange("HEAD", query, lines, reply, [this] {
            SetStatus(kStatusAwaitingReply);
            return true;
        }))
        return false;
    // A server error ends the test before the reply's close or quota lines are scanned.
    if (reply.starts_with(kServerErrorStatus)) {
        SetStatus(kStatusServerError);
        return false;
    }
    ScanClose(reply);
    ScanQuota(reply);
    // The conclusion header is required; without it the reply cannot be sorted into any presence
    // answer.
    if (!HeaderValue(reply, kConclusionHeader)) {
        SetStatus(kStatusInvalidResponse);
        return false;
    }
    ScanConclusion(reply);
    // Cleared here so that only a "Replace" answer leaves an id behind for the upload.
    file_.serverFileId.clear();

    if (file_.conclusionText == "ItsHere") {
        // The held copy is whole, so its server size is the local size.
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
    // A file header whose fields cannot be parsed fails the test, while an absent header still
    // yields kPartial.
    if (value && TakeStoredFileFields(*value, file_) == std::string_view::npos) {
        SetStatus(kStatusInvalidHeader);
        return false;
    }
    file_.presence = PresenceAnswer::kPartial;
    SetStatus(kStatusReplyReceived);
    return true;
}

}  // namespace vlm
