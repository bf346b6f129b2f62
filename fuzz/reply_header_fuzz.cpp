// Reply headers and bodies as the protocol client reads them from the connection: the header up
// to its empty line (interim replies skipped or not), the common scans, and the body the header
// announces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/replying_peer.h"
#include "protocol/service_client.h"
#include "worker/transfer.h"

namespace {

// Small enough that the fuzzer also reaches the refusal of an oversized body.
constexpr size_t kBodyLimit = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vlm::fuzz::Require;
    if (size == 0) return 0;
    const bool skipInterim = (data[0] & 1) != 0;
    vlm::fuzz::FuzzedCommand command;
    vlm::CServiceClient& client = command.client;
    const vlm::fuzz::ReplyingPeer peer(client, {reinterpret_cast<const char*>(data + 1), size - 1});

    std::string header;
    if (!client.ReadReplyHeader(header, skipInterim)) {
        Require(client.m_dwFlags & vlm::CServiceClient::FLAG_CLOSE, "a failed header closes");
        return 0;
    }
    Require(header.size() <= vlm::kMaxReplyHeader, "the header is cut at its limit");
    client.ScanReplyHeader(header);
    client.ReadReplyBody(header, kBodyLimit);
    Require(!command.file.responseBody || command.file.responseBody->size() <= kBodyLimit,
            "body length");
    vlm::fuzz::RequireWithinLimits(command);
    return 0;
}
