// Winsock's header before the rest of the system's.
#include <winsock2.h>

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/net/desktop_proxy.h"
#include "platform/net/winhttp_proxy.h"

namespace vlm {
namespace {

using namespace std::chrono_literals;
using Proxies = std::vector<std::string>;

// Settings made up for a case, and what the configuration script or detection would answer.
struct FakeWinHttp {
    // Returned by the user-settings call after it has copied `settings` out; the tests use 0 for
    // success and a system error code such as ERROR_ACCESS_DENIED for a read that fails.
    unsigned long settingsError = 0;
    UserProxySettings settings;
    unsigned long automaticError = 0;
    AutomaticProxy automatic;
    // Counts calls to the automatic lookup, so a test can tell whether the script or detection was
    // consulted at all.
    int automaticCalls = 0;
    // The URL and user settings of the most recent automatic call, kept so a test can check what
    // the lookup passed on.
    std::wstring askedUrl;
    UserProxySettings askedWith;

    // Both lambdas capture `this`, so the returned calls work only while this fake lives, and they
    // see any change made to its fields after `Calls()` returns.
    WinHttpProxyCalls Calls() {
        return {
            [this](UserProxySettings& found) {
                // The settings are copied out even when `settingsError` is nonzero.
                found = settings;
                return settingsError;
            },
            [this](const std::wstring& url, const UserProxySettings& with, AutomaticProxy& found) {
                ++automaticCalls;
                askedUrl = url;
                askedWith = with;
                found = automatic;
                return automaticError;
            }};
    }
};

TEST(WinHttpProxy, TheUserSettingsChooseTheProxies) {
    const struct {
        const char* name;
        const char* url;
        UserProxySettings settings;
        Proxies proxies;
    } cases[] = {
        {"nothing set", "https://service.example:443/", {}, {"direct://"}},
        {"one proxy",
         "https://service.example:443/",
         {false, L"", L"proxy.corp:3128", L""},
         {"http://proxy.corp:3128", "direct://"}},
        {"a list",
         "http://service.example:80/",
         {false, L"", L"first.corp:3128; second.corp:8080", L""},
         {"http://first.corp:3128", "http://second.corp:8080", "direct://"}},
        {"per scheme, https",
         "https://service.example:443/",
         {false, L"", L"http=web.corp:80;https=secure.corp:443", L""},
         {"http://secure.corp:443", "direct://"}},
        {"per scheme, http",
         "http://service.example:80/",
         {false, L"", L"HTTP=web.corp:80;https=secure.corp:443", L""},
         {"http://web.corp:80", "direct://"}},
        {"per scheme, none for this one",
         "https://service.example:443/",
         {false, L"", L"ftp=files.corp:21", L""},
         {"direct://"}},
        {"<local> passes a name without a dot",
         "http://intranet:80/",
         {false, L"", L"proxy.corp:3128", L"<local>"},
         {"direct://"}},
        {"<local> keeps a dotted name",
         "http://service.example:80/",
         {false, L"", L"proxy.corp:3128", L"<local>"},
         {"http://proxy.corp:3128", "direct://"}},
        {"a pattern of names",
         "https://Files.Service.Example:443/",
         {false, L"", L"proxy.corp:3128", L"*.corp; *.service.example"},
         {"direct://"}},
        {"a pattern of addresses",
         "http://10.1.2.3:80/",
         {false, L"", L"proxy.corp:3128", L"<local>;10.*"},
         {"direct://"}},
        {"a pattern that does not match",
         "http://110.1.2.3:80/",
         {false, L"", L"proxy.corp:3128", L"10.*"},
         {"http://proxy.corp:3128", "direct://"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWinHttp fake;
        fake.settings = c.settings;
        // Each case gets a fresh fake, so no count or recorded argument carries over from the case
        // before.
        const DesktopProxyAnswer answer = WinHttpProxyLookup(c.url, fake.Calls());
        EXPECT_EQ(answer.proxies, c.proxies);
        EXPECT_EQ(answer.problem, "");
        // Every case here has `autoDetect` false and an empty script URL, and the lookup must then
        // never make the automatic call.
        EXPECT_EQ(fake.automaticCalls, 0);
    }
}

TEST(WinHttpProxy, AScriptOrDetectionAnswersBeforeTheFixedProxy) {
    const struct {
        const char* name;
        UserProxySettings settings;
        unsigned long error;
        AutomaticProxy automatic;
        Proxies proxies;
        // Text that must appear somewhere in `problem`, so a case checks the part it cares about
        // and not the whole message.
        const char* problemPart;  // nullptr: none
    } cases[] = {
        {"the script names a proxy",
         {false, L"http://wpad.corp/proxy.pac", L"fixed.corp:1", L""},
         0,
         {true, L"pac.corp:8080", L""},
         {"http://pac.corp:8080"},
         nullptr},
        {"detection says direct",
         {true, L"", L"fixed.corp:1", L""},
         0,
         {false, L"", L""},
         {"direct://"},
         nullptr},
        {"the script's exceptions",
         {false, L"http://wpad.corp/proxy.pac", L"", L""},
         0,
         {true, L"pac.corp:8080", L"*.example"},
         {"direct://"},
         nullptr},
        {"the script names none for this scheme",
         {false, L"http://wpad.corp/proxy.pac", L"fixed.corp:1", L""},
         0,
         {true, L"ftp=pac.corp:21", L""},
         {"http://fixed.corp:1", "direct://"},
         nullptr},
        {"the script cannot be fetched",
         {false, L"http://wpad.corp/proxy.pac", L"fixed.corp:1", L""},
         ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT,
         {},
         {"http://fixed.corp:1", "direct://"},
         "the proxy configuration script http://wpad.corp/proxy.pac could not be fetched (error "
         "12167)"},
        {"the script does not run",
         {false, L"http://wpad.corp/proxy.pac", L"", L""},
         ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT,
         {},
         {"direct://"},
         "could not be run (error 12166)"},
        {"detection finds nothing",
         {true, L"", L"", L""},
         ERROR_WINHTTP_AUTODETECTION_FAILED,
         {},
         {"direct://"},
         "automatic proxy detection found no configuration script (error 12180)"},
        {"detection's script is late",
         {true, L"", L"", L""},
         ERROR_WINHTTP_TIMEOUT,
         {},
         {"direct://"},
         "the configuration script found on the network did not arrive in time"},
        {"any other failure",
         {true, L"", L"", L""},
         ERROR_NOT_ENOUGH_MEMORY,
         {},
         {"direct://"},
         "gave no answer: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWinHttp fake;
        fake.settings = c.settings;
        fake.automaticError = c.error;
        fake.automatic = c.automatic;
        const DesktopProxyAnswer answer =
            WinHttpProxyLookup("https://files.service.example:443/", fake.Calls());
        EXPECT_EQ(answer.proxies, c.proxies);
        // A substring check: the message can carry more text around the expected part, as in "gave
        // no answer: " followed by the system's words.
        if (c.problemPart) {
            EXPECT_NE(answer.problem.find(c.problemPart), std::string::npos) << answer.problem;
        } else {
            EXPECT_EQ(answer.problem, "");
        }
        // Exactly one automatic call per lookup, made with the URL converted to wide text and with
        // the user's script URL and detection flag passed on unchanged.
        EXPECT_EQ(fake.automaticCalls, 1);
        EXPECT_EQ(fake.askedUrl, L"https://files.service.example:443/");
        EXPECT_EQ(fake.askedWith.autoConfigUrl, c.settings.autoConfigUrl);
        EXPECT_EQ(fake.askedWith.autoDetect, c.settings.autoDetect);
    }
}

// A failed read of the user settings still gives an answer: no proxy address, and a note that
// starts with the fixed prefix and contains the error code.
TEST(WinHttpProxy, UnreadableSettingsGoDirectlyAndSayWhy) {
    FakeWinHttp fake;
    fake.settingsError = ERROR_ACCESS_DENIED;
    // Kept in a named local because the lambda below captures it by reference. The fake must
    // outlive `AskDesktopProxy`'s use of it.
    const WinHttpProxyCalls calls = fake.Calls();
    const DesktopProxy chosen =
        AskDesktopProxy("http://service.example:80/", 10s,
                        [&](const std::string& url) { return WinHttpProxyLookup(url, calls); });
    EXPECT_EQ(chosen.proxyAddress, "");
    // `rfind` with a start position of 0 can only match at position 0, so this tests that the note
    // begins with the text.
    EXPECT_EQ(chosen.note.rfind("the user's proxy settings could not be read: ", 0), 0u)
        << chosen.note;
    EXPECT_NE(chosen.note.find("(error 5): connecting directly"), std::string::npos) << chosen.note;
}

// Serves one answer to every request on a loopback port, until it ends.
class LoopbackHttpServer {
public:
    // The address is zeroed, so its port is 0 and the system chooses a free one, which
    // `getsockname` then reads back. If bind, listen or getsockname fails, the constructor returns
    // early with `port_` still 0 and no thread started, and callers check `Port()` for this.
    explicit LoopbackHttpServer(std::string reply) : reply_(std::move(reply)) {
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An in/out length for `getsockname`, which writes back the size it used.
        int length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The thread starts only after `port_` is set and the socket listens, so no request can
        // arrive before the server is ready.
        thread_ = std::thread([this] { Serve(); });
    }
    // Closing the listener makes the blocked `accept` return INVALID_SOCKET, which ends `Serve`,
    // so the join cannot wait forever. WSACleanup runs only if the matching startup succeeded.
    ~LoopbackHttpServer() {
        ::closesocket(listener_);  // ends the accept
        if (thread_.joinable()) thread_.join();
        if (started_) ::WSACleanup();
    }
    int Port() const { return port_; }
    int Requests() const { return requests_; }

private:
    // Handles one client at a time. It reads until the blank line that ends the headers, or until
    // the peer closes or fails, then counts the request and sends the same reply. Any body after
    // the headers is not read. `shutdown` with SD_SEND marks the end of the reply before the
    // socket closes.
    void Serve() {
        for (;;) {
            const SOCKET client = ::accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            std::string request;
            char buffer[1024];
            int got = 0;
            while (request.find("\r\n\r\n") == std::string::npos &&
                   (got = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
                request.append(buffer, static_cast<size_t>(got));
            }
            ++requests_;
            ::send(client, reply_.data(), static_cast<int>(reply_.size()), 0);
            ::shutdown(client, SD_SEND);
            ::closesocket(client);
        }
    }

    std::string reply_;
    bool started_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    // Atomic because the server thread increments it while the test thread reads it through
    // `Requests()`.
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// The real WinHTTP fetches and runs a configuration script served on loopback.
TEST(WinHttpProxy, TheSystemRunsAConfigurationScriptFromLoopback) {
    // Answers with a proxy and then DIRECT for hosts in the .service.example domain, and with
    // DIRECT for any other host.
    const std::string script =
        "function FindProxyForURL(url, host) {\n"
        "  if (dnsDomainIs(host, \".service.example\")) return \"PROXY pac.corp:8080; DIRECT\";\n"
        "  return \"DIRECT\";\n"
        "}\n";
    // The Content-Length comes from `script.size()`, so the reply's header matches the body that
    // follows it.
    LoopbackHttpServer server(
        "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig"
        "\r\nContent-Length: " +
        std::to_string(script.size()) + "\r\nConnection: close\r\n\r\n" + script);
    // A port of 0 means the server never started. ASSERT stops here rather than asking the system
    // for a script on a dead address.
    ASSERT_NE(server.Port(), 0);
    const std::wstring scriptUrl =
        L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/proxy.pac";
    // The user's settings name the script; the system fetches and runs it.
    WinHttpProxyCalls calls = SystemWinHttpProxyCalls();
    // Only the user-settings call is replaced. The automatic call stays the system's own, which
    // fetches and runs the script.
    calls.userSettings = [&](UserProxySettings& settings) {
        settings = {false, scriptUrl, L"", L""};
        // `0ul` matches the callback's unsigned long return type.
        return 0ul;
    };
    const DesktopProxyAnswer proxied =
        WinHttpProxyLookup("https://files.service.example:443/", calls);
    EXPECT_EQ(proxied.problem, "");
    ASSERT_FALSE(proxied.proxies.empty());
    // Only the first entry is checked; that is the proxy the script names for this host.
    EXPECT_EQ(proxied.proxies.front(), "http://pac.corp:8080");
    // At least one request reached this server, so the answer came from this script.
    EXPECT_GE(server.Requests(), 1);

    const DesktopProxyAnswer direct = WinHttpProxyLookup("http://elsewhere.example:80/", calls);
    EXPECT_EQ(direct.problem, "");
    EXPECT_EQ(direct.proxies, Proxies{"direct://"});
}

}  // namespace
}  // namespace vlm
