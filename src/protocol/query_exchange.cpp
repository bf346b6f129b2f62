/*
 * Runs the account and folder queries, each as one request-reply exchange on the CServiceClient it
 * is built with. Each public command goes through QueryCommand (connect if needed, status before,
 * the exchange, status after), either directly or via QueryBody. CreateFolder and
 * GetFolderFileCount repeat that pattern inline. The exchange is RunQuery, a GET whose answer is
 * the body and verdict, or RunInfoQuery, a HEAD describing a stored file. Results travel through
 * the client's shared FileRecord: the verdict in conclusionText, a body in responseBody, a
 * description in the stored-file fields and currentFileName.
 */
#include "protocol/query_exchange.h"

#include <algorithm>
#include <cstdint>

#include "protocol/header_fields.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"
#include "protocol/stored_file_fields.h"

namespace vlm {

QueryExchanges::QueryExchanges(CServiceClient& client)
    : client_(client), file_(client.File()), presence_(client) {}

std::string QueryExchanges::FolderHeaderLines(const ServerFolder& folder) {
    const std::string folderId = folder.destFolderId.value_or("");
    // An id that is absent or empty is sent as "NO". The name line is sent whenever folderName is
    // set, even to an empty string.
    std::string lines = HeaderLine(kFolderIdHeader, folderId.empty() ? "NO" : HeaderSafe(folderId));
    if (folder.folderName) lines += HeaderLine(kFolderNameHeader, HeaderSafe(*folder.folderName));
    return lines;
}

bool QueryExchanges::RunQuery(std::string_view command, const ServerFolder& folder,
                              const std::optional<std::string>& logText) {
    // Cleared first because ScanConclusion only assigns when the verdict header is present;
    // otherwise a reply without one would leave the previous exchange's verdict in place.
    file_.conclusionText.clear();
    std::string lines = FolderHeaderLines(folder);
    if (logText) lines += HeaderLine(kLogTextHeader, HeaderSafe(*logText));
    std::string reply;
    if (!client_.Exchange("GET", command, lines, reply)) return false;
    client_.ScanReplyHeader(reply);
    // Body capped at kMaxReplyBody. A reply without Content-Length succeeds with no body.
    const bool bodyRead = client_.ReadReplyBody(reply, kMaxReplyBody);
    // The close happens only after the body was read, so the whole reply has left the connection.
    // The result still reports the body read.
    client_.CloseIfAsked();
    return bodyRead;
}

bool QueryExchanges::RunInfoQuery(std::string_view command, const ServerFolder& folder) {
    file_.conclusionText.clear();
    std::string fileLine;
    presence_.BuildReplaceHeader(fileLine);
    std::string reply;
    // The final reply to a HEAD may come after interim ones, which describe nothing.
    if (!client_.Exchange("HEAD", command, FolderHeaderLines(folder) + fileLine, reply,
                          [] { return true; }))
        return false;
    client_.ScanReplyHeader(reply);
    // A HEAD reply has no body, so none is read and any earlier one is dropped.
    file_.responseBody.reset();
    client_.CloseIfAsked();

    const auto value = HeaderValue(reply, kFileHeader);
    // A reply without the file header is no error: nothing is described and the fields keep their
    // values.
    if (!value) return true;
    // The stored file's fields, then its name up to the end of the line.
    const size_t nameStart = TakeStoredFileFields(*value, file_);
    // TakeStoredFileFields returns where the name starts. npos, or a start at the value's end (no
    // name), makes the reply malformed.
    if (nameStart == std::string_view::npos || nameStart == value->size()) {
        client_.SetStatus(kStatusInvalidHeader);
        return false;
    }
    file_.currentFileName = std::string(value->substr(nameStart));
    return true;
}

bool QueryExchanges::QueryCommand(const std::string& before, std::string_view command,
                                  const ServerFolder& folder, bool headOnly,
                                  const std::string& after,
                                  const std::optional<std::string>& logText) {
    if (!client_.EnsureConnected()) return false;
    client_.SetStatus(before);
    // The server's verdict is in conclusionText. An exchange without a usable reply has left
    // its own status, and nothing it read may pass for a result.
    if (!(headOnly ? RunInfoQuery(command, folder) : RunQuery(command, folder, logText))) {
        // The status changes here only when the connection was closed; otherwise the status the
        // failed exchange set stays.
        client_.ExplainLostConnection();
        return false;
    }
    client_.SetStatus(after);
    return true;
}

bool QueryExchanges::VerifyLogin(const ServerFolder& folder) {
    return QueryCommand("Verifying Login Id", "TestId", folder, false,
                        "Login Verification Complete");
}

bool QueryExchanges::GetFolderList(const ServerFolder& folder,
                                   std::optional<std::string>& resultText) {
    return QueryBody(client_.WithDomain("Getting folder list from "), "FolderList", folder, false,
                     client_.WithDomain("Folder list retrieved from "), resultText);
}

bool QueryExchanges::GetFolderFileList(const ServerFolder& folder,
                                       std::optional<std::string>& resultText) {
    return QueryBody(client_.WithDomain("Getting folder file list from "), "FolderFileList", folder,
                     false, client_.WithDomain("Folder file list retrieved from "), resultText);
}

bool QueryExchanges::GetFileInfo(const ServerFolder& folder,
                                 std::optional<std::string>& resultText) {
    return QueryBody(client_.WithDomain("Getting file info from "), "FileInfo", folder, true,
                     client_.WithDomain("File info retrieved from "), resultText);
}

bool QueryExchanges::QueryBody(const std::string& before, std::string_view command,
                               const ServerFolder& folder, bool headOnly, const std::string& after,
                               std::optional<std::string>& resultText) {
    if (!QueryCommand(before, command, folder, headOnly, after)) return false;
    // The body is copied, so responseBody still holds it afterwards.
    resultText = file_.responseBody;
    return true;
}

bool QueryExchanges::WriteLog(const ServerFolder& folder, std::optional<std::string>& logText) {
    const bool connected = QueryCommand(client_.WithDomain("Write Log "), "WTLG", folder, false,
                                        "Write Log complete", logText);
    // The text is released whether or not the exchange succeeded.
    logText.reset();
    return connected;
}

bool QueryExchanges::CreateFolder(const ServerFolder& folder,
                                  std::optional<std::string>& createdFolderId) {
    // A header line cannot carry a line break: the folder would be created under another name.
    if (const std::string name = folder.folderName.value_or(""); !CanTravelInHeader(name)) {
        client_.SetStatus("Unable to create folder " + PrintableName(name) +
                          ": its name holds a line break");
        return false;
    }
    if (!client_.EnsureConnected()) return false;
    client_.SetDomainStatus("Creating folder at ");
    if (!RunQuery("FolderCreate", folder)) {
        client_.ExplainLostConnection();
        return false;
    }
    if (!file_.responseBody) return false;
    std::string id = std::move(*file_.responseBody);
    file_.responseBody.reset();
    // Only the body's first line is the id: "F12\r\nrest" gives "F12".
    id.resize(std::min(id.find_first_of("\r\n"), id.size()));
    // Without an id every later request would name no folder at all.
    if (id.empty()) {
        client_.SetDomainStatus("Folder creation refused by ");
        return false;
    }
    createdFolderId = std::move(id);
    client_.SetDomainStatus("Folder created at ");
    return true;
}

bool QueryExchanges::GetFolderFileCount(const ServerFolder& folder, int32_t& serverFileCount) {
    if (!client_.EnsureConnected()) return false;
    serverFileCount = 0;
    // Counters are zeroed before the query, so a failed count leaves them at zero.
    client_.Context().sink.Update(
        [](ExchangeStatus& status) { status.folderUpdatedCount = status.folderMatchedCount = 0; });
    client_.SetDomainStatus("Getting folder file count from ");
    if (!RunQuery("FolderFileCount", folder)) {
        client_.ExplainLostConnection();
        return false;
    }
    const std::string& conclusion = file_.conclusionText;
    if (conclusion.starts_with("OK,")) {
        // The count follows "OK,": "OK,42" gives 42.
        const int64_t count = ParseLeadingDecimal(std::string_view(conclusion).substr(3));
        // Clamped into int32_t: "OK,5000000000" stores 2147483647.
        serverFileCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
        client_.SetDomainStatus("Folder file count retrieved from ");
        return true;
    }
    // Any other verdict, including an empty one, fails with the verdict appended to the status.
    client_.SetStatus("Folder file count retrieve failed " + conclusion);
    return false;
}

}  // namespace vlm
