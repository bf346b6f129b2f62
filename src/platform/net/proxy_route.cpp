/*
 * Decides how a connection reaches the service: the explicit proxy setting, then the proxy
 * environment variables, then the desktop's settings, the first that says anything winning. Each
 * path yields a ProxyRoute naming its source, holding either the parsed proxy or the reason it
 * cannot be used.
 */
#include "platform/net/proxy_route.h"

#include <strings.h>

#include <algorithm>

namespace vlm {
namespace {

// The route through the proxy at `proxyAddress`, as `source` gave it.
ProxyRoute Through(const std::string& proxyAddress, const std::string& source) {
    ProxyRoute route;
    route.source = source;
    auto parsed = ParseProxyAddress(proxyAddress);
    // An address that does not parse leaves the route without a proxy and with a problem naming
    // the source.
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        route.problem = "The proxy setting (" + source + ") cannot be used: " + *problem;
    } else {
        route.proxy = std::get<ProxyServer>(std::move(parsed));
    }
    return route;
}

}  // namespace

ProxyRoute RouteTo(const ServiceAddress& address, const std::string& setting,
                   const EnvironmentReader& read, std::chrono::milliseconds desktopDeadline) {
    // The no-proxy word, in any letter case, goes direct and skips the environment and the
    // desktop.
    if (strcasecmp(setting.c_str(), kNoProxySetting) == 0) return {{}, "the proxy setting", {}, {}};
    if (!setting.empty()) return Through(setting, "the proxy setting");
    const HostPort& target = address.endpoint;
    const EnvironmentProxy fromEnvironment =
        ProxyFromEnvironment(address.encrypted, target.host, target.port, read);
    // A configured variable decides the route even when its address is empty, which goes direct.
    if (fromEnvironment.configured) {
        ProxyRoute route = fromEnvironment.proxyAddress.empty()
                               ? ProxyRoute{{}, fromEnvironment.variable, {}, {}}
                               : Through(fromEnvironment.proxyAddress, fromEnvironment.variable);
        route.note = fromEnvironment.note;
        return route;
    }
    const DesktopProxy desktop = AskDesktopProxy(
        std::string(address.encrypted ? "https://" : "http://") + target.host + ":" +
            std::to_string(target.port) + "/",
        std::min(desktopDeadline, std::chrono::milliseconds(kDesktopProxyDeadline)));
    ProxyRoute route = desktop.proxyAddress.empty()
                           ? ProxyRoute{{}, "the desktop's settings", {}, {}}
                           : Through(desktop.proxyAddress, "the desktop's settings");
    // Both notes are kept, joined by "; " only when both are present.
    route.note = fromEnvironment.note.empty() || desktop.note.empty()
                     ? fromEnvironment.note + desktop.note
                     : fromEnvironment.note + "; " + desktop.note;
    return route;
}

}  // namespace vlm
