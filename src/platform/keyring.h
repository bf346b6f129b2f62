#pragma once

// The desktop's keyring for proxy passwords: the secret service (libsecret) on Linux, the
// Credential Manager on Windows. Calls may wait on the user (a keyring that asks to be unlocked):
// proxy_password bounds them.

#include <optional>
#include <string>

#include "platform/net/proxy_settings.h"

namespace vlm {

// The proxy user's password in the keyring, or nothing.
std::optional<std::string> KeyringPassword(const ProxyServer& proxy);

// Keeps `password` in the keyring (an empty one removes the entry); the reason when it could
// not be.
std::optional<std::string> KeepInKeyring(const ProxyServer& proxy, const std::string& password);

// What the keyring calls the entry: "Vellumor Upload Manager proxy USER@HOST:PORT".
inline std::string KeyringLabel(const ProxyServer& proxy) {
    return "Vellumor Upload Manager proxy " + proxy.user + "@" + proxy.Address();
}

}  // namespace vlm
