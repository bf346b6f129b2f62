#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/tcp_relay.h"

namespace vlm::test {

// One request as the client sent it: its head through the empty line and the body its
// Content-Length announces.
struct CapturedRequest {
    std::string connection;  // the relay's name and the connection's number on it: "upload 2"
    std::string head;
    std::string body;
    bool complete = true;  // false: the client's side of the connection ended inside it
};

// The requests the relays of one test captured, in the order each was complete: with one
// transfer the client sends a request only once the one before was answered, so that order is
// the client's own. Connections are numbered per relay in the order they came.
class WireCapture {
public:
    // Recording on forgets what was captured before and numbers connections from 1 again;
    // while it is off (the steps that prepare a scenario) nothing more is kept.
    void SetRecording(bool on);
    std::vector<CapturedRequest> Requests() const;

    // For the relays: a new connection on `relay`, and a request complete on it. A connection
    // that came before recording was last turned on adds nothing, not even a request it was cut
    // inside of and reports only once the client's side has gone.
    struct Connection {
        std::string name;
        int generation = 0;
    };
    Connection NewConnection(const std::string& relay);
    void Add(const Connection& connection, CapturedRequest request);

private:
    mutable std::mutex mutex_;
    bool recording_ = false;
    int generation_ = 0;  // how often recording was turned on
    std::map<std::string, int> connections_;
    std::vector<CapturedRequest> requests_;
};

// A TCP relay on a free loopback port in front of a server on another: it forwards both ways on
// a thread per connection and gives each request the client sends to the capture.
//
// The server checks a request token against its own clock (within hours), while the client
// under test runs on a fixed clock so that its bytes are the same every time. The relay
// therefore hands the server each request with its two login lines made afresh for the real
// time from `passwords` (login id to password); the capture keeps the client's own bytes.
class RecordingRelay {
public:
    RecordingRelay(std::string name, uint16_t serverPort, WireCapture& capture,
                   std::map<std::string, std::string> passwords);

    // "127.0.0.1:<port>".
    std::string address() const { return relay_.address(); }

private:
    class Connection;
    void Pump(Connection& connection);
    // The head as the server gets it: with login lines for now when it has them.
    std::string ForServer(const std::string& head) const;

    const std::string name_;
    WireCapture& capture_;
    const std::map<std::string, std::string> passwords_;
    TcpRelay relay_;  // last: its connections use the state above
};

}  // namespace vlm::test
