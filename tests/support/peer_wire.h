#pragma once

// The line protocol between a test and the peer broker (peer_broker_main.cpp): one JSON object a
// line each way. A request names its operation in "op"; a reply carries "ok" and either the
// results or an "error" text. Bytes that need not be text travel as hex.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "support/loopback_socket.h"

namespace vlm::test {

class PeerWire {
public:
    explicit PeerWire(UniqueSocket socket) : socket_(std::move(socket)) {}

    // False when the connection broke.
    bool Send(const nlohmann::json& message);
    // The next message; nothing when the connection ended or a line was no JSON.
    std::optional<nlohmann::json> Receive();

private:
    UniqueSocket socket_;
    std::string pending_;  // received and not yet a whole line
};

std::string ToHex(std::string_view bytes);
std::string FromHex(std::string_view hex);

}  // namespace vlm::test
