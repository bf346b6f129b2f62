#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/loopback_socket.h"

namespace vlm::test {

// One reply as it came over the wire.
struct RawReply {
    std::string header;  // status line and header lines, up to and with the empty line
    std::string body;
    int status = 0;

    // The value after "Name: " up to the line end, matched case-sensitively as the client does.
    std::optional<std::string> Field(std::string_view name) const;
};

// A client connection to a loopback port for tests that speak HTTP byte by byte: it sends exactly
// the bytes it is given and hands back replies as they arrived. Every wait is bounded, so a
// broken server fails the test instead of hanging it.
class RawHttpConnection {
public:
    enum class Connecting { kNow, kLater };
    // Connects to `toAddress`:port (IPv4 or IPv6), from `fromAddress` (another loopback address,
    // 127.0.0.2, for a second client) when given; throws std::runtime_error when that fails.
    // With Connecting::kLater only the socket is made, for Connect.
    explicit RawHttpConnection(uint16_t port, const char* fromAddress = nullptr,
                               const char* toAddress = "127.0.0.1",
                               Connecting when = Connecting::kNow);
    virtual ~RawHttpConnection();
    RawHttpConnection(const RawHttpConnection&) = delete;
    RawHttpConnection& operator=(const RawHttpConnection&) = delete;

    // Connects a connection made with Connecting::kLater: it needs no new descriptor, so a test
    // can connect it when this process may open no more. Throws as the constructor does.
    void Connect();
    // False when the connection broke.
    virtual bool Send(std::string_view bytes);
    // Reads one reply header and, with `withBody`, the body its Content-Length announces (a HEAD
    // reply announces one but has none). nullopt when the connection ended or the time ran out.
    std::optional<RawReply> ReadReply(bool withBody = true);
    // True when the server ends the connection (bytes still arriving are dropped).
    bool WaitForClose();
    // Ends the connection from this side.
    void Close();

protected:
    // The bytes as they cross the wire. Receiving waits a bounded time; nullopt when the
    // connection ended or the time ran out.
    bool SendWire(std::string_view bytes);
    std::optional<std::string> ReceiveWire();
    // Appends what arrives to the bytes not yet handed out; false when the connection ended or
    // the time ran out.
    virtual bool ReceiveMore();

    std::string pending_;  // received and not yet handed out

private:
    SocketAddress to_;
    UniqueSocket socket_;
};

}  // namespace vlm::test
