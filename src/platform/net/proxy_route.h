#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/deployment_settings.h"
#include "platform/net/desktop_proxy.h"
#include "platform/net/proxy_settings.h"

namespace vlm {

// The way to a service address: directly or through a proxy.
struct ProxyRoute {
    std::optional<ProxyServer> proxy;  // none: directly
    std::string source;   // where the choice came from ("--proxy, Proxy=", "https_proxy", ...)
    std::string note;     // something the user should know although the connection goes ahead
    std::string problem;  // why no connection can be made: the proxy address is unusable
};

// The route for a connection to `address`, by the proxy `setting` (kNoProxySetting, a proxy's
// address, or empty for the system's settings: the environment, or when it names no proxy,
// the desktop's settings asked with a deadline of at most `desktopDeadline`), environment
// variables read through `read`.
ProxyRoute RouteTo(const ServiceAddress& address, const std::string& setting,
                   const EnvironmentReader& read,
                   std::chrono::milliseconds desktopDeadline = kDesktopProxyDeadline);

}  // namespace vlm
