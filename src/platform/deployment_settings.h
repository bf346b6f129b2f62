#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

// Where the service lives. Each address may carry ":port"; without one the port is 80 and the
// Host line carries the address exactly as configured.
struct DeploymentSettings {
    std::string serverAddress;  // upload server, numeric address in the original deployment
    std::string serviceDomain;  // the service's name in status texts
    std::string webHost;        // web host of the version and help files
};

// The defaults point at a reference server on this machine (vlm-server's default ports).
inline constexpr const char* kDefaultServerAddress = "127.0.0.1:8780";
inline constexpr const char* kDefaultWebHost = "127.0.0.1:8781";
inline constexpr const char* kDefaultServiceDomain = "localhost";

struct DeploymentOverrides {
    std::optional<std::string> serverAddress;
    std::optional<std::string> serviceDomain;
    std::optional<std::string> webHost;
};

// Defaults, then [Deployment] of `deployment.ini` in `configFolder`, then the environment
// (VELLUMOR_SERVER, VELLUMOR_DOMAIN, VELLUMOR_WEB_HOST), then `overrides`.
DeploymentSettings LoadDeploymentSettings(const std::string& configFolder,
                                          const DeploymentOverrides& overrides = {});

struct HostPort {
    std::string host;
    uint16_t port = 80;
};

// Splits "host[:port]". Nullopt for an empty host or a port that is not 1..65535.
std::optional<HostPort> ParseHostPort(const std::string& address);

}  // namespace vlm
