#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/net/proxy_settings.h"

namespace vlm {

// The passwords of proxy users: in the desktop's keyring where there is one (the user's
// choice, stored by the window's proxy dialog), else typed in when asked and kept in this
// process only. Never written to a file or a log.

// The password of the proxy's user: the one kept in this process, else the keyring's, waited
// for no longer than `deadline` (a keyring may ask the user to unlock it first). A keyring that
// did not answer in time (or has not answered an earlier look-up yet) gives nothing, and `note`
// (when given) says so.
std::optional<std::string> FindProxyPassword(
    const ProxyServer& proxy, std::chrono::milliseconds deadline = std::chrono::seconds(5),
    std::string* note = nullptr);

// Keeps `password` for the rest of the process.
void RememberProxyPassword(const ProxyServer& proxy, const std::string& password);

// Drops the password kept in this process, after the proxy refused it: the next connection
// asks again (the keyring's, if any, is looked up again).
void ForgetProxyPassword(const ProxyServer& proxy);

// Stores `password` in the desktop's keyring and keeps it in this process. Returns the
// reason when there is no keyring to store it in (it is then kept in this process only);
// an empty `password` removes the keyring's entry.
std::optional<std::string> StoreProxyPassword(const ProxyServer& proxy,
                                              const std::string& password);

}  // namespace vlm
