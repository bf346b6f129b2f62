#include <algorithm>
#include <cstdint>
#include <mutex>

#include "protocol/header_fields.h"
#include "protocol/service_client.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"
#include "protocol/stored_file_fields.h"
#include "worker/transfer_worker.h"

namespace vlm {

bool CServiceClient::EnsureConnected() {
    return (m_dwFlags & FLAG_CONNECTED) || Connect(m_pWorker->deployment.serverAddress);
}

std::string CServiceClient::FolderHeaderLines() const {
    const CTransferWorker& worker = *m_pWorker;
    const std::string folderId = worker.destFolderId.value_or("");
    std::string lines = HeaderLine(kFolderIdHeader, folderId.empty() ? "NO" : HeaderSafe(folderId));
    if (worker.folderName) lines += HeaderLine(kFolderNameHeader, HeaderSafe(*worker.folderName));
    return lines;
}

bool CServiceClient::RunQuery(std::string_view command) {
    CTransferWorker& worker = *m_pWorker;
    file_.conclusionText.clear();
    std::string lines = FolderHeaderLines();
    if (worker.logText) lines += HeaderLine(kLogTextHeader, HeaderSafe(*worker.logText));
    std::string reply;
    if (!Exchange("GET", command, lines, reply)) return false;
    ScanReplyHeader(reply);
    const bool bodyRead = ReadReplyBody(reply, kMaxReplyBody);
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
    return bodyRead;
}

bool CServiceClient::RunInfoQuery(std::string_view command) {
    file_.conclusionText.clear();
    std::string fileLine;
    BuildReplaceHeader(fileLine);
    std::string reply;
    // The final reply to a HEAD may come after interim ones, which describe nothing.
    if (!Exchange("HEAD", command, FolderHeaderLines() + fileLine, reply, [] { return true; }))
        return false;
    ScanReplyHeader(reply);
    file_.responseBody.reset();
    if (m_dwFlags & FLAG_CLOSE) Disconnect();

    const auto value = HeaderValue(reply, kFileHeader);
    if (!value) return true;
    // The stored file's fields, then its name up to the end of the line.
    const size_t nameStart = TakeStoredFileFields(*value, file_);
    if (nameStart == std::string_view::npos || nameStart == value->size()) {
        SetStatus(kStatusInvalidHeader);
        return false;
    }
    file_.currentFileName = std::string(value->substr(nameStart));
    return true;
}

bool CServiceClient::QueryCommand(const std::string& before, std::string_view command,
                                  bool headOnly, const std::string& after) {
    if (!EnsureConnected()) return false;
    SetStatus(before);
    // The server's verdict is in conclusionText. An exchange without a usable reply has left
    // its own status, and nothing it read may pass for a result.
    if (!(headOnly ? RunInfoQuery(command) : RunQuery(command))) {
        ExplainLostConnection();
        return false;
    }
    SetStatus(after);
    return true;
}

std::string CServiceClient::WithDomain(std::string_view literal) const {
    return std::string(literal) + m_pWorker->deployment.serviceDomain;
}

bool CServiceClient::VerifyLogin() {
    return QueryCommand("Verifying Login Id", "TestId", false, "Login Verification Complete");
}

bool CServiceClient::GetFolderList() {
    if (!QueryCommand(WithDomain("Getting folder list from "), "FolderList", false,
                      WithDomain("Folder list retrieved from ")))
        return false;
    m_pWorker->resultText = file_.responseBody;
    return true;
}

bool CServiceClient::GetFolderFileList() {
    if (!QueryCommand(WithDomain("Getting folder file list from "), "FolderFileList", false,
                      WithDomain("Folder file list retrieved from ")))
        return false;
    m_pWorker->resultText = file_.responseBody;
    return true;
}

bool CServiceClient::GetFileInfo() {
    if (!QueryCommand(WithDomain("Getting file info from "), "FileInfo", true,
                      WithDomain("File info retrieved from ")))
        return false;
    m_pWorker->resultText = file_.responseBody;
    return true;
}

bool CServiceClient::WriteLog() {
    const bool connected =
        QueryCommand(WithDomain("Write Log "), "WTLG", false, "Write Log complete");
    m_pWorker->logText.reset();
    return connected;
}

bool CServiceClient::CreateFolder() {
    CTransferWorker& worker = *m_pWorker;
    // A header line cannot carry a line break: the folder would be created under another name.
    if (const std::string name = worker.folderName.value_or(""); !CanTravelInHeader(name)) {
        SetStatus("Unable to create folder " + PrintableName(name) +
                  ": its name holds a line break");
        return false;
    }
    if (!EnsureConnected()) return false;
    SetDomainStatus("Creating folder at ");
    if (!RunQuery("FolderCreate")) {
        ExplainLostConnection();
        return false;
    }
    if (!file_.responseBody) return false;
    std::string id = std::move(*file_.responseBody);
    file_.responseBody.reset();
    id.resize(std::min(id.find_first_of("\r\n"), id.size()));
    // Without an id every later request would name no folder at all.
    if (id.empty()) {
        SetDomainStatus("Folder creation refused by ");
        return false;
    }
    worker.createdFolderId = std::move(id);
    SetDomainStatus("Folder created at ");
    return true;
}

bool CServiceClient::GetFolderFileCount() {
    CTransferWorker& worker = *m_pWorker;
    if (!EnsureConnected()) return false;
    worker.serverFileCount = 0;
    worker.Update([](TransferStatus& status) {
        status.folderUpdatedCount = status.folderMatchedCount = 0;
    });
    SetDomainStatus("Getting folder file count from ");
    if (!RunQuery("FolderFileCount")) {
        ExplainLostConnection();
        return false;
    }
    const std::string& conclusion = file_.conclusionText;
    if (conclusion.starts_with("OK,")) {
        const int64_t count = ParseLeadingDecimal(std::string_view(conclusion).substr(3));
        worker.serverFileCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
        SetDomainStatus("Folder file count retrieved from ");
        return true;
    }
    SetStatus("Folder file count retrieve failed " + conclusion);
    return false;
}

}  // namespace vlm
