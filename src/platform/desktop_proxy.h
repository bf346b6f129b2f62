#pragma once

#include <chrono>
#include <string>

namespace vlm {

// How long the desktop's proxy settings are waited for: a look-up of a proxy auto-configuration
// on the network (WPAD) can block far longer.
inline constexpr std::chrono::seconds kDesktopProxyDeadline{3};

// What the desktop's settings (its proxy configuration, an auto-configuration script) say for
// a connection to `url`.
struct DesktopProxy {
    std::string proxyAddress;  // "http://host:port"; empty: connect directly
    std::string note;          // why the answer is direct or unusable, for the log; empty if fine
};

// Asks the desktop on a thread of its own and waits until `deadline`; when the answer is late
// the connection goes directly and the note says so. While a late look-up is still running,
// later ones do not start another: they go directly at once.
DesktopProxy AskDesktopProxy(const std::string& url,
                             std::chrono::milliseconds deadline = kDesktopProxyDeadline);

}  // namespace vlm
