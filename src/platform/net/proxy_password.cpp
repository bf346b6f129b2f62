/*
 * Finds proxy passwords first in a map held for the process, keyed by user and proxy address, and
 * then in the keyring through a time-bounded call. Remember and Forget change only the map, under
 * its mutex; StoreProxyPassword updates the map and then the keyring.
 */
#include "platform/net/proxy_password.h"

#include <map>
#include <mutex>

#include "platform/bounded_calls.h"
#include "platform/keyring.h"
#include "platform/net/connect_report.h"

namespace vlm {
namespace {

struct KeptPasswords {
    std::mutex mutex;
    std::map<std::string, std::string> byProxy;
};

KeptPasswords& Kept() {
    static KeptPasswords kept;
    return kept;
}

// The key "user@address" keeps two users of one proxy apart.
std::string KeyOf(const ProxyServer& proxy) { return proxy.user + "@" + proxy.Address(); }

}  // namespace

std::optional<std::string> FindProxyPassword(const ProxyServer& proxy,
                                             std::chrono::milliseconds deadline,
                                             std::string* note) {
    {
        KeptPasswords& kept = Kept();
        const std::lock_guard<std::mutex> hold(kept.mutex);
        // A password kept in this process wins without asking the keyring.
        if (const auto known = kept.byProxy.find(KeyOf(proxy)); known != kept.byProxy.end())
            return known->second;
    }
    // Shared by every look-up, so a keyring call still pending keeps later ones from starting
    // another.
    static BoundedCalls lookups;
    std::optional<std::string> found;
    const auto outcome = lookups.Call<std::optional<std::string>>(
        [proxy] { return KeyringPassword(proxy); }, deadline, found);
    // found stays empty when the keyring is late, so only the note tells a late keyring from a
    // missing password.
    if (note && outcome == BoundedCalls::Outcome::kLate)
        *note = "the keyring did not answer within " + DurationText(deadline);
    if (note && outcome == BoundedCalls::Outcome::kStillLate)
        *note = "the keyring has not answered yet";
    return found;
}

void RememberProxyPassword(const ProxyServer& proxy, const std::string& password) {
    KeptPasswords& kept = Kept();
    const std::lock_guard<std::mutex> hold(kept.mutex);
    kept.byProxy[KeyOf(proxy)] = password;
}

void ForgetProxyPassword(const ProxyServer& proxy) {
    KeptPasswords& kept = Kept();
    const std::lock_guard<std::mutex> hold(kept.mutex);
    kept.byProxy.erase(KeyOf(proxy));
}

std::optional<std::string> StoreProxyPassword(const ProxyServer& proxy,
                                              const std::string& password) {
    // An empty password drops the kept one rather than keeping an empty string.
    if (password.empty()) {
        ForgetProxyPassword(proxy);
    } else {
        RememberProxyPassword(proxy, password);
    }
    return KeepInKeyring(proxy, password);
}

}  // namespace vlm
