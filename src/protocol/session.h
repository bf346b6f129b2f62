#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/deployment_settings.h"

namespace vlm {

class ConnectionObserver;

// What a command runs with, besides its own parameters: where the service is, who logs in and
// how long a silent connection is waited for. A command takes a copy when it starts, so the
// front end may change its own meanwhile without the running command seeing it.
struct Session {
    DeploymentSettings settings{
        kDefaultServerAddress, kDefaultServiceDomain, kDefaultWebHost, {}, {}};
    std::optional<std::string> loginId;
    std::optional<std::string> password;
    // Longest wait for a connection, a send or a receive before the exchange fails.
    std::chrono::milliseconds receiveTimeout{60000};
    // Told of every connect, made or failed (from the thread that makes it); none when null.
    ConnectionObserver* connectionObserver = nullptr;
};

}  // namespace vlm
