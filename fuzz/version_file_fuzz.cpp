// The web host's reply to the version file request: the status line, the length and the
// "major.minor.build note" text.
#include <cstddef>
#include <cstdint>

#include "fuzz/replying_peer.h"
#include "protocol/service_client.h"
#include "worker/transfer.h"
#include "worker/transfer_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vlm::fuzz::Require;
    vlm::CTransferWorker worker;
    vlm::Transfer own(worker);
    vlm::CServiceClient& client = own.client;
    const vlm::fuzz::ReplyingPeer peer(client, {reinterpret_cast<const char*>(data), size});

    client.GetVersionFile(worker.versionMajor, worker.versionMinor, worker.versionBuild,
                          worker.versionNote);
    // The worker closes the connection after every command; a failed exchange must ask it to.
    Require(!client.m_pSocket || (client.m_dwFlags & vlm::CServiceClient::FLAG_CLOSE),
            "the web host's connection is closed or marked for closing");
    vlm::fuzz::RequireWithinLimits(worker);
    return 0;
}
