#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

// Where the service lives. Each address is "[https://|http://]host[:port]": with https:// the
// connection is encrypted (port 443 by default), otherwise plain (port 80). The host is a name,
// an IPv4 address or an IPv6 address, the latter in brackets ("[::1]:8780") or bare without a
// port ("::1"). The Host line carries the address as configured, without its scheme.
struct DeploymentSettings {
    std::string serverAddress;  // upload server, numeric address in the original deployment
    std::string serviceDomain;  // the service's name in status texts
    std::string webHost;        // web host of the version and help files
    // An authority trusted for encrypted connections besides the system's (PEM); empty: none.
    std::string caFile;
    // The proxy connections go through: empty for the system's settings, "none" for none, or
    // a proxy's address (see net/proxy_settings.h).
    std::string proxy;
};

// The defaults point at a reference server on this machine (vlm-server's default ports).
inline constexpr const char* kDefaultServerAddress = "127.0.0.1:8780";
inline constexpr const char* kDefaultWebHost = "127.0.0.1:8781";
inline constexpr const char* kDefaultServiceDomain = "localhost";

struct DeploymentOverrides {
    std::optional<std::string> serverAddress;
    std::optional<std::string> serviceDomain;
    std::optional<std::string> webHost;
    std::optional<std::string> caFile;
    std::optional<std::string> proxy;
};

// Defaults, then [Deployment] of `deployment.ini` in `configFolder`, then the environment
// (VELLUMOR_SERVER, VELLUMOR_DOMAIN, VELLUMOR_WEB_HOST, VELLUMOR_CA_FILE, VELLUMOR_PROXY), then
// `overrides`.
DeploymentSettings LoadDeploymentSettings(const std::string& configFolder,
                                          const DeploymentOverrides& overrides = {});

struct HostPort {
    std::string host;  // a name or a numeric address, an IPv6 one without brackets
    uint16_t port = 80;
};

// "host:port", an IPv6 address in brackets ("[::1]:8780").
std::string HostPortText(const HostPort& endpoint);
// `host` as it stands before a ":port": an IPv6 address in brackets.
std::string BracketedHost(const std::string& host);

// "host[:port]" taken apart, the port not yet checked. "[v6]" and "[v6]:port" hold an IPv6
// address; a text with more than one colon and no brackets is a bare IPv6 address, all host.
// Nullopt for an empty host, brackets around something that is no IPv6 address, or anything
// but ":port" after them.
struct HostAndPortText {
    std::string host;
    std::optional<std::string> port;
};
std::optional<HostAndPortText> SplitHostPort(const std::string& address);

// Splits "host[:port]" (port `defaultPort` when none is given). Nullopt when SplitHostPort
// refuses it or for a port that is not 1..65535.
std::optional<HostPort> ParseHostPort(const std::string& address, uint16_t defaultPort = 80);

// A configured address taken apart.
struct ServiceAddress {
    bool encrypted = false;  // https://
    HostPort endpoint;       // port 443 for https:// without one, else 80
    std::string hostLine;    // "host[:port]" as configured (HostLineOf): the Host line's value
};

// Parses "[https://|http://]host[:port]" (the scheme in any case). Nullopt when the rest is not
// a usable host[:port], carries a path, or the address holds a control character (a line break
// would add lines of its own to the requests it is named in).
std::optional<ServiceAddress> ParseServiceAddress(const std::string& address);

// The Host line's value of a configured address: the address without its scheme, a bare IPv6
// address put in brackets.
std::string HostLineOf(const std::string& address);

}  // namespace vlm
