#include "platform/net/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vlm {
namespace {

TEST(ProxySettings, AddressTable) {
    const struct {
        const char* text;
        const char* host;  // nullptr: refused
        uint16_t port;
        const char* user;
        const char* refusalPart;
    } cases[] = {
        {"http://proxy.example:3128", "proxy.example", 3128, "", nullptr},
        {"HTTP://proxy.example:3128/", "proxy.example", 3128, "", nullptr},
        {"proxy.example:8080", "proxy.example", 8080, "", nullptr},
        {"proxy.example", "proxy.example", kDefaultProxyPort, "", nullptr},
        {"http://ann@10.0.0.1", "10.0.0.1", kDefaultProxyPort, "ann", nullptr},
        {"bob@10.0.0.1:81", "10.0.0.1", 81, "bob", nullptr},
        {"https://proxy.example:443", nullptr, 0, "", "only http:// proxies"},
        {"socks5://proxy.example:1080", nullptr, 0, "", "SOCKS"},
        {"socks5h://proxy.example", nullptr, 0, "", "SOCKS"},
        {"ftp://proxy.example", nullptr, 0, "", "is not a proxy address"},
        {"http://proxy.example:3128/path", nullptr, 0, "", "is not a proxy address"},
        {"http://proxy.example:0", nullptr, 0, "", "is not a proxy address"},
        {"http://proxy.example:70000", nullptr, 0, "", "is not a proxy address"},
        {"http://", nullptr, 0, "", "is not a proxy address"},
        {"http://@proxy.example", nullptr, 0, "", "is not a proxy address"},
        {"", nullptr, 0, "", "is not a proxy address"},
        {"http://proxy.example:3128\r\nX-Injected:1", nullptr, 0, "", "holds a control character"},
        // The password never reaches a message, whatever the address's form.
        {"http://ann:secret@proxy.example", nullptr, 0, "", "must not carry a password"},
        {"ann:secret@proxy.example:3128", nullptr, 0, "", "must not carry a password"},
        {"socks5://ann:secret@proxy.example", nullptr, 0, "", "SOCKS"},
        {"https://ann:secret@proxy.example", nullptr, 0, "", "only http:// proxies"},
        {"socks5://ann:my/secret@proxy.example", nullptr, 0, "", "SOCKS"},
        {"http://ann:a@secret@proxy.example:3128/x", nullptr, 0, "", "is not a proxy address"},
        {"ftp://ann:secret://x@proxy.example", nullptr, 0, "", "is not a proxy address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseProxyAddress(c.text);
        if (!c.host) {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            const std::string& refusal = std::get<std::string>(parsed);
            EXPECT_NE(refusal.find(c.refusalPart), std::string::npos) << refusal;
            EXPECT_EQ(refusal.find("secret"), std::string::npos) << refusal;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ProxyServer>(parsed)) << std::get<std::string>(parsed);
        const ProxyServer& proxy = std::get<ProxyServer>(parsed);
        EXPECT_EQ(proxy.host, c.host);
        EXPECT_EQ(proxy.port, c.port);
        EXPECT_EQ(proxy.user, c.user);
    }
}

TEST(ProxySettings, AnAddressIsShownWithoutItsPassword) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"http://ann:secret@proxy.example:3128", "http://ann:***@proxy.example:3128"},
        {"socks5://ann:secret@proxy.example", "socks5://ann:***@proxy.example"},
        {"https://ann:secret@proxy.example/", "https://ann:***@proxy.example/"},
        {"ann:secret@proxy.example:3128", "ann:***@proxy.example:3128"},
        {"http://ann:se/cr@et@proxy.example", "http://ann:***@proxy.example"},
        {"ann:se://cret@proxy.example", "ann:***@proxy.example"},
        {"http://ann:a:b@proxy.example", "http://ann:***@proxy.example"},
        // Nothing to hide.
        {"http://ann@proxy.example:3128", "http://ann@proxy.example:3128"},
        {"proxy.example:3128", "proxy.example:3128"},
        {"socks5://proxy.example", "socks5://proxy.example"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProxyAddressShown(c.text), c.shown);
    }
}

