#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::server {

// A trusted load balancer in TCP mode tells the client's address in the PROXY protocol's
// version 1 line, before the connection's first byte of its own:
//   "PROXY TCP4 192.0.2.7 198.51.100.1 51234 8780\r\n"  (TCP6 alike; "PROXY UNKNOWN\r\n" for a
// connection of its own, a health check). At most 107 bytes with its CR LF.
inline constexpr size_t kMaxProxyLine = 107;

struct ProxyLine {
    std::optional<std::string> client;  // the client's address; none for UNKNOWN
};

// The line (with its CR LF) read, or nullopt when it is not a well-formed PROXY line.
std::optional<ProxyLine> ParseProxyLine(std::string_view line);

// The numeric address in its one canonical spelling (an IPv4-mapped IPv6 address as IPv4), or
// nullopt when `text` is not an IP address.
std::optional<std::string> CanonicalAddress(const std::string& text);

}  // namespace vlm::server
