#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

// The profile setting that holds the window's proxy choice: empty (or missing) for the
// system's settings, "none", or the proxy's address "http://[user@]host:port".
inline constexpr const char* kProxyKey = "Proxy";

inline constexpr const char* kProxyTitle = "Proxy";
inline constexpr const char* kProxySystemChoice =
    "Use the system's proxy settings (the environment, then the desktop's)";
inline constexpr const char* kProxyNoneChoice = "No proxy: connect directly";
inline constexpr const char* kProxyManualChoice = "This HTTP proxy:";
inline constexpr const char* kProxyHostLabel = "Host:";
inline constexpr const char* kProxyPortLabel = "Port:";
inline constexpr const char* kProxyUserLabel = "User name (Basic authentication, optional):";
inline constexpr const char* kProxyPasswordLabel = "Password:";
inline constexpr const char* kProxyPasswordHint =
    "Kept in the desktop's keyring; leave it empty to keep the one stored there.";

// What the window's proxy setting is.
struct ProxyChoice {
    enum class Mode { kSystem, kNone, kManual };
    Mode mode = Mode::kSystem;
    std::string host;  // kManual's
    uint16_t port = 0;
    std::string user;  // empty: no authentication
    bool operator==(const ProxyChoice&) const = default;
};

// The choice a stored setting stands for; a value that is not a usable proxy address is the
// system's settings (the dialog never stores one: it is a hand edit).
ProxyChoice ProxyChoiceFromText(const std::string& text);
// The setting that stores `choice`.
std::string ProxyTextOf(const ProxyChoice& choice);

// The proxy setting connections from the window use: the user's choice, or when it is the
// system's settings, the site's (deployment.ini's Proxy, VELLUMOR_PROXY: `siteSetting`).
std::string WindowProxySetting(const std::string& siteSetting);

// The behaviour of the "Proxy" dialog: it shows the stored choice and stores the one confirmed
// with OK, with the proxy user's password (when one was typed) in the desktop's keyring.
class ProxyLogic {
public:
    ProxyLogic();

    // The stored choice: what the dialog opens with, then what OK stored.
    const ProxyChoice& Choice() const { return choice_; }
    // OK with `choice` and the password typed (empty: none typed). Returns the message to show
    // when it could not be stored (the dialog then stays open); nothing when it was stored and
    // the dialog closes.
    std::optional<std::string> OnOk(const ProxyChoice& choice, const std::string& password);
    // After OK: what the user should know although the choice was stored (the keyring could
    // not keep the password); empty when nothing.
    const std::string& Note() const { return note_; }

private:
    ProxyChoice choice_;
    std::string note_;
};

}  // namespace vlm
