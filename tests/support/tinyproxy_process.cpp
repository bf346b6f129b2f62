/*
 * Writes a tinyproxy configuration for a loopback port that was free a moment earlier, with the
 * log and config file in the object's temporary folder. It then starts the program as a child
 * process in the foreground and waits until the port accepts a connection. If it never does, the
 * constructor throws with the proxy's log.
 */
#include "support/tinyproxy_process.h"

#include <unistd.h>

#include <stdexcept>

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/loopback_socket.h"
#include "support/wait_for.h"

namespace vlm::test {
namespace {

constexpr char kProgram[] = "/usr/bin/tinyproxy";

// A loopback port free right now; the proxy takes it a moment later.
uint16_t FreePort() {
    // The probe listener closes on return, which releases the port for the proxy to take.
    const LoopbackListener probe(Backlog(1));
    return probe.port();
}

// A refused connection throws and counts as not yet accepting; a successful socket is dropped at
// once.
bool Accepts(uint16_t port) {
    try {
        ConnectTo("127.0.0.1", port);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool TinyproxyProcess::Available() { return ::access(kProgram, X_OK) == 0; }

TinyproxyProcess::TinyproxyProcess(const TinyproxyOptions& options) : port_(FreePort()) {
    // For example, connectPorts {8443} adds the line "ConnectPort 8443", and a non-empty basicAuth
    // adds one "BasicAuth" line with the text as given.
    std::string config = "Port " + std::to_string(port_) +
                         "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" + (folder_ / "proxy.log") +
                         "\"\nLogLevel Connect\nMaxClients 32\nAllow 127.0.0.1\n"
                         "DisableViaHeader Yes\n";
    for (const uint16_t port : options.connectPorts)
        config += "ConnectPort " + std::to_string(port) + "\n";
    if (!options.basicAuth.empty()) config += "BasicAuth " + options.basicAuth + "\n";
    const std::string configPath = folder_ / "tinyproxy.conf";
    WriteFileBytes(configPath, config);
    // "-d" keeps tinyproxy in the foreground, so the ChildProcess tracks the proxy itself.
    process_ = std::make_unique<ChildProcess>(kProgram, std::vector<std::string>{"-d", "-c", configPath},
                                              std::map<std::string, std::string>{}, "");
    if (!WaitFor([&] { return Accepts(port_); }))
        throw std::runtime_error("tinyproxy did not start; its log:\n" + Log());
}

TinyproxyProcess::~TinyproxyProcess() = default;

std::string TinyproxyProcess::Log() const {
    // The log file only exists once the proxy has written to it; until then an empty string is
    // returned instead of a failed read.
    return ::access((folder_ / "proxy.log").c_str(), R_OK) == 0 ? ReadFileBytes(folder_ / "proxy.log")
                                                                : std::string();
}

}  // namespace vlm::test
