// The CONNECT exchange with a scripted proxy: the exact request, and every way a proxy can fail
// to open the tunnel told in words that name it.
#include "protocol/proxy_connection.h"

#include <gtest/gtest.h>

#include "protocol/service_headers.h"
#include "support/scripted_peer.h"

namespace vlm {
namespace {

using namespace std::chrono_literals;
using test::PeerExchange;
using test::ScriptedPeer;

ServiceAddress Service() { return *ParseServiceAddress("https://service.example:8443"); }

TEST(ProxyConnection, ATunnelIsAskedForExactlyAndEachRefusalIsNamed) {
    const struct {
        const char* what;
        PeerExchange exchange;
        const char* user;
        const char* refusal;  // after "The proxy 127.0.0.1:PORT "
        bool refusedCredentials;
    } cases[] = {
        {"credentials needed",
         {true, {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                 "realm=\"x\"\r\n\r\n"}, true},
         "", "refused: 407 Proxy Authentication Required (it needs a user name and password)",
         false},
        {"credentials refused",
         {true, {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, true}, "ann",
         "refused: 407 Proxy Authentication Required (the user name or password was not "
         "accepted)",
         true},
        {"another scheme",
         {true, {"HTTP/1.1 407 Proxy Authentication Required\r\nproxy-authenticate: NTLM\r\n"
                 "Proxy-Authenticate: Negotiate abc\r\n\r\n"}, true},
         "ann", "refused: 407 Proxy Authentication Required (it asks for NTLM, Negotiate "
                "authentication; only Basic is supported)",
         true},
        {"forbidden", {true, {"HTTP/1.0 403 Forbidden\r\n\r\n"}, true}, "",
         "refused: 403 Forbidden", false},
        {"service unreachable", {true, {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"}, true},
         "", "refused: 502 Bad Gateway", false},
        {"closed", {true, {}, true}, "", "closed the connection without an answer", false},
        {"silent", {true, {}, false}, "", "did not answer within 1 s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer proxy({c.exchange});
        const ProxyServer server{"127.0.0.1", proxy.port(), c.user};
        const ProxiedConnection opened =
            OpenThroughProxy(Service(), server, std::string("secret"), "", 1s);
        EXPECT_EQ(opened.opened.connection, nullptr);
        EXPECT_EQ(opened.refusal, "The proxy " + proxy.address() + " " + c.refusal);
        EXPECT_EQ(opened.refusedCredentials, c.refusedCredentials);
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0],
                  "CONNECT service.example:8443 HTTP/1.1\r\nHost: service.example:8443\r\n" +
                      std::string(*c.user ? "Proxy-Authorization: Basic YW5uOnNlY3JldA==\r\n" : "") +
                      std::string(kUserAgentLine) + "\r\n\r\n");
    }
}

TEST(ProxyConnection, AnIPv6ServiceIsNamedInBracketsInTheTunnelRequest) {
    ScriptedPeer proxy({{true, {"HTTP/1.1 403 Forbidden\r\n\r\n"}, true}});
    ServiceAddress service;
    service.encrypted = true;
    service.endpoint = {"2001:db8::1", 443};
    OpenThroughProxy(service, {"127.0.0.1", proxy.port(), ""}, std::nullopt, "", 5s);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("CONNECT [2001:db8::1]:443 HTTP/1.1\r\nHost: "
                                        "[2001:db8::1]:443\r\n"))
        << requests[0];
}

TEST(ProxyConnection, WhichPlainRepliesAreTheProxys) {
    const struct {
        std::string header;
        bool credentialsSent;
        bool proxys;
    } cases[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false, true},
        {"HTTP/1.0 502 Bad Gateway\r\n\r\n", false, true},
        {"HTTP/1.0 504 Gateway Timeout\r\n\r\n", false, true},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", true, true},
        // The service's own refusal carries its verdict.
        {"HTTP/1.1 401 Unauthorized\r\n" + std::string(kConclusionHeader) +
             ": Error: Invalid login\r\n\r\n",
         true, false},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", false, false},
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", false, false},
        {"HTTP/1.1 200 OK\r\n\r\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(IsProxyFailureStatus(c.header, c.credentialsSent), c.proxys);
    }
}

}  // namespace
}  // namespace vlm
