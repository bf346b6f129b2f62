// The client's connections through a proxy: the route, the proxy user's password, the request
// form a proxy needs, and a proxy's own answers.
#include <algorithm>
#include <cstdlib>

#include "platform/net/proxy_password.h"
#include "platform/net/proxy_route.h"
#include "platform/net/tls_socket.h"
#include "platform/prompter.h"
#include "protocol/proxy_connection.h"
#include "protocol/service_client.h"

namespace vlm {

OpenedConnection CServiceClient::OpenRoute(const ServiceAddress& address,
                                           std::chrono::milliseconds timeout) {
    plainProxy_.reset();
    plainProxyCredentials_.clear();
    // The desktop's answer is waited for no longer than the connection itself.
    const ProxyRoute route =
        RouteTo(address, context_.session.settings.proxy, std::getenv, timeout);
    if (!route.note.empty()) SetStatus(route.note);
    if (!route.problem.empty()) {
        refusal_ = route.problem;
        return {};
    }
    if (!route.proxy) {
        return OpenConnectionTo(address, context_.session.settings.caFile, timeout,
                                &context_.cancelled);
    }
    const ProxyServer& proxy = *route.proxy;
    // A tunnel is the proxy's own exchange: its credentials may go with the first request.
    const std::optional<std::string> password =
        address.encrypted ? ProxyPasswordFor(proxy, timeout) : std::nullopt;
    ProxiedConnection proxied = OpenThroughProxy(
        address, proxy, password, context_.session.settings.caFile, timeout, &context_.cancelled);
    // A password the proxy refused is asked for again next time, not offered again.
    if (proxied.refusedCredentials) ForgetProxyPassword(proxy);
    refusal_ = proxied.refusal;
    if (proxied.opened.connection && !address.encrypted) {
        plainProxy_ = proxy;
        // A plain proxy passes on what it does not ask for itself: the credentials go only to
        // one that has asked for them, and from then on with every request.
        if (HasAskedForCredentials(proxy))
            plainProxyCredentials_ =
                ProxyAuthorizationLine(proxy, ProxyPasswordFor(proxy, timeout));
    }
    return std::move(proxied.opened);
}

bool CServiceClient::HasAskedForCredentials(const ProxyServer& proxy) const {
    return std::find(proxiesAsking_.begin(), proxiesAsking_.end(), proxy) != proxiesAsking_.end();
}

bool CServiceClient::AnsweringProxyChallenge(const std::function<bool()>& attempt) {
    proxyChallenged_ = false;
    if (attempt()) return true;
    if (!proxyChallenged_ || context_.cancelled) return false;
    // The new connection carries the credentials from its first request on.
    Disconnect();
    return attempt();
}

std::optional<std::string> CServiceClient::ProxyPasswordFor(const ProxyServer& proxy,
                                                            std::chrono::milliseconds deadline) {
    if (proxy.user.empty()) return std::nullopt;
    std::string note;
    if (auto known = FindProxyPassword(proxy, deadline, &note)) return known;
    if (!note.empty()) SetStatus(note);
    auto typed = context_.prompter.AskPassword(
        std::string(kPromptCaption),
        "Password of " + proxy.user + " for the proxy " + proxy.Address() + ":");
    if (typed) RememberProxyPassword(proxy, *typed);
    return typed;
}

std::string CServiceClient::ProxiedTargetStart() const {
    return plainProxy_ ? "http://" + HostLineOf(connectedHost_) : std::string();
}

bool CServiceClient::ProxyRefused(std::string_view header) {
    const bool credentialsSent = !plainProxyCredentials_.empty();
    if (!plainProxy_ || !IsProxyFailureStatus(header, credentialsSent)) return false;
    m_dwFlags |= FLAG_CLOSE;
    // Asked for the first time: the request goes again, with them (AnsweringProxyChallenge).
    if (!credentialsSent && !plainProxy_->user.empty() && ChallengesForBasic(header) &&
        !HasAskedForCredentials(*plainProxy_)) {
        proxiesAsking_.push_back(*plainProxy_);
        proxyChallenged_ = true;
        return true;
    }
    refusal_ = ProxyRefusalText(*plainProxy_, header, credentialsSent);
    if (credentialsSent) ForgetProxyPassword(*plainProxy_);
    SetStatus(refusal_);
    return true;
}

}  // namespace vlm
