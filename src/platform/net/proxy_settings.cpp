#include "platform/net/proxy_settings.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/deployment_settings.h"
#include "platform/terminal_text.h"

namespace vlm {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// "[::1]" names the address "::1"; a name is compared without case and a final dot.
std::string ComparableHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return Lower(host);
}

struct NoProxyEntry {
    std::string host;  // empty: the entry covers nothing
    std::optional<uint16_t> port;
};

// One entry of no_proxy: "name", ".name", "*.name", "address", "[v6]", each with ":port". An
// entry whose port is no port covers nothing: taken without it, it would cover every port.
NoProxyEntry ParseNoProxyEntry(std::string_view entry) {
    NoProxyEntry parsed;
    std::string_view host = entry;
    const size_t colon = entry.rfind(':');
    const bool bracketed = entry.starts_with('[');
    // A bare IPv6 address has several colons and no port.
    const bool hasPort = colon != std::string_view::npos &&
                         (bracketed ? colon > entry.find(']') : entry.find(':') == colon);
    if (hasPort) {
        host = entry.substr(0, colon);
        const auto port = ParseHostPort("p" + std::string(entry.substr(colon)));
        if (!port) return parsed;
        parsed.port = port->port;
    }
    if (host.starts_with("*.")) host.remove_prefix(1);
    if (host.starts_with('.')) host.remove_prefix(1);
    parsed.host = ComparableHost(host);
    return parsed;
}

const char* Either(const EnvironmentReader& read, const char* lower, const char* upper) {
    // An empty variable counts as not set, as in curl.
    for (const char* name : {lower, upper}) {
        const char* value = read(name);
        if (value && *value) return name;
    }
    return nullptr;
}

}  // namespace

std::string ProxyServer::Address() const { return HostPortText({host, port}); }

std::string ProxyAddressShown(std::string_view text) {
    // The user part ends at the last "@", since a password may hold one, and its password
    // starts at the first ":" after the scheme.
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    // A scheme is letters, digits, "+", "-" and "."; a "://" after anything else is the
    // password's.
    const size_t scheme = text.find("://");
    const bool schemed =
        scheme != std::string_view::npos && scheme < at &&
        std::all_of(text.begin(), text.begin() + static_cast<ptrdiff_t>(scheme), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    const size_t userStart = schemed ? scheme + 3 : 0;
    const size_t colon = text.find(':', userStart);
    if (colon == std::string_view::npos || colon > at) return std::string(text);
    return std::string(text.substr(0, colon + 1)) + "***" + std::string(text.substr(at));
}

std::variant<ProxyServer, std::string> ParseProxyAddress(const std::string& text) {
    const std::string shown = ProxyAddressShown(text);
    const std::string form = "'" + shown + "' is not a proxy address ([http://][USER@]HOST[:PORT])";
    // A line break would add lines of its own to the request that names the proxy's user.
    if (HoldsControlCharacter(text))
        return "the proxy address '" + EscapeForTerminal(shown) + "' holds a control character";
    std::string_view rest = text;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        const std::string name = Lower(rest.substr(0, scheme));
        if (name == "https")
            return "the proxy " + shown +
                   " is an https:// proxy: only http:// proxies are supported";
        if (name.starts_with("socks"))
            return "the proxy " + shown + " is a SOCKS proxy: only http:// proxies are supported";
        if (name != "http") return form;
        rest.remove_prefix(scheme + 3);
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.find_first_of("/?# ") != std::string_view::npos) return form;
    ProxyServer proxy;
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        proxy.user = std::string(rest.substr(0, at));
        if (proxy.user.find(':') != std::string::npos) {
            // The address is not repeated: it holds a password.
            return "a proxy address must not carry a password: give only the user name (the "
                   "password is taken from the keyring or asked for)";
        }
        if (proxy.user.empty()) return form;
        rest.remove_prefix(at + 1);
    }
    const auto endpoint = ParseHostPort(std::string(rest), kDefaultProxyPort);
    if (!endpoint) return form;
    proxy.host = endpoint->host;
    proxy.port = endpoint->port;
    return proxy;
}

bool NoProxyCovers(const std::string& noProxy, const std::string& host, uint16_t port,
                   std::string* refused) {
    const std::string target = ComparableHost(host);
    size_t start = 0;
    while (start < noProxy.size()) {
        const size_t end = std::min(noProxy.find_first_of(", \t", start), noProxy.size());
        const std::string_view entry = std::string_view(noProxy).substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        const NoProxyEntry parsed = ParseNoProxyEntry(entry);
        if (parsed.host.empty() && refused)
            *refused += (refused->empty() ? "'" : ", '") + std::string(entry) + "'";
        if (parsed.host.empty() || (parsed.port && *parsed.port != port)) continue;
        if (target == parsed.host ||
            (target.size() > parsed.host.size() && target.ends_with(parsed.host) &&
             target[target.size() - parsed.host.size() - 1] == '.'))
            return true;
    }
    return false;
}

EnvironmentProxy ProxyFromEnvironment(bool encrypted, const std::string& host, uint16_t port,
                                      const EnvironmentReader& read) {
    EnvironmentProxy found;
    const char* variable = encrypted ? Either(read, "https_proxy", "HTTPS_PROXY")
                                     : Either(read, "http_proxy", "HTTP_PROXY");
    if (!variable) variable = Either(read, "all_proxy", "ALL_PROXY");
    const char* noProxyVariable = Either(read, "no_proxy", "NO_PROXY");
    std::string refused;
    const bool covered =
        noProxyVariable && NoProxyCovers(read(noProxyVariable), host, port, &refused);
    if (!refused.empty())
        found.note =
            std::string(noProxyVariable) +
            " leaves out what is no name or address with a port from 1 to 65535: " + refused;
    if (covered) {
        found.configured = true;
        found.variable = noProxyVariable;
        return found;
    }
    if (!variable) return found;
    found.configured = true;
    found.variable = variable;
    found.proxyAddress = read(variable);
    return found;
}

}  // namespace vlm
