#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vlm {

// The proxy setting's value that says "no proxy at all"; an empty setting means the system's
// proxy settings (the environment, then the desktop); anything else is a proxy's address.
inline constexpr const char* kNoProxySetting = "none";
// The port of a proxy address that names none.
inline constexpr uint16_t kDefaultProxyPort = 1080;

// An HTTP proxy that connections go through.
struct ProxyServer {
    std::string host;
    uint16_t port = kDefaultProxyPort;
    std::string user;  // for Basic authentication; empty: the proxy is not sent credentials

    // "host:port", as messages name the proxy.
    std::string Address() const;
    bool operator==(const ProxyServer&) const = default;
};

// Takes apart a proxy's address: "http://[user@]host[:port]" (a trailing "/" allowed) or
// "[user@]host[:port]". The error names what is wrong: an https:// or SOCKS proxy, another
// scheme, a path, a bad port, a password in the address, a control character; it quotes the
// address only as ProxyAddressShown shows it.
std::variant<ProxyServer, std::string> ParseProxyAddress(const std::string& text);

// A proxy's address as any message, log line or output may show it: a password in it, whatever
// the address's form ("socks5://user:pw@host", a "/" or an "@" in the password, no scheme),
// replaced by "***".
std::string ProxyAddressShown(std::string_view text);

// Whether `noProxy` (the no_proxy list: names and addresses separated by commas or blanks,
// each with an optional ":port"; "*" alone for every host) exempts `host`:`port` from the
// proxy. A name matches itself and the names under it ("example.org" and ".example.org" both
// cover "www.example.org", not "badexample.org"); an address matches itself. An entry that is
// none of these ("host:abc", "host:99999") covers nothing; `refused`, when given, gets it
// quoted, the entries separated by ", ".
bool NoProxyCovers(const std::string& noProxy, const std::string& host, uint16_t port,
                   std::string* refused = nullptr);

// Reads an environment variable; null when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// What the environment says about connections to `host`:`port`.
struct EnvironmentProxy {
    bool configured = false;   // some proxy variable is set: the desktop is not asked
    std::string proxyAddress;  // the proxy to use; empty: connect directly
    std::string variable;      // the variable it came from, for the log
    std::string note;          // what the user should know: no_proxy entries that cover nothing
};

// The proxy the usual variables give for a connection to `host`:`port`: https_proxy for an
// encrypted one, http_proxy for a plain one, all_proxy for either when that one is not set,
// each read in lower case first, then upper case; none when no_proxy (or NO_PROXY) covers the
// host.
EnvironmentProxy ProxyFromEnvironment(bool encrypted, const std::string& host, uint16_t port,
                                      const EnvironmentReader& read);

}  // namespace vlm
