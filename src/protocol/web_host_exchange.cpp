#include "protocol/web_host_exchange.h"

#include <algorithm>
#include <chrono>

#include "platform/deployment_settings.h"
#include "platform/net/connection_deadline.h"
#include "platform/replacement_file.h"
#include "protocol/header_fields.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"

namespace vlm {
namespace {

constexpr size_t kVersionFileLimit = 2047;
constexpr std::string_view kHelpFileName = "vellumhelp-" VLM_VERSION_TEXT ".chm";
// The version check only adds a note to the login dialog: it never keeps the user waiting long.
constexpr auto kQuickLookTimeout = std::chrono::milliseconds(5000);

// "major.minor.build note": each number is taken when its separator is found; parsing stops at
// the first missing separator and the fields after it keep their values.
void ParseVersionFile(std::string_view text, int32_t& versionMajor, int32_t& versionMinor,
                      int32_t& versionBuild, std::optional<std::string>& versionNote) {
    const size_t firstDot = text.find('.');
    if (firstDot == std::string_view::npos) return;
    versionMajor = static_cast<int32_t>(ParseLeadingDecimal(text.substr(0, firstDot)));
    const size_t secondDot = text.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos) return;
    versionMinor = static_cast<int32_t>(
        ParseLeadingDecimal(text.substr(firstDot + 1, secondDot - firstDot - 1)));
    const size_t blank = text.find(' ', secondDot + 1);
    if (blank == std::string_view::npos) return;
    versionBuild = static_cast<int32_t>(
        ParseLeadingDecimal(text.substr(secondDot + 1, blank - secondDot - 1)));
    versionNote = std::string(text.substr(blank + 1));
}

}  // namespace

WebHostExchanges::WebHostExchanges(CServiceClient& client)
    : client_(client), file_(client.File()) {}

bool WebHostExchanges::ConnectWebHost(std::chrono::milliseconds timeout, bool askRetry) {
    client_.Context().sink.Update(
        [](ExchangeStatus& status) { status.progressDone = status.progressTotal = 0; });
    return (client_.m_dwFlags & CServiceClient::FLAG_CONNECTED) ||
           client_.OpenConnection(client_.Context().session.settings.webHost, timeout, askRetry);
}

bool WebHostExchanges::RequestWebFile(std::string_view fileName, std::string& reply) {
    file_.conclusionText.clear();
    const std::string head =
        "GET " + client_.ProxiedTargetStart() + "/uploadmanager/" + std::string(fileName) +
        " HTTP/1.1\r\nHost: " + HostLineOf(client_.Context().session.settings.webHost) + "\r\n" +
        client_.ProxyCredentialsLine() + std::string(kUserAgentLine) + "\r\n\r\n";
    client_.SendAll(head.data(), head.size());
    if (!client_.ReadReplyHeader(reply, false)) return false;
    client_.ScanClose(reply);
    if (!reply.starts_with(kOkStatus)) {
        client_.SetStatus(kStatusServerError);
        return false;
    }
    return true;
}

bool WebHostExchanges::GetVersionFile(int32_t& versionMajor, int32_t& versionMinor,
                                      int32_t& versionBuild,
                                      std::optional<std::string>& versionNote) {
    // The whole look, from the connect to the last byte, keeps to one budget: a web host that
    // trickles its answer cannot hold back the login dialog's note.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min(client_.Context().session.receiveTimeout, kQuickLookTimeout);
    const bool read = client_.AnsweringProxyChallenge([&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!ConnectWebHost(std::max(left, std::chrono::milliseconds(1)), false)) return false;
        const ConnectionDeadline watch(*client_.m_pSocket, deadline);
        return ReadVersionFile(versionMajor, versionMinor, versionBuild, versionNote);
    });
    client_.Disconnect();
    return read;
}

bool WebHostExchanges::ReadVersionFile(int32_t& versionMajor, int32_t& versionMinor,
                                       int32_t& versionBuild,
                                       std::optional<std::string>& versionNote) {
    std::string reply;
    if (!RequestWebFile("version.txt", reply)) return false;
    std::optional<int64_t> length;
    if (!client_.ReadBodyLength(reply, length)) return false;
    if (!length) return true;
    client_.StartProgress(0, "Downloading Version File");
    // Only the start is kept, so only the start is read.
    std::string text(static_cast<size_t>(std::min<int64_t>(*length, kVersionFileLimit)), '\0');
    for (size_t got = 0; got < text.size();) {
        const ssize_t more = client_.Receive(text.data() + got, text.size() - got);
        // A cut version text could name a release that does not exist.
        if (more <= 0) {
            client_.SetDomainStatus(kStatusIncompleteReplyFrom);
            return false;
        }
        got += static_cast<size_t>(more);
    }
    ParseVersionFile(text, versionMajor, versionMinor, versionBuild, versionNote);
    return true;
}

bool WebHostExchanges::GetHelpFile(const std::string& helpFilePath) {
    const bool fetched = client_.AnsweringProxyChallenge([&] {
        return ConnectWebHost(client_.Context().session.receiveTimeout, true) &&
               ReadHelpFile(helpFilePath);
    });
    client_.Disconnect();
    return fetched;
}

bool WebHostExchanges::ReadHelpFile(const std::string& helpFilePath) {
    std::string reply;
    if (!RequestWebFile(kHelpFileName, reply)) return false;
    std::optional<int64_t> length;
    if (!client_.ReadBodyLength(reply, length)) return false;
    if (!length) return true;
    // The help file is written beside its final name and put in place when complete: a cut
    // download must not leave a broken help file that looks present.
    const std::string& path = helpFilePath;
    int error = 0;
    auto partial = ReplacementFile::Open(path + ".part", error);
    if (!partial || partial->KeepFirst(0) != 0) return false;
    client_.StartProgress(*length, "Downloading Help File");
    if (client_.CopyBodyToFile(*partial, *length, true, error) ==
            CServiceClient::BodyCopy::kComplete &&
        partial->Replace(path) == 0)
        return true;
    partial->Discard();
    return false;
}

bool WebHostExchanges::FetchWebFile(const std::function<bool()>& download) {
    if (client_.m_pSocket) client_.Disconnect();
    client_.SetStatus("Getting Help File");
    download();
    client_.SetStatus("Get Help File Complete");
    return true;
}

bool WebHostExchanges::FetchHelpFile(const std::string& helpFilePath) {
    return FetchWebFile([&] { return GetHelpFile(helpFilePath); });
}

bool WebHostExchanges::FetchVersionFile(int32_t& versionMajor, int32_t& versionMinor,
                                        int32_t& versionBuild,
                                        std::optional<std::string>& versionNote) {
    return FetchWebFile(
        [&] { return GetVersionFile(versionMajor, versionMinor, versionBuild, versionNote); });
}

}  // namespace vlm
