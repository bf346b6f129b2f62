#include "platform/deployment_settings.h"

#include <cstdlib>

#include "platform/ini_file.h"
#include "platform/path_util.h"

namespace vlm {
namespace {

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
    DeploymentSettings settings{kDefaultServerAddress, kDefaultServiceDomain, kDefaultWebHost};

    IniFile ini;
    if (ini.Load(JoinPath(configFolder, "deployment.ini"))) {
        TakeIfSet(settings.serverAddress, ini.Get("Deployment", "ServerAddress"));
        TakeIfSet(settings.serviceDomain, ini.Get("Deployment", "ServiceDomain"));
        TakeIfSet(settings.webHost, ini.Get("Deployment", "WebHost"));
    }

    TakeIfSet(settings.serverAddress, Env("VELLUMOR_SERVER"));
    TakeIfSet(settings.serviceDomain, Env("VELLUMOR_DOMAIN"));
    TakeIfSet(settings.webHost, Env("VELLUMOR_WEB_HOST"));

    TakeIfSet(settings.serverAddress, overrides.serverAddress);
    TakeIfSet(settings.serviceDomain, overrides.serviceDomain);
    TakeIfSet(settings.webHost, overrides.webHost);
    return settings;
}

std::optional<HostPort> ParseHostPort(const std::string& address) {
    HostPort result;
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        result.host = address;
    } else {
        result.host = address.substr(0, colon);
        const std::string portText = address.substr(colon + 1);
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const long port = std::strtol(portText.c_str(), nullptr, 10);
        if (port < 1 || port > 65535) return std::nullopt;
        result.port = static_cast<uint16_t>(port);
    }
    if (result.host.empty()) return std::nullopt;
    return result;
}

}  // namespace vlm
