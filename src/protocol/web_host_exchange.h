#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/service_client.h"

namespace vlm {

// The two files of the web host: the version file and the help file.
class WebHostExchanges {
public:
    explicit WebHostExchanges(CServiceClient& client);

    // The web host's version file: a quick look, over within one short budget whatever the host
    // does, that reads only what it keeps. Each number (and the note) is set only when the file
    // names it.
    bool GetVersionFile(int32_t& versionMajor, int32_t& versionMinor, int32_t& versionBuild,
                        std::optional<std::string>& versionNote);
    // The web host's help file to `helpFilePath`, replaced only once it arrived complete.
    bool GetHelpFile(const std::string& helpFilePath);
    // The worker's commands around the two web-host downloads; the outcome is judged by the
    // file on disk or the version fields.
    bool FetchHelpFile(const std::string& helpFilePath);
    bool FetchVersionFile(int32_t& versionMajor, int32_t& versionMinor, int32_t& versionBuild,
                          std::optional<std::string>& versionNote);

private:
    // Connects to the web host with `timeout` for every wait, asking whether to retry a failed
    // connect only when `askRetry`.
    bool ConnectWebHost(std::chrono::milliseconds timeout, bool askRetry);
    // Asks the web host for /uploadmanager/`fileName`; true for a 200 reply. The callers
    // disconnect afterwards, whatever came.
    bool RequestWebFile(std::string_view fileName, std::string& reply);
    // The request and the body of GetVersionFile and GetHelpFile on the open connection.
    bool ReadVersionFile(int32_t& versionMajor, int32_t& versionMinor, int32_t& versionBuild,
                         std::optional<std::string>& versionNote);
    bool ReadHelpFile(const std::string& helpFilePath);
    // Both web-host commands: a fresh connection, the download, and a final status that does
    // not judge it (the file on disk or the version fields do).
    bool FetchWebFile(const std::function<bool()>& download);

    CServiceClient& client_;
    FileRecord& file_;
};

}  // namespace vlm
