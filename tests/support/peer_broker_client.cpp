/*
 * Connects a test to the peer broker whose address the broker wrote to a file, and runs
 * request-and-reply calls on that connection, turning every failure into std::runtime_error.
 */
#include "support/peer_broker_client.h"

#include <stdexcept>

#include "support/file_bytes.h"
#include "support/wine_path.h"

namespace vlm::test {

using nlohmann::json;

std::shared_ptr<PeerWire> ConnectToBroker() {
    const std::string file = SeenFromWine(VLM_PEER_BROKER_ADDRESS_FILE);
    const std::string address = ReadFileBytes(file);
    // The split is at the last colon, so the port is whatever follows it and the rest is the host.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        throw std::runtime_error("no peer broker: " + file +
                                 " holds no address (the PeerBroker fixture starts it)");
    }
    return std::make_shared<PeerWire>(ConnectTo(
        address.substr(0, colon), static_cast<uint16_t>(std::stoi(address.substr(colon + 1)))));
}

json CallBroker(PeerWire& broker, const json& request) {
    if (!broker.Send(request)) throw std::runtime_error("peer broker: the connection broke");
    const auto reply = broker.Receive();
    if (!reply) throw std::runtime_error("peer broker: no answer to " + request.dump());
    // A reply without "ok" counts as failed; one without "error" reports "failed".
    if (!reply->value("ok", false)) {
        throw std::runtime_error("peer broker: " + reply->value("error", std::string("failed")));
    }
    return *reply;
}

}  // namespace vlm::test
