// The PROXY line a trusted balancer sends: only a well-formed one names the client.
#include "server/http/proxy_header.h"

#include <gtest/gtest.h>

namespace vlm::server {
namespace {

// The rejected cases show what well-formed means: a CR LF ending, the family matching the address
// form, ports up to 65535 with no leading zero, single spaces, upper-case PROXY and numeric
// addresses.
TEST(ProxyLineTest, OnlyAWellFormedLineNamesTheClient) {
    // valid is whether ParseProxyLine gives a value. client is the address it names: absent for
    // UNKNOWN even when addresses follow, and IPv4 for an IPv4-mapped TCP6 source.
    struct Case {
        const char* line;
        bool valid;
        std::optional<std::string> client;
    } const cases[] = {
        {"PROXY TCP4 192.0.2.7 198.51.100.1 51234 8780\r\n", true, "192.0.2.7"},
        {"PROXY TCP6 2001:db8::7 2001:db8::1 51234 8780\r\n", true, "2001:db8::7"},
        {"PROXY TCP6 ::ffff:192.0.2.7 ::1 1 2\r\n", true, "192.0.2.7"},
        {"PROXY UNKNOWN\r\n", true, std::nullopt},
        {"PROXY UNKNOWN ffff:f::1 ffff:f::2 1 2\r\n", true, std::nullopt},
        {"PROXY TCP4 192.0.2.7 198.51.100.1 51234 8780\n", false, std::nullopt},
        {"PROXY TCP4 2001:db8::7 198.51.100.1 1 2\r\n", false, std::nullopt},
        {"PROXY TCP6 192.0.2.7 2001:db8::1 1 2\r\n", false, std::nullopt},
        {"PROXY TCP4 192.0.2.7 198.51.100.1 65536 2\r\n", false, std::nullopt},
        {"PROXY TCP4 192.0.2.7 198.51.100.1 01 2\r\n", false, std::nullopt},
        {"PROXY TCP4 192.0.2.7 198.51.100.1 1\r\n", false, std::nullopt},
        {"PROXY TCP4  192.0.2.7 198.51.100.1 1 2\r\n", false, std::nullopt},
        {"PROXY UDP4 192.0.2.7 198.51.100.1 1 2\r\n", false, std::nullopt},
        {"proxy TCP4 192.0.2.7 198.51.100.1 1 2\r\n", false, std::nullopt},
        {"GET / HTTP/1.1\r\n", false, std::nullopt},
        {"PROXY TCP4 host.example 198.51.100.1 1 2\r\n", false, std::nullopt},
        {"\r\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ParseProxyLine(c.line);
        // ASSERT ends the test at the first case whose validity differs, so client is compared
        // only for parsed lines.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            EXPECT_EQ(parsed->client, c.client);
        }
    }
    // A TCP4 line with a single 100-digit field must fail as well.
    EXPECT_FALSE(ParseProxyLine("PROXY TCP4 " + std::string(100, '1') + "\r\n").has_value());
}

TEST(ProxyLineTest, AddressesHaveOneSpelling) {
    EXPECT_EQ(CanonicalAddress("127.0.0.9"), "127.0.0.9");
    EXPECT_EQ(CanonicalAddress("::ffff:127.0.0.9"), "127.0.0.9");
    // Case is lowered and the zero group compressed, so 2001:DB8:0::1 becomes 2001:db8::1; host
    // names and the empty string give no value.
    EXPECT_EQ(CanonicalAddress("2001:DB8:0::1"), "2001:db8::1");
    EXPECT_FALSE(CanonicalAddress("balancer.example").has_value());
    EXPECT_FALSE(CanonicalAddress("").has_value());
}

}  // namespace
}  // namespace vlm::server
