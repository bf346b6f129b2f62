#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace vlm::test {

class ChildProcess;
class PeerWire;

struct TinyproxyOptions {
    // Ports CONNECT may open tunnels to (none: the proxy's default, 443 and 563 only).
    std::vector<uint16_t> connectPorts;
    // "user password": the proxy then answers 407 without these credentials.
    std::string basicAuth;
};

// A real HTTP proxy (Debian's tinyproxy) on a free loopback port for the object's lifetime,
// with its own configuration and log in a temporary folder, in the foreground, as the user
// running the tests. Available() says whether the program is installed. The Windows tests have
// it started on the Linux side by the peer broker.
class TinyproxyProcess {
public:
    explicit TinyproxyProcess(const TinyproxyOptions& options = {});
    ~TinyproxyProcess();
    TinyproxyProcess(const TinyproxyProcess&) = delete;
    TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;

    static bool Available();
    uint16_t port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The proxy's log: a "Request" line for each request it took, the CONNECTs among them.
    std::string Log() const;

private:
    TempFolder folder_{"vlm-tinyproxy"};
    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    // On Windows the proxy runs on the Linux side, started by the peer broker, and stops when
    // this link goes (tinyproxy_process_remote.cpp).
    std::shared_ptr<PeerWire> broker_;
};

}  // namespace vlm::test
