// The web host's reply to the version file request: the status line, the length and the
// "major.minor.build note" text.
#include <cstddef>
#include <cstdint>

#include "fuzz/replying_peer.h"
#include "protocol/service_client.h"
#include "worker/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vlm::fuzz::Require;
    vlm::fuzz::FuzzedCommand command;
    vlm::CServiceClient& client = command.client;
    const vlm::fuzz::ReplyingPeer peer(client, {reinterpret_cast<const char*>(data), size});

    int32_t major = 0, minor = 0, build = 0;
    std::optional<std::string> note;
    command.own.webHost.GetVersionFile(major, minor, build, note);
    // The worker closes the connection after every command; a failed exchange must ask it to.
    Require(!client.m_pSocket || (client.m_dwFlags & vlm::CServiceClient::FLAG_CLOSE),
            "the web host's connection is closed or marked for closing");
    vlm::fuzz::RequireWithinLimits(command);
    return 0;
}
