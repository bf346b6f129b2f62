#include "support/raw_http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vlm::test {
namespace {

// Far longer than any reply of a passing test takes, even on a loaded machine.
constexpr int kWaitLimitMs = 20000;
constexpr char kHeaderEnd[] = "\r\n\r\n";

// A numeric IPv4 or IPv6 address with a port.
std::optional<sockaddr_storage> NumericAddress(const char* text, uint16_t port) {
    sockaddr_storage address{};
    auto* four = reinterpret_cast<sockaddr_in*>(&address);
    auto* six = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, text, &four->sin_addr) == 1) {
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, text, &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
    } else {
        return std::nullopt;
    }
    return address;
}

}  // namespace

std::optional<std::string> RawReply::Field(std::string_view name) const {
    const std::string key = std::string(name) + ": ";
    const size_t at = header.find(key);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + key.size();
    return header.substr(start, header.find("\r\n", start) - start);
}

RawHttpConnection::RawHttpConnection(uint16_t port, const char* fromAddress, const char* toAddress,
                                     Connecting when) {
    const auto to = NumericAddress(toAddress, port);
    if (!to) throw std::runtime_error(std::string("raw connection: no address ") + toAddress);
    to_ = *to;
    fd_ = ::socket(to_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && fromAddress) {
        const auto from = NumericAddress(fromAddress, 0);
        if (!from || ::bind(fd_, reinterpret_cast<const sockaddr*>(&*from), sizeof *from) != 0) {
            Close();
            throw std::runtime_error(std::string("raw connection: cannot bind to ") + fromAddress);
        }
    }
    if (fd_ < 0) throw std::runtime_error("raw connection: no socket");
    if (when == Connecting::kNow) Connect();
}

void RawHttpConnection::Connect() {
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 0) {
        Close();
        throw std::runtime_error("raw connection: cannot connect");
    }
}

RawHttpConnection::~RawHttpConnection() { Close(); }

bool RawHttpConnection::Send(std::string_view bytes) { return SendWire(bytes); }

bool RawHttpConnection::SendWire(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

std::optional<std::string> RawHttpConnection::ReceiveWire() {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, kWaitLimitMs) <= 0) return std::nullopt;
    char buffer[16384];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(got));
}

bool RawHttpConnection::ReceiveMore() {
    const auto got = ReceiveWire();
    if (got) pending_ += *got;
    return got.has_value();
}

std::optional<RawReply> RawHttpConnection::ReadReply(bool withBody) {
    size_t end;
    while ((end = pending_.find(kHeaderEnd)) == std::string::npos) {
        if (!ReceiveMore()) return std::nullopt;
    }
    RawReply reply;
    reply.header = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    if (reply.header.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.header.c_str() + 9);
    const auto length = reply.Field("Content-Length");
    if (withBody && length) {
        const size_t want = std::strtoull(length->c_str(), nullptr, 10);
        while (pending_.size() < want) {
            if (!ReceiveMore()) return std::nullopt;
        }
        reply.body = pending_.substr(0, want);
        pending_.erase(0, want);
    }
    return reply;
}

bool RawHttpConnection::WaitForClose() {
    for (;;) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, kWaitLimitMs) <= 0) return false;
        char buffer[16384];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return true;  // an orderly end or a reset: either way, closed
    }
}

void RawHttpConnection::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace vlm::test
