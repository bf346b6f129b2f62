/*
 * Runs the client's query commands against the service: login check, folder lists, file info, log
 * writing, folder creation and folder file counts. Most go through QueryCommand, which connects,
 * sets a status and runs either RunQuery, a GET whose body is read, or RunInfoQuery, a HEAD with
 * no body, then calls ExplainLostConnection on failure. CreateFolder and GetFolderFileCount run
 * those same steps themselves. The verdict lands in file_.conclusionText and any body in
 * file_.responseBody, per-client state that the next request overwrites, so callers copy it out
 * right away. FolderHeaderLines builds the folder headers every query carries.
 */
#include <algorithm>
#include <cstdint>

#include "protocol/header_fields.h"
#include "protocol/service_client.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"
#include "protocol/stored_file_fields.h"

namespace vlm {

std::string CServiceClient::FolderHeaderLines(const ServerFolder& folder) {
    const std::string folderId = folder.destFolderId.value_or("");
    // An absent or empty folder id is sent as the literal "NO" rather than as an empty header
    // value.
    std::string lines = HeaderLine(kFolderIdHeader, folderId.empty() ? "NO" : HeaderSafe(folderId));
    if (folder.folderName) lines += HeaderLine(kFolderNameHeader, HeaderSafe(*folder.folderName));
    return lines;
}

bool CServiceClient::RunQuery(std::string_view command, const ServerFolder& folder,
                              const std::optional<std::string>& logText) {
    file_.conclusionText.clear();
    std::string lines = FolderHeaderLines(folder);
    // Only WriteLog passes log text; the other queries send the folder headers alone.
    if (logText) lines += HeaderLine(kLogTextHeader, HeaderSafe(*logText));
    std::string reply;
    if (!Exchange("GET", command, lines, reply)) return false;
    ScanReplyHeader(reply);
    // The body read is capped at kMaxReplyBody, and CloseIfAsked runs even when that read fails,
    // so a close the server asked for is still honored.
    const bool bodyRead = ReadReplyBody(reply, kMaxReplyBody);
    CloseIfAsked();
    return bodyRead;
}

bool CServiceClient::RunInfoQuery(std::string_view command, const ServerFolder& folder) {
    file_.conclusionText.clear();
    std::string fileLine;
    // Sends a file header with offset 0 and the current serverFileId, naming the file the info is
    // wanted for.
    BuildReplaceHeader(fileLine);
    std::string reply;
    // The final reply to a HEAD may come after interim ones, which describe nothing.
    if (!Exchange("HEAD", command, FolderHeaderLines(folder) + fileLine, reply,
                  [] { return true; }))
        return false;
    ScanReplyHeader(reply);
    // A HEAD reply has no body, so any body left from an earlier query is dropped.
    file_.responseBody.reset();
    CloseIfAsked();

    const auto value = HeaderValue(reply, kFileHeader);
    // A reply without a file header is still a success and leaves file_ unchanged.
    if (!value) return true;
    // The stored file's fields, then its name up to the end of the line.
    const size_t nameStart = TakeStoredFileFields(*value, file_);
    // npos means the fields did not parse; nameStart equal to the size means no name follows them.
    if (nameStart == std::string_view::npos || nameStart == value->size()) {
        SetStatus(kStatusInvalidHeader);
        return false;
    }
    file_.currentFileName = std::string(value->substr(nameStart));
    return true;
}

bool CServiceClient::QueryCommand(const std::string& before, std::string_view command,
                                  const ServerFolder& folder, bool headOnly,
                                  const std::string& after,
                                  const std::optional<std::string>& logText) {
    if (!EnsureConnected()) return false;
    SetStatus(before);
    // The server's verdict is in conclusionText. An exchange without a usable reply has left
    // its own status, and nothing it read may pass for a result.
    if (!(headOnly ? RunInfoQuery(command, folder) : RunQuery(command, folder, logText))) {
        ExplainLostConnection();
        return false;
    }
    SetStatus(after);
    return true;
}

// For example, "Getting folder list from " plus the configured service domain.
std::string CServiceClient::WithDomain(std::string_view literal) const {
    return std::string(literal) + context_.session.settings.serviceDomain;
}

bool CServiceClient::VerifyLogin(const ServerFolder& folder) {
    return QueryCommand("Verifying Login Id", "TestId", folder, false,
                        "Login Verification Complete");
}

bool CServiceClient::GetFolderList(const ServerFolder& folder,
                                   std::optional<std::string>& resultText) {
    if (!QueryCommand(WithDomain("Getting folder list from "), "FolderList", folder, false,
                      WithDomain("Folder list retrieved from ")))
        return false;
    resultText = file_.responseBody;
    return true;
}

bool CServiceClient::GetFolderFileList(const ServerFolder& folder,
                                       std::optional<std::string>& resultText) {
    if (!QueryCommand(WithDomain("Getting folder file list from "), "FolderFileList", folder, false,
                      WithDomain("Folder file list retrieved from ")))
        return false;
    resultText = file_.responseBody;
    return true;
}

bool CServiceClient::GetFileInfo(const ServerFolder& folder,
                                 std::optional<std::string>& resultText) {
    if (!QueryCommand(WithDomain("Getting file info from "), "FileInfo", folder, true,
                      WithDomain("File info retrieved from ")))
        return false;
    resultText = file_.responseBody;
    return true;
}

bool CServiceClient::WriteLog(const ServerFolder& folder, std::optional<std::string>& logText) {
    // The log text is reset whether or not the write succeeded.
    const bool connected = QueryCommand(WithDomain("Write Log "), "WTLG", folder, false,
                                        "Write Log complete", logText);
    logText.reset();
    return connected;
}

bool CServiceClient::CreateFolder(const ServerFolder& folder,
                                  std::optional<std::string>& createdFolderId) {
    // A header line cannot carry a line break: the folder would be created under another name.
    if (const std::string name = folder.folderName.value_or(""); !CanTravelInHeader(name)) {
        SetStatus("Unable to create folder " + PrintableName(name) +
                  ": its name holds a line break");
        return false;
    }
    if (!EnsureConnected()) return false;
    SetDomainStatus("Creating folder at ");
    if (!RunQuery("FolderCreate", folder)) {
        ExplainLostConnection();
        return false;
    }
    // No body means no id, and the status left by the query stands.
    if (!file_.responseBody) return false;
    std::string id = std::move(*file_.responseBody);
    file_.responseBody.reset();
    // Keeps only the first line; find_first_of returns npos when there is no break, and min then
    // keeps the whole text. "F12\r\nX" becomes "F12".
    id.resize(std::min(id.find_first_of("\r\n"), id.size()));
    // Without an id every later request would name no folder at all.
    if (id.empty()) {
        SetDomainStatus("Folder creation refused by ");
        return false;
    }
    createdFolderId = std::move(id);
    SetDomainStatus("Folder created at ");
    return true;
}

bool CServiceClient::GetFolderFileCount(const ServerFolder& folder, int32_t& serverFileCount) {
    if (!EnsureConnected()) return false;
    // The count and both folder counters are zeroed before the query, so a failed query reports
    // zero.
    serverFileCount = 0;
    context_.sink.Update(
        [](ExchangeStatus& status) { status.folderUpdatedCount = status.folderMatchedCount = 0; });
    SetDomainStatus("Getting folder file count from ");
    if (!RunQuery("FolderFileCount", folder)) {
        ExplainLostConnection();
        return false;
    }
    const std::string& conclusion = file_.conclusionText;
    if (conclusion.starts_with("OK,")) {
        // "OK,42" parses to 42. Clamping to [0, INT32_MAX] turns a negative count into 0 and caps
        // an oversized one.
        const int64_t count = ParseLeadingDecimal(std::string_view(conclusion).substr(3));
        serverFileCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
        SetDomainStatus("Folder file count retrieved from ");
        return true;
    }
    // Any other conclusion, including an empty one, fails with the text appended to the status.
    SetStatus("Folder file count retrieve failed " + conclusion);
    return false;
}

}  // namespace vlm
