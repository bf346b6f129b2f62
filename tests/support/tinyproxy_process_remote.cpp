// TinyproxyProcess on Windows: the same proxy, started on the Linux side by the peer broker.
#include "support/child_process.h"
#include "support/peer_broker_client.h"
#include "support/tinyproxy_process.h"

namespace vlm::test {

// The broker says so when the program is missing there.
bool TinyproxyProcess::Available() { return true; }

TinyproxyProcess::TinyproxyProcess(const TinyproxyOptions& options) : broker_(ConnectToBroker()) {
    port_ = CallBroker(*broker_, {{"op", "startProxy"},
                                  {"connectPorts", options.connectPorts},
                                  {"basicAuth", options.basicAuth}})
                .at("port");
}

// The broker stops the proxy when the link goes.
TinyproxyProcess::~TinyproxyProcess() = default;

std::string TinyproxyProcess::Log() const {
    return FromHex(CallBroker(*broker_, {{"op", "proxyLog"}}).at("log").get<std::string>());
}

}  // namespace vlm::test
