#pragma once

// The Windows tests' side of the peer broker (peer_broker_main.cpp), which starts their Linux
// peers: each peer has a connection of its own, and goes when it closes.

#include <memory>

#include "support/peer_wire.h"

namespace vlm::test {

// A new connection to the broker of this test run (the PeerBroker fixture starts it); throws
// std::runtime_error when there is none.
std::shared_ptr<PeerWire> ConnectToBroker();

// Sends `request` and returns the answer; throws std::runtime_error with the broker's reason
// when it failed.
nlohmann::json CallBroker(PeerWire& broker, const nlohmann::json& request);

}  // namespace vlm::test
