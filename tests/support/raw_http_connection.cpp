/*
 * Implements a loopback HTTP client that sends bytes untouched and parses replies out of one
 * buffer, pending_. Every receive goes through the virtual ReceiveMore, so ReadReply parses
 * whatever layer fills pending_, while SendWire and ReceiveWire stay the raw socket path. Bytes
 * that arrive past the end of one reply stay in pending_ for the next ReadReply call, so pipelined
 * replies are split correctly.
 */
#include "support/raw_http_connection.h"

#include <cstdlib>
#include <stdexcept>

namespace vlm::test {
namespace {

// Far longer than any reply of a passing test takes, even on a loaded machine.
constexpr int kWaitLimitMs = 20000;
constexpr char kHeaderEnd[] = "\r\n\r\n";

}  // namespace

std::optional<std::string> RawReply::Field(std::string_view name) const {
    const std::string key = std::string(name) + ": ";
    const size_t at = header.find(key);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + key.size();
    // A stored header always ends in CR LF CR LF, so a line end follows every field; for example
    // "Content-Length: 12\r\n" yields "12".
    return header.substr(start, header.find("\r\n", start) - start);
}

RawHttpConnection::RawHttpConnection(uint16_t port, const char* fromAddress, const char* toAddress,
                                     Connecting when)
    : to_(ResolveAddresses(toAddress, port).front()), socket_(ClientSocket(to_, fromAddress)) {
    if (when == Connecting::kNow) Connect();
}

void RawHttpConnection::Connect() {
    try {
        // The qualified name calls the free function of the namespace, not this member.
        vlm::test::Connect(socket_, to_);
    } catch (const std::runtime_error&) {
        // The socket is reset before rethrowing, so a failed connect leaves no open descriptor
        // behind.
        Close();
        throw;
    }
}

RawHttpConnection::~RawHttpConnection() { Close(); }

bool RawHttpConnection::Send(std::string_view bytes) { return SendWire(bytes); }

bool RawHttpConnection::SendWire(std::string_view bytes) { return SendAll(socket_.Get(), bytes); }

std::optional<std::string> RawHttpConnection::ReceiveWire() {
    if (!WaitReadable(socket_.Get(), kWaitLimitMs)) return std::nullopt;
    char buffer[16384];
    const ssize_t got = ReceiveSome(socket_.Get(), buffer, sizeof buffer);
    // Zero (an orderly end) and a negative result (an error) both end the read with nullopt.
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
    // A header split over several reads is joined in pending_ until the empty line shows up.
    while ((end = pending_.find(kHeaderEnd)) == std::string::npos) {
        if (!ReceiveMore()) return std::nullopt;
    }
    RawReply reply;
    // Adding 4 keeps the CR LF CR LF in the header; for example, an end found at 40 takes 44
    // bytes.
    reply.header = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    // For "HTTP/1.1 404 Not Found", atoi reads from the character after the 9-character prefix and
    // gives 404; any other first line leaves status 0.
    if (reply.header.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.header.c_str() + 9);
    const auto length = reply.Field("Content-Length");
    // Without Content-Length, or without withBody, no body is taken and any following bytes stay
    // in pending_.
    if (withBody && length) {
        const size_t want = std::strtoull(length->c_str(), nullptr, 10);
        while (pending_.size() < want) {
            if (!ReceiveMore()) return std::nullopt;
        }
        reply.body = pending_.substr(0, want);
        // Bytes beyond the announced length stay for the next reply.
        pending_.erase(0, want);
    }
    return reply;
}

bool RawHttpConnection::WaitForClose() {
    for (;;) {
        // A timeout returns false: the server kept the connection open for the whole limit.
        if (!WaitReadable(socket_.Get(), kWaitLimitMs)) return false;
        char buffer[16384];
        const ssize_t got = ReceiveSome(socket_.Get(), buffer, sizeof buffer);
        if (got <= 0) return true;  // an orderly end or a reset: either way, closed
    }
}

void RawHttpConnection::Close() { socket_.Reset(); }

}  // namespace vlm::test
