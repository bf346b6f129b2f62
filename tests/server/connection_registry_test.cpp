// Whose share of a listener's connections a client address takes: IPv4 addresses each their
// own, IPv6 ones by the /64 a host is given, IPv4-mapped ones as the IPv4 address they carry.
#include "server/http/connection_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlm::server {
namespace {

TEST(AddressGroupTest, GroupsIpv6ByItsSlash64AndMappedAddressesAsIpv4) {
    const struct {
        const char* address;
        const char* group;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"203.0.113.9", "203.0.113.9"},
        {"::ffff:127.0.0.2", "127.0.0.2"},
        {"::ffff:203.0.113.9", "203.0.113.9"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:db8::1", "2001:db8::/64"},
        {"::1", "::/64"},
        {"fe80::1%eth0", "fe80::%eth0/64"},
        {"fe80::2:3%eth1", "fe80::%eth1/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressGroup(c.address), c.group) << c.address;
    }
}

// The per-address share is taken by the group: the addresses of one /64 share it, an IPv4
// address and its mapped form are one client, and other clients keep their own.
TEST(ConnectionRegistryTest, ThePerAddressShareIsOneForEachGroup) {
    ConnectionRegistry registry({.total = 100, .perAddress = 2});
    const struct {
        const char* address;
        bool admitted;
    } arrivals[] = {
        {"2001:db8:1:2::1", true},  {"2001:db8:1:2::2", true}, {"2001:db8:1:2::3", false},
        {"2001:db8:1:3::1", true},  {"10.0.0.1", true},        {"::ffff:10.0.0.1", true},
        {"::ffff:10.0.0.1", false}, {"10.0.0.2", true},        {"2001:db8:1:2:ffff::9", false},
    };
    std::vector<ConnectionRegistry::Handle> open;
    for (const auto& arrival : arrivals) {
        const auto admission = registry.Admit(-1, arrival.address);
        EXPECT_EQ(admission.handle.has_value(), arrival.admitted) << arrival.address;
        if (admission.handle) {
            open.push_back(*admission.handle);
        } else {
            EXPECT_EQ(admission.refusal, ConnectionRegistry::Refusal::kPerAddress)
                << arrival.address;
        }
    }
    EXPECT_EQ(registry.Refused(), 3);
    // One of the /64 leaves: another address of it gets in.
    registry.Leave(open.front());
    EXPECT_TRUE(registry.Admit(-1, "2001:db8:1:2::77").handle.has_value());
}

}  // namespace
}  // namespace vlm::server
