#include <windows.h>
#include <wincred.h>

#include "platform/keyring.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace vlm {

std::optional<std::string> KeyringPassword(const ProxyServer& proxy) {
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(Widen(KeyringLabel(proxy)).c_str(), CRED_TYPE_GENERIC, 0, &found))
        return std::nullopt;
    std::optional<std::string> password;
    // Stored as the UTF-8 bytes of the password.
    if (found->CredentialBlob) {
        password = std::string(reinterpret_cast<const char*>(found->CredentialBlob),
                               found->CredentialBlobSize);
    }
    ::CredFree(found);
    return password;
}

std::optional<std::string> KeepInKeyring(const ProxyServer& proxy, const std::string& password) {
    const std::wstring target = Widen(KeyringLabel(proxy));
    if (password.empty()) {
        if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) ||
            ::GetLastError() == ERROR_NOT_FOUND)
            return std::nullopt;
        return SystemErrorText(static_cast<int>(::GetLastError()));
    }
    std::wstring user = Widen(proxy.user);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(password.size());
    credential.CredentialBlob =
        reinterpret_cast<BYTE*>(const_cast<char*>(password.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (::CredWriteW(&credential, 0)) return std::nullopt;
    return SystemErrorText(static_cast<int>(::GetLastError()));
}

}  // namespace vlm
