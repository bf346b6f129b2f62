#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

// Where the service lives. Each address is "[https://|http://]host[:port]": with https:// the
// connection is encrypted (port 443 by default), otherwise plain (port 80). The Host line
// carries the address as configured, without its scheme.
struct DeploymentSettings {
    std::string serverAddress;  // upload server, numeric address in the original deployment
    std::string serviceDomain;  // the service's name in status texts
    std::string webHost;        // web host of the version and help files
    // An authority trusted for encrypted connections besides the system's (PEM); empty: none.
    std::string caFile;
    // The proxy connections go through: empty for the system's settings, "none" for none, or
    // a proxy's address (see proxy_settings.h).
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
    std::string host;
    uint16_t port = 80;
};

// Splits "host[:port]" (port `defaultPort` when none is given). Nullopt for an empty host or a
// port that is not 1..65535.
std::optional<HostPort> ParseHostPort(const std::string& address, uint16_t defaultPort = 80);

// A configured address taken apart.
struct ServiceAddress {
    bool encrypted = false;  // https://
    HostPort endpoint;       // port 443 for https:// without one, else 80
    std::string hostLine;    // "host[:port]" as configured: the Host line's value
};

// Parses "[https://|http://]host[:port]" (the scheme in any case). Nullopt when the rest is not
// a usable host[:port] or carries a path.
std::optional<ServiceAddress> ParseServiceAddress(const std::string& address);

// The Host line's value of a configured address: the address without its scheme.
std::string HostLineOf(const std::string& address);

}  // namespace vlm
