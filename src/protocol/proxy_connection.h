#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/deployment_settings.h"
#include "platform/net/proxy_settings.h"
#include "platform/net/tls_socket.h"

namespace vlm {

// A connection to a service address through an HTTP proxy: for https:// a tunnel the proxy
// opens on "CONNECT host:port", with TLS end to end inside it and the certificate checked
// against the service's name; for http:// a connection to the proxy itself, which the
// requests then name the service in (their absolute form).
struct ProxiedConnection {
    OpenedConnection opened;  // its connection is null when it failed
    // Why the proxy gave no way through, naming it and its answer; empty when it did not refuse.
    std::string refusal;
    bool refusedCredentials = false;  // the proxy answered 407 to the credentials sent
};

ProxiedConnection OpenThroughProxy(const ServiceAddress& address, const ProxyServer& proxy,
                                   const std::optional<std::string>& password,
                                   const std::string& caFile, std::chrono::milliseconds timeout,
                                   const std::atomic<bool>* cancelled = nullptr);

// The credentials line for the proxy's user ("Proxy-Authorization: Basic ..." and CR LF);
// empty when the proxy has no user or no password is known.
std::string ProxyAuthorizationLine(const ProxyServer& proxy,
                                   const std::optional<std::string>& password);

// What a proxy that answered `replyHeader` instead of letting the request through refused,
// in words: "The proxy 127.0.0.1:8888 refused: 407 Proxy Authentication Required", with what
// it asks for when it wants credentials it was not sent.
std::string ProxyRefusalText(const ProxyServer& proxy, std::string_view replyHeader,
                             bool credentialsSent);

// Whether the proxy's reply is a 407 that the credentials of this program can answer: it asks
// for Basic ones, or names no scheme.
bool ChallengesForBasic(std::string_view replyHeader);

// Whether a reply came from the proxy rather than the service: the proxy wants credentials
// (407; or 401 without the service's verdict, when credentials were sent, as some proxies
// answer refused ones) or could not reach the service (502, 504).
bool IsProxyFailureStatus(std::string_view replyHeader, bool credentialsSent);

}  // namespace vlm