TEST(ProxySettings, NoProxyTable) {
    const struct {
        const char* noProxy;
        const char* host;
        uint16_t port;
        bool covered;
    } cases[] = {
        {"", "example.org", 443, false},
        {"*", "anything.example", 443, true},
        {"example.org", "example.org", 443, true},
        {"example.org", "www.example.org", 443, true},
        {".example.org", "www.example.org", 443, true},
        {"*.example.org", "www.example.org", 443, true},
        {".example.org", "example.org", 443, true},
        {"example.org", "badexample.org", 443, false},
        {"www.example.org", "example.org", 443, false},
        {"EXAMPLE.org", "Www.Example.ORG.", 443, true},
        {"other.example, example.org", "example.org", 443, true},
        {"other.example example.org", "example.org", 443, true},
        {"example.org:8443", "example.org", 8443, true},
        {"example.org:8443", "example.org", 443, false},
        {"127.0.0.1", "127.0.0.1", 8780, true},
        {"127.0.0.1", "127.0.0.10", 8780, false},
        {"127.0.0.1:8780", "127.0.0.1", 8781, false},
        {"::1", "::1", 8780, true},
        {"[::1]:8780", "[::1]", 8780, true},
        {"[::1]:8780", "::1", 8781, false},
        {"localhost", "127.0.0.1", 8780, false},  // names are not resolved
        {"*.", "example.org", 443, false},
        {", ,", "example.org", 443, false},
        // A port that is no port: the entry covers nothing, not every port.
        {"example.org:abc", "example.org", 443, false},
        {"example.org:99999", "example.org", 443, false},
        {"example.org:", "example.org", 443, false},
        {"[::1]:x", "::1", 8780, false},
        {"example.org:abc,example.org:443", "example.org", 443, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(NoProxyCovers(c.noProxy, c.host, c.port), c.covered);
    }
}

TEST(ProxySettings, EnvironmentTable) {
    using Environment = std::map<std::string, std::string>;
    const struct {
        Environment environment;
        bool encrypted;
        bool configured;
        const char* proxy;
        const char* variable;
        const char* note = "";
    } cases[] = {
        {{}, true, false, "", ""},
        {{{"https_proxy", "http://s:1"}}, true, true, "http://s:1", "https_proxy"},
        {{{"https_proxy", "http://s:1"}}, false, false, "", ""},
        {{{"http_proxy", "http://p:1"}}, false, true, "http://p:1", "http_proxy"},
        {{{"HTTPS_PROXY", "http://S:1"}}, true, true, "http://S:1", "HTTPS_PROXY"},
        {{{"HTTP_PROXY", "http://P:1"}}, false, true, "http://P:1", "HTTP_PROXY"},
        // Lower case wins.
        {{{"https_proxy", "http://s:1"}, {"HTTPS_PROXY", "http://S:1"}},
         true,
         true,
         "http://s:1",
         "https_proxy"},
        // An empty variable is not set.
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://S:1"}},
         true,
         true,
         "http://S:1",
         "HTTPS_PROXY"},
        {{{"all_proxy", "http://a:1"}}, true, true, "http://a:1", "all_proxy"},
        {{{"ALL_PROXY", "http://A:1"}}, false, true, "http://A:1", "ALL_PROXY"},
        {{{"all_proxy", "http://a:1"}, {"http_proxy", "http://p:1"}},
         false,
         true,
         "http://p:1",
         "http_proxy"},
        // The loopback goes through the proxy too, unless no_proxy names it.
        {{{"https_proxy", "http://s:1"}, {"no_proxy", "127.0.0.1"}}, true, true, "", "no_proxy"},
        {{{"https_proxy", "http://s:1"}, {"NO_PROXY", "*"}}, true, true, "", "NO_PROXY"},
        {{{"https_proxy", "http://s:1"}, {"no_proxy", "example.org"}},
         true,
         true,
         "http://s:1",
         "https_proxy"},
        // An entry that covers nothing is said so.
        {{{"https_proxy", "http://s:1"}, {"no_proxy", "127.0.0.1:abc"}},
         true,
         true,
         "http://s:1",
         "https_proxy",
         "no_proxy leaves out what is no name or address with a port from 1 to 65535: "
         "'127.0.0.1:abc'"},
        // no_proxy alone settles a covered host: the desktop is not asked.
        {{{"no_proxy", "127.0.0.1"}}, true, true, "", "no_proxy"},
        {{{"no_proxy", "example.org"}}, true, false, "", ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
        SCOPED_TRACE(trace + (c.encrypted ? "https" : "http"));
        const auto found =
            ProxyFromEnvironment(c.encrypted, "127.0.0.1", 8780, [&](const char* name) {
                const auto value = c.environment.find(name);
                return value == c.environment.end() ? nullptr : value->second.c_str();
            });
        EXPECT_EQ(found.configured, c.configured);
        EXPECT_EQ(found.proxyAddress, c.proxy);
        EXPECT_EQ(found.variable, c.variable);
        EXPECT_EQ(found.note, c.note);
    }
}

}  // namespace
}  // namespace vlm
