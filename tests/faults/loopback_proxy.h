#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "support/tcp_relay.h"

namespace vlm::test {

// What the proxy does to the traffic once a point is reached. Points count the bytes forwarded
// in one direction, over every connection since the fault was armed.
struct ProxyFault {
    enum class Action {
        kNone,           // forward everything
        kCutRequest,     // after `at` request bytes, break both connections
        kCutReply,       // after `at` reply bytes, break both connections
        kPauseRequest,   // after `at` request bytes, stop reading the client until Resume
        kStallReply,     // after `at` reply bytes, forward no more reply bytes
        kReplaceReply,   // once `at` request bytes went out, send `replacement` in place of
                         // the server's reply and close the client's connection
        kAnswerInstead,  // after `at` request bytes, answer the client with `replacement`
                         // in the server's place, break the server's side and drop what
                         // the client still sends
    };
    ProxyFault() = default;
    ProxyFault(Action a, int64_t point, std::string bytes = {})
        : action(a), at(point), replacement(std::move(bytes)) {}

    Action action = Action::kNone;
    int64_t at = 0;
    std::string replacement;
};

// A TCP proxy on a free loopback port in front of a server on another loopback port, forwarding
// both ways on a thread per connection and injecting one armed fault: cuts at exact byte
// offsets, a client or a server that stops, replies replaced by other bytes. Every wait is
// bounded or broken by the destructor, so a test that goes wrong fails instead of hanging.
class LoopbackProxy {
public:
    explicit LoopbackProxy(uint16_t serverPort);
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    // "127.0.0.1:<port>".
    std::string address() const;

    // Starts counting afresh with `fault` (kNone: a plain proxy).
    void Arm(const ProxyFault& fault);
    // Bytes forwarded each way since the last Arm.
    int64_t RequestBytes() const;
    int64_t ReplyBytes() const;
    // Every byte forwarded either way since the last Arm, as it crossed the proxy.
    std::string Transcript() const;
    // Whether the armed fault has acted.
    bool Fired() const;
    // Waits until the armed fault has acted; false after `limit`.
    bool WaitUntilFired(std::chrono::milliseconds limit);
    // Ends a kPauseRequest: the rest of the request goes through.
    void Resume();

private:
    class Connection;
    enum class Step { kGoOn, kEnd };

    void Pump(Connection& connection);
    // One read from the client or the server, forwarded or acted upon.
    Step ForwardRequest(Connection& connection);
    Step ForwardReply(Connection& connection);
    // Whether the connection's side is to be read now (a pause or a stall stops reading it).
    bool ReadsClient() const;
    bool ReadsServer(const Connection& connection) const;
    // Marks the fault as acted; with the lock held.
    void FireLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ProxyFault fault_;
    int64_t requestBytes_ = 0;
    int64_t replyBytes_ = 0;
    std::string transcript_;
    bool fired_ = false;
    bool resumed_ = false;
    TcpRelay relay_;  // last: its connections use the state above
};

}  // namespace vlm::test
