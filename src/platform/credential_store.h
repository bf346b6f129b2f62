#pragma once

// Windows only: the Credential Manager's generic credentials behind a table of calls, so that
// what the keyring keeps for a proxy password can be checked without the system's store.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/proxy_settings.h"

namespace vlm {

// A generic credential as the store holds it.
struct StoredCredential {
    std::wstring user;
    std::vector<unsigned char> secret;
};

// Each returns 0 or the system error code (ERROR_NOT_FOUND: no credential of that name).
struct CredentialCalls {
    std::function<unsigned long(const std::wstring& target, StoredCredential& found)> read;
    std::function<unsigned long(const std::wstring& target, const StoredCredential& credential)>
        write;
    std::function<unsigned long(const std::wstring& target)> remove;
};

// CredReadW, CredWriteW and CredDeleteW, for this user on this machine.
CredentialCalls SystemCredentialCalls();

// The keyring's two calls (see keyring.h) over `calls`. The credential is named by
// KeyringLabel; it holds the proxy's user and the password as UTF-16, as the system's own tools
// keep a generic credential's secret.
std::optional<std::string> StoredPassword(const CredentialCalls& calls, const ProxyServer& proxy);
std::optional<std::string> StorePassword(const CredentialCalls& calls, const ProxyServer& proxy,
                                         const std::string& password);

}  // namespace vlm
