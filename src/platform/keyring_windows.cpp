/*
 * Keeps proxy passwords as generic credentials in the Windows credential store, each named by its
 * keyring label. The secret is stored as the password's UTF-16 bytes. StoredPassword and
 * StorePassword work through a CredentialCalls set of read, write and remove functions.
 * SystemCredentialCalls supplies the system's own functions, and the public keyring calls pass
 * that set.
 */
#include <windows.h>

#include <wincred.h>

#include <cstring>

#include "platform/credential_store.h"
#include "platform/keyring.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

// Gives 0 on success and otherwise the thread's last error, the convention every credential
// function here returns.
unsigned long LastError(BOOL succeeded) { return succeeded ? 0 : ::GetLastError(); }

unsigned long ReadCredential(const std::wstring& target, StoredCredential& found) {
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return ::GetLastError();
    found.user = credential->UserName ? credential->UserName : L"";
    // The blob is copied out before CredFree releases the system's buffer.
    found.secret.assign(credential->CredentialBlob,
                        credential->CredentialBlob + credential->CredentialBlobSize);
    ::CredFree(credential);
    return 0;
}

unsigned long WriteCredential(const std::wstring& target, const StoredCredential& stored) {
    // CREDENTIALW takes non-const pointers, so the name, user and secret are copied into locals
    // that outlive the write.
    std::wstring name = target;
    std::wstring user = stored.user;
    std::vector<unsigned char> secret = stored.secret;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = secret.data();
    // Local-machine persistence keeps the entry beyond the current logon session.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return LastError(::CredWriteW(&credential, 0));
}

unsigned long DeleteCredential(const std::wstring& target) {
    return LastError(::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0));
}

}  // namespace

CredentialCalls SystemCredentialCalls() {
    return {ReadCredential, WriteCredential, DeleteCredential};
}

std::optional<std::string> StoredPassword(const CredentialCalls& calls, const ProxyServer& proxy) {
    StoredCredential found;
    // Not there, or not readable: the password is asked for.
    if (calls.read(Widen(KeyringLabel(proxy)), found) != 0) return std::nullopt;
    // An odd trailing byte is dropped: 7 bytes give 3 wide characters.
    std::wstring password(found.secret.size() / sizeof(wchar_t), L'\0');
    std::memcpy(password.data(), found.secret.data(), password.size() * sizeof(wchar_t));
    return Narrow(password);
}

std::optional<std::string> StorePassword(const CredentialCalls& calls, const ProxyServer& proxy,
                                         const std::string& password) {
    const std::wstring target = Widen(KeyringLabel(proxy));
    if (password.empty()) {
        const unsigned long error = calls.remove(target);
        // Removing an entry that is not there counts as done.
        if (error == 0 || error == ERROR_NOT_FOUND) return std::nullopt;
        return SystemErrorText(static_cast<int>(error));
    }
    const std::wstring secret = Widen(password);
    StoredCredential credential{Widen(proxy.user), {}};
    const auto* bytes = reinterpret_cast<const unsigned char*>(secret.data());
    // The raw UTF-16 units are stored without a terminator, which is how StoredPassword reads them
    // back.
    credential.secret.assign(bytes, bytes + secret.size() * sizeof(wchar_t));
    if (const unsigned long error = calls.write(target, credential))
        return SystemErrorText(static_cast<int>(error));
    return std::nullopt;
}

std::optional<std::string> KeyringPassword(const ProxyServer& proxy) {
    return StoredPassword(SystemCredentialCalls(), proxy);
}

std::optional<std::string> KeepInKeyring(const ProxyServer& proxy, const std::string& password) {
    return StorePassword(SystemCredentialCalls(), proxy, password);
}

}  // namespace vlm
