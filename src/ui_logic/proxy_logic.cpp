#include "ui_logic/proxy_logic.h"

#include <strings.h>

#include <variant>

#include "platform/net/proxy_password.h"
#include "platform/net/proxy_settings.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"

namespace vlm {
namespace {

// Builds the ProxyServer form that ParseProxyAddress yields and StoreProxyPassword takes.
ProxyServer ServerOf(const ProxyChoice& choice) { return {choice.host, choice.port, choice.user}; }

// What keeps a manual proxy from being stored; empty when nothing.
std::string ManualProblem(const ProxyChoice& choice) {
    if (choice.host.empty()) return "Please enter the proxy's host name or address.";
    // A '/', '@' or blank means a URL or credentials were typed. A colon passes only in a
    // bracketed address, so "proxy:8080" is refused and "[::1]" is accepted.
    if (choice.host.find_first_of("/@ ") != std::string::npos ||
        (choice.host.find(':') != std::string::npos && !choice.host.starts_with('[')))
        return "Please enter the proxy's host alone: a name or an address, without a port.";
    // Port 0 means none entered; the uint16_t already caps the value at 65535.
    if (choice.port == 0) return "Please enter the proxy's port, a number from 1 to 65535.";
    if (choice.user.find_first_of(":@ ") != std::string::npos)
        return "A proxy user name cannot hold a colon, an @ or a blank.";
    return {};
}

}  // namespace

ProxyChoice ProxyChoiceFromText(const std::string& text) {
    ProxyChoice choice;
    // Case is ignored, so "None" also means no proxy.
    if (strcasecmp(text.c_str(), kNoProxySetting) == 0) {
        choice.mode = ProxyChoice::Mode::kNone;
        return choice;
    }
    const auto parsed = ParseProxyAddress(text);
    // Empty text, or text ParseProxyAddress gives no ProxyServer for, keeps the default kSystem
    // choice.
    if (text.empty() || !std::holds_alternative<ProxyServer>(parsed)) return choice;
    const ProxyServer& proxy = std::get<ProxyServer>(parsed);
    choice.mode = ProxyChoice::Mode::kManual;
    choice.host = proxy.host;
    choice.port = proxy.port;
    choice.user = proxy.user;
    return choice;
}

std::string ProxyTextOf(const ProxyChoice& choice) {
    switch (choice.mode) {
        case ProxyChoice::Mode::kNone:
            return kNoProxySetting;
        case ProxyChoice::Mode::kManual:
            return "http://" + (choice.user.empty() ? "" : choice.user + "@") +
                   ServerOf(choice).Address();
        case ProxyChoice::Mode::kSystem:
            break;
    }
    // kSystem is stored as empty text, which reads back as kSystem.
    return {};
}

std::string WindowProxySetting(const std::string& siteSetting) {
    const std::string chosen = ProxyTextOf(ProxyChoiceFromText(ReadProfileString(kProxyKey)));
    // Example: with "none" stored, connections go direct even when siteSetting names a proxy. With
    // nothing stored, siteSetting is used.
    return chosen.empty() ? siteSetting : chosen;
}

ProxyLogic::ProxyLogic() : choice_(ProxyChoiceFromText(ReadProfileString(kProxyKey))) {}

std::optional<std::string> ProxyLogic::OnOk(const ProxyChoice& choice,
                                            const std::string& password) {
    // Cleared so that a note from an earlier OK is not shown again.
    note_.clear();
    ProxyChoice stored = choice;
    if (stored.mode != ProxyChoice::Mode::kManual) {
        // Host, port and user are dropped for a non-manual choice, so choice_ equals what
        // ProxyChoiceFromText reads back from the stored text.
        stored = ProxyChoice{stored.mode, {}, 0, {}};
    } else if (const std::string problem = ManualProblem(stored); !problem.empty()) {
        return problem;
    }
    // The profile is written before choice_ changes, so a failed write leaves Choice() at the old
    // value.
    if (const int error = WriteProfileString(kProxyKey, ProxyTextOf(stored))) {
        return "The proxy setting could not be saved in " + ProfilePath() + ": " +
               SystemErrorText(error) + ".";
    }
    choice_ = stored;
    // An empty password leaves the keyring untouched. A keyring refusal does not fail OK; it only
    // sets note_.
    if (stored.mode == ProxyChoice::Mode::kManual && !stored.user.empty() && !password.empty()) {
        if (const auto refusal = StoreProxyPassword(ServerOf(stored), password)) {
            note_ = "The proxy password could not be kept in the desktop's keyring (" + *refusal +
                    "): it is used until the program ends and asked for again after that.";
        }
    }
    return std::nullopt;
}

}  // namespace vlm
