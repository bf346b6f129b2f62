#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/presence_exchange.h"
#include "protocol/server_folder.h"
#include "protocol/service_client.h"

namespace vlm {

// The queries about the account and its folders: the login check, the lists, the file
// description, the server's log, folder creation and the folder's file count.
class QueryExchanges {
public:
    explicit QueryExchanges(CServiceClient& client);

    // GET of a command word with the lines of `folder` (and `logText` when set). False when no
    // usable reply was read, also when its body was cut short (no body is kept then).
    bool RunQuery(std::string_view command, const ServerFolder& folder,
                  const std::optional<std::string>& logText = std::nullopt);
    // HEAD of a command word that describes the stored file serverFileId; fills digest,
    // serverFileSize, serverFileId and currentFileName from the answer. False when receiving
    // failed or the description is malformed.
    bool RunInfoQuery(std::string_view command, const ServerFolder& folder);
    // The worker's commands; each connects first when needed and names `folder`. The server's
    // verdict is left in conclusionText; an exchange that brought no usable reply fails the
    // command with its status. A list's body goes to `resultText`.
    bool VerifyLogin(const ServerFolder& folder);
    bool GetFolderList(const ServerFolder& folder, std::optional<std::string>& resultText);
    bool GetFolderFileList(const ServerFolder& folder, std::optional<std::string>& resultText);
    bool GetFileInfo(const ServerFolder& folder, std::optional<std::string>& resultText);
    // Sends `logText` to the server's log, then lets it go.
    bool WriteLog(const ServerFolder& folder, std::optional<std::string>& logText);
    // Creates the folder folderName inside destFolderId of `folder`; its id goes to
    // `createdFolderId`.
    bool CreateFolder(const ServerFolder& folder, std::optional<std::string>& createdFolderId);
    // The number of files the server holds in `folder`, into `serverFileCount`; resets the
    // per-folder counters.
    bool GetFolderFileCount(const ServerFolder& folder, int32_t& serverFileCount);

private:
    // The pattern of the worker's query commands: connect, status, the exchange (whose verdict
    // stays in conclusionText), status.
    bool QueryCommand(const std::string& before, std::string_view command,
                      const ServerFolder& folder, bool headOnly, const std::string& after,
                      const std::optional<std::string>& logText = std::nullopt);
    // A query command whose answer is the reply's body, into `resultText`.
    bool QueryBody(const std::string& before, std::string_view command, const ServerFolder& folder,
                   bool headOnly, const std::string& after, std::optional<std::string>& resultText);
    // The folder-id line (with "NO" for no folder) and, when set, the folder-name line.
    static std::string FolderHeaderLines(const ServerFolder& folder);

    CServiceClient& client_;
    FileRecord& file_;
    PresenceExchange presence_;
};

}  // namespace vlm
