// The CONNECT exchange with a scripted proxy: the exact request, and every way a proxy can fail
// to open the tunnel told in words that name it.
#include "protocol/proxy_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/net/proxy_password.h"
#include "protocol/service_headers.h"
#include "support/protocol_fixture.h"
#include "support/scripted_peer.h"

namespace vlm {
namespace {

using namespace std::chrono_literals;
using test::PeerExchange;
using test::ScriptedPeer;

// Parses an https address and dereferences the result without checking it, so the string must
// always parse; every CONNECT line expected below names its host and port, service.example:8443.
ServiceAddress Service() { return *ParseServiceAddress("https://service.example:8443"); }

// `text` a byte at a time.
std::vector<std::string> Trickled(const std::string& text) {
    // Each character becomes its own one-byte reply part, so the peer sends the answer in as many
    // pieces as it has bytes. In the "trickled" case, 39 bytes at 300 ms each would take about
    // 11.7 s, far past the 1 s deadline, although no single byte is late.
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    return bytes;
}

// A plain proxy's first request for Basic credentials.
const std::string kChallenge =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
    "realm=\"x\"\r\nContent-Length: 0\r\n\r\n";

// The login check's request to service.example:8780 through a plain proxy, in its absolute form,
// with the proxy's credentials line when given.
std::string ProxiedLoginCheck(const std::string& credentials) {
    // Starts from the direct request head with the host service.example:8780 and turns it into
    // what a plain proxy is sent.
    std::string head = test::ExpectedRequestHead("GET", "TestId", "X-VLM-BLACMANGE: 17\r\n",
                                                 "service.example:8780");
    head.insert(head.find("/scripts/"), "http://service.example:8780");
    // Finds the Host line, then its CRLF, and inserts the credentials line just after it; with ""
    // the head is unchanged.
    head.insert(head.find("\r\n", head.find("Host: ")) + 2, credentials);
    return head;
}

// One row per way the proxy can answer the single CONNECT. An empty user means no
// Proxy-Authorization line is expected. In these rows refusedCredentials is true exactly where a
// user was given, because only then were credentials sent and still refused.
TEST(ProxyConnection, ATunnelIsAskedForExactlyAndEachRefusalIsNamed) {
    const struct {
        const char* what;
        PeerExchange exchange;
        const char* user;
        const char* refusal;  // after "The proxy 127.0.0.1:PORT "
        bool refusedCredentials;
    } cases[] = {
        {"credentials needed",
         {true,
          {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
           "realm=\"x\"\r\n\r\n"},
          true},
         "",
         "refused: 407 Proxy Authentication Required (it needs a user name and password)",
         false},
        {"credentials refused",
         {true, {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, true},
         "ann",
         "refused: 407 Proxy Authentication Required (the user name or password was not "
         "accepted)",
         true},
        {"another scheme",
         {true,
          {"HTTP/1.1 407 Proxy Authentication Required\r\nproxy-authenticate: NTLM\r\n"
           "Proxy-Authenticate: Negotiate abc\r\n\r\n"},
          true},
         "ann",
         "refused: 407 Proxy Authentication Required (it asks for NTLM, Negotiate "
         "authentication; only Basic is supported)",
         true},
        {"forbidden",
         {true, {"HTTP/1.0 403 Forbidden\r\n\r\n"}, true},
         "",
         "refused: 403 Forbidden",
         false},
        {"service unreachable",
         {true, {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"}, true},
         "",
         "refused: 502 Bad Gateway",
         false},
        {"closed", {true, {}, true}, "", "closed the connection without an answer", false},
        {"silent", {true, {}, false}, "", "did not answer within 1 s", false},
        // Each byte well within the time-out, the whole answer not: given up at the deadline.
        {"trickled",
         {true, Trickled("HTTP/1.1 200 Connection established\r\n\r\n"), false, 300ms},
         "",
         "did not answer within 1 s",
         false},
        {"a head without end",
         {true,
          {"HTTP/1.1 200 Connection established\r\nX-Pad: " + std::string(5000, 'a') + "\r\n\r\n"},
          false},
         "",
         "answered with a head longer than 4095 bytes",
         false},
    };
    // The third field of each exchange picks between the "closed" peer, which hangs up, and the
    // "silent" one, which keeps the socket open so that only the 1 s time-out ends the wait. In "a
    // head without end" the peer also stays open, so only the 4095-byte head limit stops the read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh peer for each case, so the request count below covers this case alone.
        ScriptedPeer proxy({c.exchange});
        const ProxyServer server{"127.0.0.1", proxy.port(), c.user};
        // The password "secret" is offered in every case, but it reaches the request only when the
        // case names a user.
        const ProxiedConnection opened =
            OpenThroughProxy(Service(), server, std::string("secret"), "", 1s);
        EXPECT_EQ(opened.opened.connection, nullptr);
        EXPECT_EQ(opened.refusal, "The proxy " + proxy.address() + " " + c.refusal);
        EXPECT_EQ(opened.refusedCredentials, c.refusedCredentials);
        const auto requests = proxy.Requests();
        // Exactly one request in every case: no refusal makes the client retry the CONNECT.
        ASSERT_EQ(requests.size(), 1u);
        // The Host line repeats the authority of the request line, and the user agent line comes
        // last before the blank line.
        EXPECT_EQ(
            requests[0],
            "CONNECT service.example:8443 HTTP/1.1\r\nHost: service.example:8443\r\n" +
                std::string(*c.user ? "Proxy-Authorization: Basic YW5uOnNlY3JldA==\r\n" : "") +
                std::string(kUserAgentLine) + "\r\n\r\n");
    }
}

// A cancel ends the wait for the proxy's answer at once, and is no refusal.
TEST(ProxyConnection, ACancelEndsTheWaitForTheTunnel) {
    // The peer reads the request, sends nothing and keeps the connection open, so within the 60 s
    // time-out only the cancel flag can end the wait.
    ScriptedPeer proxy({{true, {}, false}});
    std::atomic<bool> cancelled{false};
    // Sets the flag after 200 ms, well inside the time-out, so a prompt return can only come from
    // the cancel.
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancelled = true;
    });
    const ProxiedConnection opened = OpenThroughProxy(Service(), {"127.0.0.1", proxy.port(), ""},
                                                      std::nullopt, "", 60s, &cancelled);
    canceller.join();
    EXPECT_EQ(opened.opened.connection, nullptr);
    // An empty refusal together with ECANCELED is how a cancel is told apart from anything the
    // proxy said.
    EXPECT_EQ(opened.refusal, "");
    EXPECT_EQ(opened.opened.error, ECANCELED);
    // The CONNECT was already sent before the cancel arrived.
    EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST(ProxyConnection, AnIPv6ServiceIsNamedInBracketsInTheTunnelRequest) {
    ScriptedPeer proxy({{true, {"HTTP/1.1 403 Forbidden\r\n\r\n"}, true}});
    ServiceAddress service;
    service.encrypted = true;
    service.endpoint = {"2001:db8::1", 443};
    // The result is ignored; the 403 only ends the exchange quickly, and the test looks at the
    // request bytes alone.
    OpenThroughProxy(service, {"127.0.0.1", proxy.port(), ""}, std::nullopt, "", 5s);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The IPv6 literal is bracketed in both the request target and the Host line, so the colon
    // before the port cannot be read as part of the address.
    EXPECT_TRUE(
        requests[0].starts_with("CONNECT [2001:db8::1]:443 HTTP/1.1\r\nHost: "
                                "[2001:db8::1]:443\r\n"))
        << requests[0];
}

// Gives the plain-proxy tests their own suite name on top of the shared fixture.
class PlainProxy : public test::ProtocolTest {};

// A plain proxy passes on what it does not ask for itself, so its credentials go only to one
// that asked: with the request it refused, and from then on with every request at once.
TEST_F(PlainProxy, ItsCredentialsGoOnlyOnceItAsksForThem) {
    // The same verdict answers both the retried request and the later one.
    const PeerExchange verdict{
        true, {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: successful login\r\n\r\n"}, true};
    // The one peer acts as the plain proxy: a 407 first, then two verdicts.
    StartPeer({{true, {kChallenge}, true}, verdict, verdict});
    session.settings.serverAddress = "service.example:8780";
    // The proxy URL names the user but carries no password; the password is remembered separately,
    // keyed by host, port and user.
    session.settings.proxy = "http://ann@" + peer->address();
    RememberProxyPassword({"127.0.0.1", peer->port(), "ann"}, "secret");

    // The first call sends without credentials, meets the 407 and resends with them; these are
    // requests 0 and 1.
    EXPECT_TRUE(queries.VerifyLogin(Folder())) << Status();
    // The connection is dropped before the second call, which shows the credentials go out on a
    // new connection without a fresh challenge.
    client.Disconnect();
    EXPECT_TRUE(queries.VerifyLogin(Folder())) << Status();
    EXPECT_EQ(file.conclusionText, "successful login");
    const std::string credentials = "Proxy-Authorization: Basic YW5uOnNlY3JldA==\r\n";
    const auto requests = peer->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], Expand(ProxiedLoginCheck("")));
    EXPECT_EQ(requests[1], Expand(ProxiedLoginCheck(credentials)));
    EXPECT_EQ(requests[2], Expand(ProxiedLoginCheck(credentials)));
    // Removes the remembered password so it cannot reach a later test on the same key.
    ForgetProxyPassword({"127.0.0.1", peer->port(), "ann"});
}

// Asked again after it had the credentials, or with none to give: the proxy's refusal is told,
// and the request is not sent a third time.
TEST_F(PlainProxy, ARepeatedChallengeIsARefusal) {
    const struct {
        const char* what;
        std::optional<std::string> password;
        const char* refusal;
    } cases[] = {
        {"refused", "wrong", " (the user name or password was not accepted)"},
        {"none given", std::nullopt, " (no password was given)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's connection, so each case connects afresh to its own new peer.
        client.Disconnect();
        // Two challenges: one for the first request and one for the retry.
        StartPeer({{true, {kChallenge}, true}, {true, {kChallenge}, true}});
        session.settings.serverAddress = "service.example:8780";
        session.settings.proxy = "http://ann@" + peer->address();
        // Only the "refused" case remembers a password; "none given" leaves the store empty.
        if (c.password) RememberProxyPassword({"127.0.0.1", peer->port(), "ann"}, *c.password);
        EXPECT_FALSE(queries.VerifyLogin(Folder()));
        EXPECT_EQ(Status(), "The proxy " + peer->address() +
                                " refused: 407 Proxy Authentication Required" + c.refusal);
        // Both cases stop after two requests.
        EXPECT_EQ(peer->Requests().size(), 2u);
        ForgetProxyPassword({"127.0.0.1", peer->port(), "ann"});
    }
}

// Decides whether a plain reply comes from the proxy or from the service. 407, 502 and 504 count
// as the proxy's whether or not credentials were sent. A bare 401 counts only when credentials
// were sent, and not when it carries the conclusion header. 503 and 200 do not count in these
// rows.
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
