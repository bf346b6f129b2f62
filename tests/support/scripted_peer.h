#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace vlm::test {

// One exchange of a scripted peer: read a request, answer with fixed bytes, maybe hang up.
struct PeerExchange {
    // Read one request first: its head up to the empty line, then as many body bytes as its
    // Content-Length announces (fewer when the client stops sending and closes).
    bool readRequest = true;
    // The reply, each part handed to the connection by its own send.
    std::vector<std::string> replyParts;
    // Close the connection after the reply; the next exchange waits for a new connection.
    bool closeAfter = false;
    // A pause before each reply part after the first: a peer that trickles its reply.
    std::chrono::milliseconds pauseBetweenParts{0};
};

// A server on a loopback port that plays a script, one exchange after another, on a thread of
// its own, and records the exact bytes of every request. A connection the client closes
// moves the script on to the next exchange on a new connection. Every wait is bounded, so a
// broken test fails on its expectations instead of hanging.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<PeerExchange> script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return listener_.port(); }
    // "127.0.0.1:<port>".
    std::string address() const { return listener_.address(); }

    // The request bytes of each exchange played so far, waiting until the whole script has
    // been played (or a generous limit has passed).
    std::vector<std::string> Requests();

private:
    void Run();
    // Waits until `socket` has something to read (or a connection to accept); false when the
    // peer is stopping or the limit has passed.
    bool WaitReadable(NativeSocket socket) const;
    // Waits `pause`; false when the peer is stopping first.
    bool Pause(std::chrono::milliseconds pause) const;
    // Appends the request to `request`; false when the client closed the connection first.
    bool ReadRequest(NativeSocket socket, std::string& request) const;
    // Sends the reply parts of `exchange`, pausing between them; ends early when the peer is
    // stopping.
    void SendReply(const PeerExchange& exchange) const;

    std::vector<PeerExchange> script_;
    LoopbackListener listener_{8};
    std::atomic<bool> stopping_{false};
    UniqueSocket connection_;

    std::mutex mutex_;
    std::condition_variable played_;
    std::vector<std::string> requests_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace vlm::test
