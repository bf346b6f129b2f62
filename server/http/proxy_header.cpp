/*
 * Parses a PROXY protocol version 1 line and spells addresses in one canonical form.
 * ParseProxyLine checks the length and CRLF ending, then splits on single spaces. It accepts
 * UNKNOWN with no client, or TCP4/TCP6 with two addresses of that family and two decimal ports.
 * The client comes back canonicalized.
 */
#include "server/http/proxy_header.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <vector>

namespace vlm::server {
namespace {

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(' ', start);
        // Consecutive spaces yield empty words, so a field left empty fails its check.
        words.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return words;
        start = end + 1;
    }
}

bool IsPort(std::string_view text) {
    // Leading zeros are refused and at most five digits are read, so the sum can't overflow: 99999
    // fits an int, then fails the 65535 bound.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port <= 65535;
}

// The address when it is one of `family`, spelt as the protocol spells it.
std::optional<std::string> AddressOf(int family, std::string_view text) {
    unsigned char bytes[sizeof(in6_addr)];
    if (::inet_pton(family, std::string(text).c_str(), bytes) != 1) return std::nullopt;
    return CanonicalAddress(std::string(text));
}

}  // namespace

std::optional<std::string> CanonicalAddress(const std::string& text) {
    in6_addr six{};
    in_addr four{};
    char canonical[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET, text.c_str(), &four) == 1) {
        return ::inet_ntop(AF_INET, &four, canonical, sizeof canonical);
    }
    if (::inet_pton(AF_INET6, text.c_str(), &six) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        return ::inet_ntop(AF_INET, &six.s6_addr[12], canonical, sizeof canonical);
    }
    return ::inet_ntop(AF_INET6, &six, canonical, sizeof canonical);
}

std::optional<ProxyLine> ParseProxyLine(std::string_view line) {
    if (line.size() > kMaxProxyLine || line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
        return std::nullopt;
    }
    const auto words = Words(line.substr(0, line.size() - 2));
    // Words always returns at least one element, so words[0] exists even for a bare CRLF.
    if (words[0] != "PROXY" || words.size() < 2) return std::nullopt;
    if (words[1] == "UNKNOWN") return ProxyLine{};
    if (words.size() != 6 || (words[1] != "TCP4" && words[1] != "TCP6") || !IsPort(words[4]) ||
        !IsPort(words[5])) {
        return std::nullopt;
    }
    const int family = words[1] == "TCP4" ? AF_INET : AF_INET6;
    auto client = AddressOf(family, words[2]);
    if (!client || !AddressOf(family, words[3])) return std::nullopt;
    return ProxyLine{std::move(client)};
}

}  // namespace vlm::server
