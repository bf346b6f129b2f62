/*
 * Builds the deployment settings in layers and parses the addresses they hold.
 * LoadDeploymentSettings starts from the defaults, then lets deployment.ini, the environment and
 * the caller's overrides each replace a field in turn, so the later layer wins. SplitHostPort,
 * ParseHostPort, HostLineOf and ParseServiceAddress build on one another: a service address loses
 * its scheme, gets brackets if it is a bare IPv6 address, is refused if it holds path characters,
 * and is then split and its port checked.
 */
#include "platform/deployment_settings.h"

#include <strings.h>

#include <cstdlib>
#include <string>

#include "platform/ini_file.h"
#include "platform/path_util.h"
#include "platform/terminal_text.h"

namespace vlm {
namespace {

// An empty value counts as unset: VELLUMOR_PROXY set to nothing leaves the file's proxy in place.
void TakeIfSet(std::string& field, const std::optional<std::string>& value) {
    if (value && !value->empty()) field = *value;
}

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

DeploymentSettings LoadDeploymentSettings(const std::string& configFolder,
                                          const DeploymentOverrides& overrides) {
    DeploymentSettings settings{
        kDefaultServerAddress, kDefaultServiceDomain, kDefaultWebHost, {}, {}};

    IniFile ini;
    // When the file does not load, its layer is skipped and the defaults stay.
    if (ini.Load(JoinPath(configFolder, "deployment.ini"))) {
        TakeIfSet(settings.serverAddress, ini.Get("Deployment", "ServerAddress"));
        TakeIfSet(settings.serviceDomain, ini.Get("Deployment", "ServiceDomain"));
        TakeIfSet(settings.webHost, ini.Get("Deployment", "WebHost"));
        TakeIfSet(settings.caFile, ini.Get("Deployment", "CaFile"));
        TakeIfSet(settings.proxy, ini.Get("Deployment", "Proxy"));
    }

    TakeIfSet(settings.serverAddress, Env("VELLUMOR_SERVER"));
    TakeIfSet(settings.serviceDomain, Env("VELLUMOR_DOMAIN"));
    TakeIfSet(settings.webHost, Env("VELLUMOR_WEB_HOST"));
    TakeIfSet(settings.caFile, Env("VELLUMOR_CA_FILE"));
    TakeIfSet(settings.proxy, Env("VELLUMOR_PROXY"));

    TakeIfSet(settings.serverAddress, overrides.serverAddress);
    TakeIfSet(settings.serviceDomain, overrides.serviceDomain);
    TakeIfSet(settings.webHost, overrides.webHost);
    TakeIfSet(settings.caFile, overrides.caFile);
    TakeIfSet(settings.proxy, overrides.proxy);
    return settings;
}

std::string BracketedHost(const std::string& host) {
    // Any colon marks an IPv6 address here, as a HostPort host never carries its port: "::1" gives
    // "[::1]", "example" stays as it is.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string HostPortText(const HostPort& endpoint) {
    return BracketedHost(endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::optional<HostAndPortText> SplitHostPort(const std::string& address) {
    HostAndPortText result;
    if (address.starts_with('[')) {
        const size_t close = address.find(']');
        if (close == std::string::npos) return std::nullopt;
        // For "[::1]:8780" the closing bracket is at 4, so the host is "::1" and the rest ":8780".
        result.host = address.substr(1, close - 1);
        // Only an IPv6 address needs brackets, for the colons in it.
        if (result.host.find(':') == std::string::npos ||
            result.host.find_first_of("[]") != std::string::npos)
            return std::nullopt;
        const std::string rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            // "[::1]:" gives an empty port text, which ParseHostPort refuses.
            result.port = rest.substr(1);
        }
    } else {
        const size_t colon = address.find(':');
        // One colon splits host from port ("host:80"); a second makes the whole text a bare IPv6
        // host ("::1") with no port.
        const bool bareIpv6 = colon != std::string::npos && address.rfind(':') != colon;
        if (colon == std::string::npos || bareIpv6) {
            result.host = address;
        } else {
            result.host = address.substr(0, colon);
            result.port = address.substr(colon + 1);
        }
        if (result.host.find_first_of("[]") != std::string::npos) return std::nullopt;
    }
    // Catches ":80" and an empty address.
    if (result.host.empty()) return std::nullopt;
    return result;
}

std::optional<HostPort> ParseHostPort(const std::string& address, uint16_t defaultPort) {
    const auto parts = SplitHostPort(address);
    if (!parts) return std::nullopt;
    HostPort result{parts->host, defaultPort};
    if (parts->port) {
        const std::string& portText = *parts->port;
        // At most five digits keeps strtol within range; "0" and "99999" then fail the range check
        // below.
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const long port = std::strtol(portText.c_str(), nullptr, 10);
        if (port < 1 || port > 65535) return std::nullopt;
        result.port = static_cast<uint16_t>(port);
    }
    return result;
}

namespace {

constexpr char kEncryptedScheme[] = "https://";
constexpr char kPlainScheme[] = "http://";

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

}  // namespace

std::optional<ServiceAddress> ParseServiceAddress(const std::string& address) {
    if (HoldsControlCharacter(address)) return std::nullopt;
    ServiceAddress result;
    result.encrypted = StartsWithNoCase(address, kEncryptedScheme);
    result.hostLine = HostLineOf(address);
    // A path ("/", "/x") has no place in the service's addresses: the requests name their own.
    if (result.hostLine.find_first_of("/?#@ ") != std::string::npos) return std::nullopt;
    const auto endpoint = ParseHostPort(result.hostLine, result.encrypted ? 443 : 80);
    if (!endpoint) return std::nullopt;
    result.endpoint = *endpoint;
    return result;
}

std::string HostLineOf(const std::string& address) {
    std::string rest = address;
    for (const char* scheme : {kEncryptedScheme, kPlainScheme}) {
        // Both prefixes are tested against the whole address and neither starts the other, so at
        // most one is stripped.
        if (StartsWithNoCase(address, scheme))
            rest = address.substr(std::char_traits<char>::length(scheme));
    }
    // A bare IPv6 address goes in brackets, as the Host line must carry it.
    const bool bareIpv6 = !rest.starts_with('[') && rest.find(':') != rest.rfind(':');
    return bareIpv6 ? "[" + rest + "]" : rest;
}

}  // namespace vlm
